// Input names, merging and ignoring, and the FileManager's temporary copies.
#include "pa/Application.h"
#include "pa/FileManager.h"
#include "pa/PAElf.h"
#include "pa_test_util.h"
#include "paelf.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace pa;
using patest::ScratchDir;
namespace fs = std::filesystem;

namespace {

// A std::set already iterates in ascending order, so this only turns it into a vector that can be
// compared with a literal list.
std::vector<std::string> sorted(const std::set<std::string> &s) { return {s.begin(), s.end()}; }

// Runs a test body inside a directory, returning to the old one after.
struct InDir {
  // The initializer saves the current directory before the body changes it; the saved path is what
  // the destructor goes back to.
  explicit InDir(const std::string &d) : old(fs::current_path()) { fs::current_path(d); }
  ~InDir() { fs::current_path(old); }
  fs::path old;
};

// The word becomes the first of two 16-bit instructions and also part of the symbol's name: 3
// gives a symbol "f3" of 4 bytes. Objects made from different words therefore differ in content,
// and a copy can be matched to its source.
paelf::Object tinyObject(uint16_t word) {
  paelf::Object o;
  o.sections.push_back({".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 2, paelf::words({word, 0x9508})});
  o.symbols.push_back({"f" + std::to_string(word), ".text", 0, 4});
  return o;
}

} // namespace

TEST(InputFiles, NamesParsed) {
  struct Case {
    const char *name;
    // A null member means that no member may be recorded; an empty object means that the name must
    // not be taken as a plain object.
    const char *archive, *member, *object;
    bool whole;
  };
  const Case cases[] = {
      {"libm.a(sin.o)", "libm.a", "sin.o", "", false},
      {"libm.a", "libm.a", nullptr, "", true},
      {"a(b)c", "", nullptr, "a(b)c", false},
      {"lib.A", "", nullptr, "lib.A", false},
      {"a", "", nullptr, "a", false},
      {".a", ".a", nullptr, "", true},
      {"x.a(y(1).o)", "x.a(y", "1).o", "", false}, // no such file: split at the last "("
      {"dir/x.o", "", nullptr, "dir/x.o", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Every case passes the same section, so the checks show where it lands: under the member for
    // an archive member, in discardedSections for an object, and not in discardedSections for a
    // whole archive.
    InputFile in(c.name, {".text.f"});
    EXPECT_EQ(in.archive, c.archive);
    EXPECT_EQ(in.object, c.object);
    EXPECT_EQ(in.wholeArchive, c.whole);
    if (c.member) {
      EXPECT_EQ(sorted(in.members), std::vector<std::string>{c.member});
      EXPECT_EQ(sorted(in.memberDiscardedSections[c.member]), std::vector<std::string>{".text.f"});
    } else {
      EXPECT_TRUE(in.members.empty());
    }
    if (*c.object)
      EXPECT_EQ(sorted(in.discardedSections), std::vector<std::string>{".text.f"});
    else
      EXPECT_TRUE(in.discardedSections.empty());
  }
}

// A member name with parentheses: the split is made where the archive exists.
TEST(InputFiles, ParenthesesInMemberNames) {
  ScratchDir dir;
  patest::writeFile(dir / "x.a", "!<arch>\n");
  // The name holds two "(". Splitting at the last one would give the archive "x.a(y", as in the
  // case without a file above; because x.a is on disk, the first one is used.
  InputFile in((dir / "x.a") + "(y(1).o)", {});
  EXPECT_EQ(in.archive, dir / "x.a");
  EXPECT_EQ(sorted(in.members), std::vector<std::string>{"y(1).o"});
}

TEST(InputFiles, AddedAndMerged) {
  ScratchDir dir;
  patest::writeFile(dir / "x.o", "x");
  InputList l;
  // libm.a is not on disk here and is still accepted, unlike the missing plain object further
  // down.
  addInputFile(l, "libm.a(sin.o)", {".text.s"});
  addInputFile(l, "libm.a(cos.o)", {});
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(sorted(l[0].members), (std::vector<std::string>{"cos.o", "sin.o"}));
  // Naming the whole archive sets a flag on the entry already there instead of adding a second
  // one.
  addInputFile(l, "libm.a", {});
  EXPECT_TRUE(l[0].wholeArchive);
  addInputFile(l, "libm.a(sin.o)", {".other"});  // keeps the set it had
  addInputFile(l, "libm.a(tan.o)", {".text.t"}); // recorded for a member without one
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(sorted(l[0].memberDiscardedSections["sin.o"]), std::vector<std::string>{".text.s"});
  EXPECT_EQ(sorted(l[0].memberDiscardedSections["tan.o"]), std::vector<std::string>{".text.t"});

  addInputFile(l, dir / "x.o", {".a"});
  addInputFile(l, dir / "x.o", {".b"}); // the second time's sections are lost
  // An object that does not exist is dropped without an error, so the list stays at two entries:
  // libm.a and x.o.
  addInputFile(l, dir / "missing.o", {});
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(sorted(l[1].discardedSections), std::vector<std::string>{".a"});
}

// An archive under an object's name is taken as the archive it is.
TEST(InputFiles, ArchiveKnownByContent) {
  ScratchDir dir;
  patest::writeFile(dir / "arch.o", "!<arch>\n");
  // Seven bytes: the archive magic without its final newline, one short of the full eight.
  patest::writeFile(dir / "short.o", "!<arch>");
  InputList l;
  addInputFile(l, dir / "arch.o", {".text.x"});
  // Joins the entry made by the line before, because both names lead to the same archive; that is
  // why three calls give two entries.
  addInputFile(l, dir / "arch.o(m.o)", {});
  addInputFile(l, dir / "short.o", {});
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].archive, dir / "arch.o");
  EXPECT_TRUE(l[0].wholeArchive);
  EXPECT_TRUE(l[0].object.empty());
  EXPECT_TRUE(l[0].discardedSections.empty());
  EXPECT_EQ(l[1].object, dir / "short.o"); // too short to be an archive
  std::vector<std::string> ignore{"arch.o"};
  ignoreInputFiles(l, ignore.cbegin(), ignore.cend());
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].object, dir / "short.o");
}

TEST(InputFiles, Ignored) {
  ScratchDir dir;
  for (const char *f : {"x.o", "fix.o", "y.o"})
    patest::writeFile(dir / f, "o");
  // Builds six entries whose positions the checks rely on: 0 to 2 are the objects, 3 is the whole
  // libm.a, 4 and 5 are archives with one chosen member each.
  auto build = [&] {
    InputList l;
    addInputFile(l, dir / "x.o", {});
    addInputFile(l, dir / "fix.o", {});
    addInputFile(l, dir / "y.o", {});
    addInputFile(l, "libm.a", {});
    addInputFile(l, "/opt/lib/libm.a(sin.o)", {});
    addInputFile(l, "libc.a(a.o)", {});
    return l;
  };
  auto ignore = [](InputList &l, std::vector<std::string> names) {
    ignoreInputFiles(l, names.cbegin(), names.cend());
  };
  InputList l = build();
  ignore(l, {});
  EXPECT_EQ(l.size(), 6u);
  ignore(l, {"x.o"}); // a plain suffix: also fix.o
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0].object, dir / "y.o");
  ignore(l, {"libm.a"}); // libm.a and /opt/lib/libm.a alike
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[1].archive, "libc.a");

  // Starts again from six entries, since the calls above erased four of them.
  l = build();
  // Ignoring a member never erases an entry. A whole archive records the member as excluded, an
  // archive with chosen members loses it from its set, and a name that matches nothing has no
  // effect.
  ignore(l, {"libm.a(sin.o)", "libc.a(a.o)", "nothing.a(z.o)"});
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(sorted(l[3].excludedMembers), std::vector<std::string>{"sin.o"}); // first match: libm.a
  EXPECT_EQ(sorted(l[4].members), std::vector<std::string>{"sin.o"});
  EXPECT_TRUE(l[5].members.empty()); // stays, with nothing chosen
}

TEST(FileManager, GetDirectory) {
  EXPECT_EQ(FileManager::GetDirectory("prog.elf"), ".");
  // The result is the text before the last separator, so a file in the root directory gives an
  // empty string and not "/".
  EXPECT_EQ(FileManager::GetDirectory("/prog.elf"), "");
  EXPECT_EQ(FileManager::GetDirectory("a/b/c.o"), "a/b");
  // A backslash counts as a separator too.
  EXPECT_EQ(FileManager::GetDirectory("a\\b.o"), "a");
  try {
    FileManager::GetDirectory("");
    FAIL();
  } catch (const PAException &e) {
    EXPECT_STREQ(e.what(), "Empty filename given to find parent directory");
    EXPECT_EQ(e.file(), "src/pa/FileManager");
    EXPECT_EQ(e.function(), "GetDirectory");
  }
}

TEST(FileManager, CopiesObjectsAndWantedMembers) {
  ScratchDir dir;
  paelf::writeObject(dir / "a.o", tinyObject(1));
  fs::create_directory(dir / "sub");
  paelf::writeObject(dir / "sub/a.o", tinyObject(2)); // same name, other directory
  paelf::writeObject(dir / "m1.o", tinyObject(3));
  paelf::writeObject(dir / "m2.o", tinyObject(4));
  paelf::writeArchive(dir / "lib.a", {dir / "m1.o", dir / "m2.o"});
  paelf::writeArchive(dir / "two.a", {dir / "m1.o", dir / "m2.o"});

  InputList l;
  addInputFile(l, dir / "a.o", {".text.x"});
  addInputFile(l, dir / "sub/a.o", {});
  addInputFile(l, dir / "lib.a", {});
  addInputFile(l, (dir / "two.a") + "(m2.o)", {".text.y"});
  // lib.a was added whole, so this excludes m1.o and leaves m2.o as the only member to copy.
  std::vector<std::string> ig{"lib.a(m1.o)"};
  ignoreInputFiles(l, ig.cbegin(), ig.cend());

  // Declared outside the block so that the path is still known once the manager has been
  // destroyed.
  std::string tempDir;
  {
    FileManager fm(l, dir / "out.elf", false, 0);
    tempDir = fm.tempDir;
    EXPECT_EQ(fm.tempDir, (dir / "__pa_temp_") + std::to_string(getpid()));
    // Four copies: the two a.o files, m2.o from lib.a and m2.o from two.a.
    ASSERT_EQ(fm.tempObjects.size(), 4u);
    const auto &t = fm.tempObjects;
    EXPECT_EQ(t[0].path, fm.tempDir + "/a.o");
    EXPECT_EQ(t[0].sourcePath, dir / "a.o");
    EXPECT_EQ(sorted(t[0].discardedSections), std::vector<std::string>{".text.x"});
    EXPECT_EQ(t[1].path, fm.tempDir + "/a_1.o"); // kept apart from the first a.o
    EXPECT_EQ(t[1].sourcePath, dir / "sub/a.o");
    // A member's copy is prefixed with its archive's name, the dot turned into an underscore,
    // which keeps the two m2.o copies apart.
    EXPECT_EQ(t[2].path, fm.tempDir + "/lib_a_m2.o");
    // A member has no file of its own on disk, so its source path stays empty.
    EXPECT_EQ(t[2].sourcePath, "");
    EXPECT_EQ(t[3].path, fm.tempDir + "/two_a_m2.o");
    EXPECT_EQ(sorted(t[3].discardedSections), std::vector<std::string>{".text.y"});
    EXPECT_EQ(patest::readFile(t[0].path), patest::readFile(dir / "a.o"));
    EXPECT_EQ(patest::readFile(t[1].path), patest::readFile(dir / "sub/a.o"));
    // "ar p" prints the member's bytes to standard output, giving an independent extraction to
    // compare the copy with.
    auto p = patest::runTool({"/usr/bin/ar", "p", dir / "lib.a", "m2.o"});
    EXPECT_EQ(patest::readFile(t[2].path), p.out);
    fm.NewPARun(0); // the same run: nothing happens
    fm.NewPARun(1);
    EXPECT_EQ(fm.runNumber, 1u);
    EXPECT_EQ(fm.tempDir, tempDir); // one directory for all runs without keep
    // Runs must advance one at a time: after run 1, a jump to 3 is refused.
    EXPECT_THROW(fm.NewPARun(3), PAException);
  }
  EXPECT_FALSE(fs::exists(tempDir)); // removed with its files
}

TEST(FileManager, KeepMakesOneDirectoryPerRun) {
  ScratchDir dir;
  paelf::writeObject(dir / "a.o", tinyObject(1));
  InputList l;
  addInputFile(l, dir / "a.o", {});
  std::string pid = std::to_string(getpid());
  {
    FileManager fm(l, dir / "out.elf", true, 0);
    // With keep on, the name also carries the run number and the output file's stem, so "out.elf"
    // in run 0 ends in "_out".
    EXPECT_EQ(fm.tempDir, dir / ("__pa_temp_0_" + pid + "_out"));
    for (uint32_t r = 1; r <= 2; ++r) {
      fm.NewPARun(r);
      EXPECT_EQ(fm.tempObjects[0].path, dir / ("__pa_temp_" + std::to_string(r) + "_" + pid + "_out/a.o"));
    }
  }
  for (int r = 0; r <= 2; ++r)
    EXPECT_TRUE(fs::exists(dir / ("__pa_temp_" + std::to_string(r) + "_" + pid + "_out/a.o")));
}

// The next run's directory cannot be made: the failure names the run's step.
TEST(FileManager, NewRunDirectoryRefused) {
  ScratchDir dir;
  paelf::writeObject(dir / "a.o", tinyObject(1));
  InputList l;
  addInputFile(l, dir / "a.o", {});
  std::string next = dir / ("__pa_temp_1_" + std::to_string(getpid()) + "_out");
  patest::writeFile(next, "in the way");
  // Run 0 uses a different directory name, so construction succeeds and only the step to run 1
  // meets the file.
  FileManager fm(l, dir / "out.elf", true, 0);
  try {
    fm.NewPARun(1);
    ADD_FAILURE();
  } catch (const PAException &e) {
    EXPECT_EQ(std::string(e.what()), "Could not create directory '" + next + "'");
    // The same message raised during construction names createTempFiles instead, so the function
    // tells the two steps apart.
    EXPECT_EQ(e.function(), "NewPARun");
  }
}

TEST(FileManager, StandaloneBaseAndStaleDirectory) {
  ScratchDir dir;
  paelf::writeObject(dir / "a.o", tinyObject(1));
  // Declared after the scratch directory and so destroyed before it: the process has left the
  // directory by the time the ScratchDir goes.
  InDir in(dir.path());
  std::string name = "./__pa_temp_" + std::to_string(getpid());
  fs::create_directory(name);
  // Sets the mode exactly, whatever the umask; without write permission for group or others, the
  // existing directory is accepted and reused.
  chmod(name.c_str(), 0755);
  patest::writeFile(name + "/old", "stale");
  InputList l;
  addInputFile(l, "a.o", {});
  {
    // With no output name the base directory is ".", which is why the expected path starts with
    // "./".
    FileManager fm(l, "", false, 0);
    EXPECT_EQ(fm.baseDir, ".");
    EXPECT_EQ(fm.tempDir, name);
    EXPECT_TRUE(fs::exists(name + "/a.o"));
  }
  EXPECT_TRUE(fs::exists(name + "/old")); // not ours: left, and so is the directory
}

// The directory's name is predictable: one that others may write into, or
// that is a link, is not used; nor is a planted link at a copy's name followed.
TEST(FileManager, UnsafeDirectoriesRefused) {
  ScratchDir dir;
  paelf::writeObject(dir / "a.o", tinyObject(1));
  InputList l;
  addInputFile(l, dir / "a.o", {});
  std::string name = (dir / "__pa_temp_") + std::to_string(getpid());
  auto expectRefused = [&](const char *what) {
    SCOPED_TRACE(what);
    try {
      FileManager fm(l, dir / "out.elf", false, 0);
      ADD_FAILURE();
    } catch (const PAException &e) {
      EXPECT_EQ(std::string(e.what()), "Could not create directory '" + name + "'");
      EXPECT_EQ(e.function(), "createTempFiles");
    }
  };
  fs::create_directory(name);
  // chmod is needed because the umask would normally strip the write bits from a newly created
  // directory.
  chmod(name.c_str(), 0777);
  expectRefused("writable by others");
  // fs::remove deletes a directory only when it is empty, so this also depends on the refused
  // start having put nothing in it.
  fs::remove(name);
  fs::create_directory(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", name);
  expectRefused("a link");
  // Removes the link itself, not the directory it points to.
  fs::remove(name);
  patest::writeFile(name, "file");
  expectRefused("a file");
  fs::remove(name);

  fs::create_directory(name);
  // Mode 0700 gets past the directory check, so the failure below comes from creating the copy, as
  // its different message shows.
  chmod(name.c_str(), 0700);
  patest::writeFile(dir / "victim", "keep me");
  fs::create_symlink(dir / "victim", name + "/a.o");
  try {
    FileManager fm(l, dir / "out.elf", false, 0);
    ADD_FAILURE();
  } catch (const PAException &e) {
    EXPECT_STREQ(e.what(), "could not create temp file");
  }
  EXPECT_EQ(patest::readFile(dir / "victim"), "keep me");
}

TEST(FileManager, ZeroSizeAndBadArchives) {
  ScratchDir dir;
  patest::writeFile(dir / "empty.o", "");
  paelf::writeObject(dir / "a.o", tinyObject(1));
  patest::writeFile(dir / "nothing.o", "");
  paelf::writeArchive(dir / "z.a", {dir / "nothing.o", dir / "a.o"});
  struct Case {
    std::string input;
    const char *message;
  };
  const Case cases[] = {
      {dir / "empty.o", "encountered the zero size file"},
      {dir / "a.o(x.o)", nullptr}, // a plain object named as an archive member: not wanted
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    InputList l;
    addInputFile(l, c.input, {});
    try {
      FileManager fm(l, dir / "out.elf", false, 0);
      // Reached only when construction succeeded, so it fails for a case that expected a message.
      EXPECT_EQ(c.message, nullptr);
      EXPECT_TRUE(fm.tempObjects.empty());
    } catch (const PAException &e) {
      ASSERT_NE(c.message, nullptr) << e.what();
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // a failed start leaves neither copies nor the directory behind
  {
    InputList l;
    addInputFile(l, dir / "a.o", {});
    // The good object comes first, so the failure on the empty one happens with an earlier input
    // already in the list.
    addInputFile(l, dir / "empty.o", {});
    // A constructor that throws yields no finished object for the test to destroy, so the cleanup
    // has to happen during construction itself.
    EXPECT_THROW(FileManager(l, dir / "out.elf", false, 0), PAException);
    EXPECT_FALSE(fs::exists((dir / "__pa_temp_") + std::to_string(getpid())));
  }
  // a plain object given as a whole archive: "Not an archive file"
  fs::copy_file(dir / "a.o", dir / "fake.a");
  InputList l;
  // The ".a" ending makes this a whole-archive entry although the content is a plain object; the
  // mismatch surfaces only when the manager opens it, as an ElfErrorExn and not a PAException.
  addInputFile(l, dir / "fake.a", {});
  try {
    FileManager fm(l, dir / "out.elf", false, 0);
    FAIL();
  } catch (const ElfErrorExn &e) {
    EXPECT_STREQ(e.what(), "Not an archive file");
  }
}
