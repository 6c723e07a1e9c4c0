// Installation paths: copies of the probe placed in staged trees derive the
// install and version directories from where they lie; overrides and the
// standard C library change the path kinds.
#include "support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

#include "qvinstdir.h"
#include "reg.h"

namespace fs = std::filesystem;
using ostest::lines;
using ostest::run;

namespace {

// Gives each test its own scratch tree with a version directory at qvt/v2.32. The probe has to be
// copied into the tree because the directories are derived from where the running program lies.
class Staged : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = ostest::makeScratchDir();
    ver_ = top_ + "/qvt/v2.32";
    // "tools" is the place that is not a bin directory. Others such as docs and etc are left out
    // on purpose of the tree, yet their paths are still expected: a path is formed without its
    // directory having to exist.
    for (const char *d : {"bin", "zor/bin", "zor/dat", "zor-as/bin", "tools", "zor/include"})
      fs::create_directories(ver_ + "/" + d);
  }
  void TearDown() override { ostest::removeAll(top_); }

  // Copies the probe into dir and runs "paths" there; the result maps each
  // printed name ("qvinstdir 1", "reg 5", "mkpath", ...) to its value.
  std::map<std::string, std::string> paths(const std::string &dir, std::vector<std::string> args = {}) {
    const std::string prog = dir + "/probe";
    // A copy already there is reused, since copy_file fails on an existing target; a test may
    // therefore call this more than once for one directory.
    if (!ostest::exists(prog)) fs::copy_file(ostest::probePath(), prog);
    args.insert(args.begin(), "paths");
    auto r = run(prog, args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> m;
    for (auto &l : lines(r.out)) {
      // Splits at the last space because names contain spaces themselves: "qvinstdir 1 /a/b" gives
      // the name "qvinstdir 1" and the value "/a/b". A value with a space in it would be split
      // wrongly. When a name is printed twice, the later value wins.
      size_t sp = l.rfind(' ');
      m[l.substr(0, sp)] = l.substr(sp + 1);
    }
    return m;
  }

  std::string top_, ver_;
};

TEST_F(Staged, EachBinDirectoryFindsTheSameInstallation) {
  for (const char *bin : {"bin", "zor/bin", "zor-as/bin"}) {
    auto m = paths(ver_ + "/" + bin);
    // Number 0 is the directory above the version directory, and number 1 is the version directory
    // itself.
    EXPECT_EQ(m["qvinstdir 0"], top_ + "/qvt") << bin;
    EXPECT_EQ(m["qvinstdir 1"], ver_) << bin;
    const char *levels[] = {"bin", "docs", "include", "etc", "zor", "vexa", "quenrax", "zor-as"};
    // Numbers 2 to 9 map to levels[0] to levels[7], so 2 is bin and 9 is zor-as.
    for (int k = 2; k < 10; ++k) EXPECT_EQ(m["qvinstdir " + std::to_string(k)], ver_ + "/" + levels[k - 2]) << bin;
    const std::map<std::string, std::string> kinds = {
        {"reg 0", "/zor"},         {"reg 1", "/zor/bin"},       {"reg 2", "/zor/lib"},
        {"reg 3", "/zor/help"},    {"reg 4", "/zor/include"},   {"reg 5", "/zor/dat"},
        {"reg 6", "/zor/sources"}, {"reg 7", "/zor/resources"}, {"reg 8", "/zor/docs"},
        {"reg 10", "/zor/include"}};
    for (auto &[k, v] : kinds) EXPECT_EQ(m[k], ver_ + v) << bin << " " << k;
    // Kind 9 has no path even in a complete installation.
    EXPECT_EQ(m["reg 9"], "(null)");
    EXPECT_EQ(m["mkpath"], ver_ + "/zor/dat/en_msgs.txt");
  }
}

// Kinds 4 and 10 are the same include directory until a library is named; then only 10 gets the
// library's name added, as do 2 and 6.
TEST_F(Staged, StandardCLibraryGoesBelowLibSourcesAndInclude) {
  auto m = paths(ver_ + "/bin", {"--lib=c99"});
  EXPECT_EQ(m["reg 2"], ver_ + "/zor/lib/c99");
  EXPECT_EQ(m["reg 6"], ver_ + "/zor/sources/c99");
  EXPECT_EQ(m["reg 10"], ver_ + "/zor/include/c99");
  EXPECT_EQ(m["reg 4"], ver_ + "/zor/include");
  EXPECT_EQ(m["reg 5"], ver_ + "/zor/dat");
}

TEST_F(Staged, NotInBinDerivesNothing) {
  auto m = paths(ver_ + "/tools");
  for (int k = 0; k < 10; ++k) EXPECT_EQ(m["qvinstdir " + std::to_string(k)], "(null)") << k;
  for (int k = 0; k <= 10; ++k) EXPECT_EQ(m["reg " + std::to_string(k)], "(null)") << k;
  EXPECT_EQ(m["mkpath"], "(null)");
  // An override still gives its kind (the directory above the sub-directory).
  auto o = paths(ver_ + "/tools", {"--set=5:" + top_, "--set=4:" + top_});
  EXPECT_EQ(o["set 5"], "1");
  EXPECT_EQ(o["reg 5"], top_ + "/dat");
  // Kind 10 follows the override of kind 4, and mkpath below follows that of kind 5. Kind 1 was
  // not overridden and stays without a path.
  EXPECT_EQ(o["reg 10"], top_ + "/include");
  EXPECT_EQ(o["reg 1"], "(null)");
  EXPECT_EQ(o["mkpath"], top_ + "/dat/en_msgs.txt");
}

TEST_F(Staged, VersionDirectoryWithoutZorIsNotAnInstallation) {
  // The bin directory the probe runs from is still there, so only the lack of zor makes the
  // derivation fail.
  fs::remove_all(ver_ + "/zor");
  auto m = paths(ver_ + "/bin");
  EXPECT_EQ(m["qvinstdir 1"], "(null)");
  EXPECT_EQ(m["reg 5"], "(null)");
}

TEST_F(Staged, OverridesAndTheirRefusals) {
  const std::string file = top_ + "/plain";
  fs::create_directories(top_ + "/alt");
  { FILE *f = fopen(file.c_str(), "w"); fclose(f); }
  // Kind 5 is set twice, first to a directory and then to a plain file, to show that a refusal
  // leaves the earlier setting alone.
  auto m = paths(ver_ + "/bin", {"--lib=c90", "--set=1:" + top_ + "/alt", "--set=2:" + top_ + "/alt",
                                 "--set=3:" + top_ + "/alt", "--set=5:" + top_ + "/alt",
                                 "--set=5:" + file, "--set=6:/nonexistent", "--mk=/abs/name.txt"});
  EXPECT_EQ(m["set 1"], "1");
  // Kind 3 takes no override: the same directory is accepted for kind 1.
  EXPECT_EQ(m["set 3"], "0");
  EXPECT_EQ(m["set 6"], "0");
  EXPECT_EQ(m["reg 1"], top_ + "/alt/bin");
  EXPECT_EQ(m["reg 2"], top_ + "/alt/lib/c90");
  EXPECT_EQ(m["reg 5"], top_ + "/alt/dat");  // the refused file kept the earlier override
  // The refused override leaves the derived path in force, and the library name is still added to
  // it.
  EXPECT_EQ(m["reg 6"], ver_ + "/zor/sources/c90");
  EXPECT_EQ(m["reg 3"], ver_ + "/zor/help");
  // An absolute name is returned as given, without the kind 5 directory in front.
  EXPECT_EQ(m["mkpath"], "/abs/name.txt");

  // The include and sources overrides, with and without a library.
  const std::string alt = top_ + "/alt";
  // Without a library, kinds 4 and 10 agree under the override; with c99, only 10 and 6 gain the
  // extra level.
  auto n = paths(ver_ + "/bin", {"--set=4:" + alt, "--set=6:" + alt});
  EXPECT_EQ(n["reg 4"], alt + "/include");
  EXPECT_EQ(n["reg 10"], alt + "/include");
  EXPECT_EQ(n["reg 6"], alt + "/sources");
  EXPECT_EQ(n["reg 2"], ver_ + "/zor/lib");
  auto l = paths(ver_ + "/bin", {"--lib=c99", "--set=4:" + alt, "--set=6:" + alt});
  EXPECT_EQ(l["reg 4"], alt + "/include");
  EXPECT_EQ(l["reg 10"], alt + "/include/c99");
  EXPECT_EQ(l["reg 6"], alt + "/sources/c99");
}

TEST_F(Staged, SetDirectoriesAndTheVersionDirectoryAsBase) {
  // Set by hand to a version directory that has no family directory: the
  // path kinds fall back on the version directory itself.
  fs::create_directories(top_ + "/other/v9");
  auto m = paths(ver_ + "/tools", {"--setinst=" + top_ + "/other/v9"});
  // Here 0 means success and 1 failure, the reverse of the "set" results.
  EXPECT_EQ(m["setinst"], "0");
  EXPECT_EQ(m["qvinstdir 0"], top_ + "/other");
  EXPECT_EQ(m["qvinstdir 1"], top_ + "/other/v9");
  // No /zor is added, unlike in a derived installation, because v9 has no such directory.
  EXPECT_EQ(m["reg 0"], top_ + "/other/v9");
  EXPECT_EQ(m["reg 5"], top_ + "/other/v9/dat");
  auto missing = paths(ver_ + "/tools", {"--setinst=" + top_ + "/nonexistent"});
  EXPECT_EQ(missing["setinst"], "1");
  EXPECT_EQ(missing["qvinstdir 1"], "(null)");
}

TEST_F(Staged, DerivationStepsGoToTheTraceOnly) {
  const std::string dir = ver_ + "/tools";
  fs::copy_file(ostest::probePath(), dir + "/probe");
  auto r = run(dir + "/probe", {"paths", "--qvdebug=on"}, top_);
  // The failed derivation must leave the error output empty; its reasons are looked for in the
  // trace file instead.
  EXPECT_EQ(r.err, "");
  const std::string t = ostest::readFile(top_ + "/probe-1.out");
  EXPECT_NE(t.find(" Application appears to be running from directory: \"" + dir + "\"\n"), std::string::npos) << t;
  EXPECT_NE(t.find(" ERROR - the application is not running from a 'bin' directory\n"), std::string::npos);
  EXPECT_NE(t.find("> ENTER reg_instdir(5)\n"), std::string::npos);
  EXPECT_NE(t.find(" Could not locate installation directory\n"), std::string::npos);

  fs::copy_file(ostest::probePath(), ver_ + "/zor/bin/probe");
  // This run uses ver_ rather than top_, so its probe-1.out is kept apart from the first one.
  auto ok = run(ver_ + "/zor/bin/probe", {"paths", "--qvdebug=on"}, ver_);
  (void)ok;
  const std::string t2 = ostest::readFile(ver_ + "/probe-1.out");
  for (const std::string &line : {"Identified as running from the 'zor' directory: \"" + ver_ + "/zor\"",
                                  "Identified 'zor' directory: \"" + ver_ + "/zor\"",
                                  "qvinstall_ver has been set to: \"" + ver_ + "\"",
                                  "qvinstall_dir has been set to: \"" + top_ + "/qvt\""})
    EXPECT_NE(t2.find(" " + line + "\n"), std::string::npos) << line << "\n" << t2;
}

TEST_F(Staged, ALinkIsResolvedToWhereTheProgramLies) {
  // Called only to put the probe into bin. The link lies in top_, which is no bin directory, so
  // the right answer can come only from the link's target.
  paths(ver_ + "/bin");
  fs::create_symlink(ver_ + "/bin/probe", top_ + "/linked");
  auto r = run(top_ + "/linked", {"paths"});
  EXPECT_NE(r.out.find("qvinstdir 1 " + ver_ + "\n"), std::string::npos) << r.out;
}

// The resets forget what was set by hand: the directories are derived again
// from where the program lies (this test program lies in no bin
// directory), and no override or library name is left.
void ResetChild(const std::string &ver, const std::string &alt) {
  // Runs in a child process because it changes process-wide settings and ends in exit.
  qvinstdir_set(ver.c_str());
  reg_set_c_stdlib("c99");
  reg_set_path(REG_INC, alt.c_str());
  // Checked before the resets, so that the test cannot pass merely because the settings never took
  // effect.
  bool set = qvinstdir(QVINSTDIR_VERSION) == ver && reg_instdir(REG_INC) == alt + "/include";
  qvinstdir_reset();
  reg_reset();
  bool forgotten = !qvinstdir(QVINSTDIR_VERSION) && !reg_get_c_stdlib() && !reg_instdir(REG_INC);
  // The exit status is all the parent sees, so it carries both results: 0 only if the settings
  // took effect and were then forgotten.
  std::exit(set && forgotten ? 0 : 1);
}

TEST_F(Staged, ResetsForgetTheDirectoriesOverridesAndLibrary) {
  const std::string alt = top_ + "/alt";
  fs::create_directories(alt);
  EXPECT_EXIT(ResetChild(ver_, alt), ::testing::ExitedWithCode(0), "");
}

}  // namespace
