// Trace facility, run in probe processes (settings are parsed once per
// process): trace file names and records, the settings passed to children,
// warnings, assertion modes, the package zip and the debugger hand-off.
#include "support.h"

#include <gtest/gtest.h>
#include <zip.h>

using ostest::lines;
using ostest::probePath;
using ostest::readFile;
using ostest::run;

namespace {

// The probe does the work in a process of its own, and a test judges it by exit status, standard
// output, standard error and the files it leaves. It runs in the scratch directory, so trace and
// zip files named without a path land there.
class Trace : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = ostest::makeScratchDir(); }
  void TearDown() override { ostest::removeAll(dir_); }
  ostest::Run probe(std::vector<std::string> args) {
    args.insert(args.begin(), "trace");
    return run(probePath(), args, dir_);
  }
  std::string dir_;
};

TEST_F(Trace, FileNameAndRecordFormats) {
  auto r = probe({"--component=assembler", "on,num:3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(ostest::exists(dir_ + "/assembler-3.out"));
  const std::string t = readFile(dir_ + "/assembler-3.out");
  // Source lines of the probe vary; the rest is exact.
  std::string norm = ostest::normaliseTrace(ostest::normaliseTrace(t, "probe.cpp"), "dump.c");
  // The dump puts 8 bytes on a row and shows 01, which has no printable form, as a dot. Twenty
  // bytes take rows of 8, 8 and 4. A short row is padded to the 23 columns of a full one, so the
  // text part lines up: five bytes fill 14 columns and get 9 more. Data that fits one row shares
  // its line with the title.
  const std::string want =
      "\nAPP: ASSEMBLER\n"
      "ARGS: probe a b\n"
      "probe.cpp:N> ENTER work(7)\n"
      "probe.cpp:N>     value 42\n"
      "probe.cpp:N>     second %d\n"
      "probe.cpp:N> EXIT work() -> done\n"
      "dump.c:N> Hexdump: row (%p) | 41 01 43 44 45          | A . C D E\n"
      "dump.c:N> Hexdump: rows (%p)\n"
      "dump.c:N> %p | 41 01 43 44 45 46 47 48 | A . C D E F G H\n"
      "dump.c:N> %p | 49 4A 4B 4C 4D 4E 4F 50 | I J K L M N O P\n"
      "dump.c:N> %p | 51 52 53 54             | Q R S T\n"
      "dump.c:N> Hexdump: none (%p) zero bytes\n";
  EXPECT_EQ(norm, want);
  // The location column is 20 wide, then "> ".
  for (auto &l : lines(t)) {
    // The normalised text has no padding left, so the column is measured on the raw trace. Lines
    // without the mark, such as the APP and ARGS headings, are passed over.
    if (l.find("> ") != std::string::npos) {
      EXPECT_EQ(l.find("> "), 20u) << l;
    }
  }
}

// A pass's words follow its command-file word on one argument line.
TEST_F(Trace, WordsBehindCommandFileWord) {
  auto r = probe({"--words", "on,num:4"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string t = readFile(dir_ + "/probe-4.out");
  // The four lines are sought as one string, so they must follow one another with nothing in
  // between.
  EXPECT_NE(t.find("ARGS: probe a b\nARGS: @cmd -x a b\nARGS: -y\nARGS: None\n"), std::string::npos) << t;
}

TEST_F(Trace, DiagnosticAndPlainRecords) {
  auto r = probe({"--records", "on,alerts"});
  EXPECT_EQ(r.err,
            "QVDEBUG (warning): trace (at empty.c:1) contains no lines\n"
            "QVDEBUG (warning): min debug-out indent level reached\n");
  // No num was given, so the run number is 1. With alerts set, the two warnings seen on standard
  // error must also stand in the trace, at the point where they arose.
  std::string t = readFile(dir_ + "/probe-1.out");
  t = ostest::normaliseTrace(t, "probe.cpp");
  const std::string want =
      "ALERT> plain.c: 3: (1) message line\n"
      "src.c:9             > (77) formatted\n"   // the recorded source, base name only
      "ALERT> after\n"                           // the recorded source is cleared
      "ALERT> QVDEBUG (warning): trace (at empty.c:1) contains no lines\n"
      "empty.c:2           > \n"
      "raw 5\n"
      "line\n"
      "ALERT> QVDEBUG (warning): min debug-out indent level reached\n"
      "probe.cpp:N>       indented 6\n"   // 3 levels of 2 columns
      "probe.cpp:N> narrow\n";
  EXPECT_NE(t.find(want), std::string::npos) << t;
  // Without "alerts" no message line is copied.
  ostest::removeAll(dir_ + "/probe-1.out");
  probe({"--records", "on"});
  EXPECT_EQ(readFile(dir_ + "/probe-1.out").find("ALERT>"), std::string::npos);
}

TEST_F(Trace, DefaultRunNumberAndNamesCompareCaseInsensitively) {
  auto r = probe({"--component=driver", "ON,Debug:parq"});
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(ostest::exists(dir_ + "/driver-1.out"));
  EXPECT_NE(r.out.find("out driver-1.out"), std::string::npos);
}

TEST_F(Trace, NothingSetMeansNoFileAndNoChildOption) {
  // parq asks the probe for the option it would give that child, and null means none. The second
  // line of output is the trace name, also null.
  auto r = probe({"", "parq"});
  EXPECT_EQ(r.out, "(null)\nout (null)\n");
  EXPECT_FALSE(ostest::exists(dir_ + "/probe-1.out"));
}

TEST_F(Trace, ChildOptionsCountRunsPerChild) {
  auto r = probe({"--component=driver", "on,sdb,dwarf,alerts,assert:Error", "parq", "parq", "PARQ", "macrox"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto l = lines(r.out);
  ASSERT_GE(l.size(), 4u);
  // The option is rebuilt from the parsed settings, not copied: Error comes out in lower case and
  // a run number is added. PARQ counts as the third run of parq, while macrox starts at 1.
  const std::string base = "--qvdebug=default,on,sdb,dwarf,alerts,assert:error,num:";
  EXPECT_EQ(l[0], base + "1");
  EXPECT_EQ(l[1], base + "2");
  EXPECT_EQ(l[2], base + "3");
  EXPECT_EQ(l[3], base + "1");
}

TEST_F(Trace, QvtPassesOnSettingsWithoutDebugNames) {
  // A qvt-side caller with no debug: setting has no names to pass on.
  auto r = probe({"--component=qvt", "--qvt", "on", "zorc"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto l = lines(r.out);
  ASSERT_GE(l.size(), 1u);
  EXPECT_EQ(l[0], "--qvdebug=default,on,num:1");
}

TEST_F(Trace, OutAndZipArePassedOnForAppending) {
  const std::string t = dir_ + "/t.txt";
  // The zip is named without a plus but reaches the child as zip:+pkg.zip, so that the child adds
  // to the parent's package instead of replacing it. The out setting has its plus already.
  auto r = probe({"--component=driver", "out:+" + t + ",zip:pkg.zip", "parq", "parq"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto l = lines(r.out);
  ASSERT_GE(l.size(), 3u);
  // "out" alone sets no flag, so no run number goes to the child.
  EXPECT_EQ(l[0], "--qvdebug=out:+" + t + ",zip:+pkg.zip");
  EXPECT_EQ(l[1], l[0]);
  EXPECT_EQ(l[2], "out " + t);
  // A second program appending to the same trace keeps the first one's lines.
  auto r2 = probe({"--component=parq", "on,out:+" + t});
  ASSERT_EQ(r2.status, 0) << r2.err;
  const std::string text = readFile(t);
  // The first run set out but not on, yet its heading is in the file, so out alone is enough to
  // write a trace.
  EXPECT_NE(text.find("\nAPP: DRIVER\n"), std::string::npos);
  EXPECT_NE(text.find("\nAPP: PARQ\n"), std::string::npos);
  EXPECT_LT(text.find("APP: DRIVER"), text.find("APP: PARQ"));
}

TEST_F(Trace, OneOptionTracesAChainOfPrograms) {
  // Without out, each run of the child writes its own numbered trace.
  auto r = probe({"--component=driver", "--chain=2", "on"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("child 0\n"), std::string::npos) << r.out;
  EXPECT_TRUE(ostest::exists(dir_ + "/driver-1.out"));
  // The two runs of the child get the numbers 1 and 2, which keeps the second trace from
  // overwriting the first.
  EXPECT_NE(readFile(dir_ + "/parq-1.out").find("\nAPP: PARQ\n"), std::string::npos);
  EXPECT_NE(readFile(dir_ + "/parq-2.out").find("\nAPP: PARQ\n"), std::string::npos);
  EXPECT_FALSE(ostest::exists(dir_ + "/parq-3.out"));

  // With out, every program appends to the one trace file, in run order.
  for (const char *f : {"/parq-1.out", "/parq-2.out", "/driver-1.out"}) ostest::removeAll(dir_ + f);
  const std::string t = dir_ + "/all.txt";
  auto s = probe({"--component=driver", "--chain=2", "on,out:" + t});
  ASSERT_EQ(s.status, 0) << s.err;
  const std::string text = readFile(t);
  // The search for the second heading begins one character past the first, or it would find the
  // same one again.
  const size_t d = text.find("APP: DRIVER"), p1 = text.find("APP: PARQ"),
               p2 = text.find("APP: PARQ", p1 == std::string::npos ? 0 : p1 + 1);
  ASSERT_NE(d, std::string::npos) << text;
  ASSERT_NE(p1, std::string::npos) << text;
  ASSERT_NE(p2, std::string::npos) << text;
  EXPECT_LT(d, p1);
  EXPECT_FALSE(ostest::exists(dir_ + "/parq-1.out"));
}

TEST_F(Trace, OutNamingADirectoryGetsTheDefaultName) {
  // The directory given is also the working directory. The file name is built from component and
  // run number, as if out were absent.
  auto r = probe({"--component=assembler", "num:5,on,out:" + dir_});
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(ostest::exists(dir_ + "/assembler-5.out"));
}

TEST_F(Trace, DebugNamesGoFromQvtToTheDriverOnly) {
  // Of the three names only parq goes on to zorc18; zorc18 itself and ZORCX are held back. Without
  // --qvt no names are passed on, and when zorc is the one name in the list the whole debug: part
  // disappears.
  auto q = probe({"--qvt", "on,debug:zorc18:parq:ZORCX", "zorc18"});
  EXPECT_EQ(lines(q.out)[0], "--qvdebug=default,on,debug:parq,num:1");
  auto d = probe({"on,debug:zorc18:parq", "parq"});
  EXPECT_EQ(lines(d.out)[0], "--qvdebug=default,on,num:1");
  auto only = probe({"--qvt", "on,debug:zorc", "zorc"});
  EXPECT_EQ(lines(only.out)[0], "--qvdebug=default,on,num:1");
}

TEST_F(Trace, BadSettingsGiveWarnings) {
  struct Row {
    std::vector<std::string> args;
    std::string warning;
  };
  // For out and debug, a bare word and a word with an empty argument give the same warning.
  // Repeated settings follow different rules: a second out wins, a second zip is ignored, and a
  // bad num leaves the earlier 4 in force.
  const Row rows[] = {
      {{"on,bogus"}, "unknown option \"bogus\""},
      {{"on,out"}, "option \"out\", must have a filename argument"},
      {{"on,out:"}, "option \"out\", must have a filename argument"},
      {{"on,assert"}, "option \"assert\", must have an argument"},
      {{"on,assert:loud"}, "unknown argument (loud) given to assert option"},
      {{"on,debug"}, "option \"debug\", must have at least one argument"},
      {{"on,debug::"}, "option \"debug\", must have at least one argument"},
      {{"on,num"}, "option \"num\", must have an argument"},
      {{"on,num:4,num:0"}, "\"num\" option must be a decimal integer > 0, using \"4\""},
      {{"on,out:a.txt,out:b.txt"}, "debug-out file was set to \"a.txt\", resetting to \"b.txt\""},
      {{"on,zip:a.zip,zip:b.zip"}, "Zip file already set to \"a.zip\", ignoring addtional zip options"},
      {{"--twice", "on"}, "Ignoring extra --qvdebug options"},
  };
  for (const Row &r : rows) {
    auto res = probe(r.args);
    EXPECT_EQ(res.status, 0) << r.args.back();
    EXPECT_EQ(res.err, "QVDEBUG (warning): " + r.warning + "\n") << r.args.back();
  }
  EXPECT_FALSE(ostest::exists(dir_ + "/probe-0.out"));
  EXPECT_TRUE(ostest::exists(dir_ + "/probe-4.out"));  // the bad num kept the good one
}

TEST_F(Trace, UnopenableTraceFileIsFatal141) {
  // Unlike the bad settings above, a trace that cannot be opened stops the program. The message
  // ends with the system's reason for the failed open.
  auto r = probe({"on,out:/nonexistent/dir/t.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("(141) can't open debug-out file \"/nonexistent/dir/t.txt\": No such file or directory"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(lines(r.out).size(), 0u);  // the program stopped at once
}

TEST_F(Trace, AssertionModes) {
  struct Row {
    std::string mode;
    int status;
    std::string number;
    bool goesOn;
    std::string counts;
  };
  // An empty mode adds nothing to on and behaves as assert:ignore. The error mode counts an error,
  // but the probe still ends with status 0; only fatal stops it.
  const Row rows[] = {
      {"", 0, "", true, "errors=0 warnings=0"},
      {"assert:ignore", 0, "", true, "errors=0 warnings=0"},
      {"assert:warning", 0, "1501", true, "errors=0 warnings=1"},
      {"assert:error", 0, "1502", true, "errors=1 warnings=0"},
      {"assert:FATAL", 1, "1503", false, ""},
  };
  for (const Row &r : rows) {
    auto res = probe({"--assert=x > 0", r.mode.empty() ? "on" : "on," + r.mode});
    EXPECT_EQ(res.status, r.status) << r.mode << res.err;
    if (r.number.empty()) {
      EXPECT_EQ(res.err, "") << r.mode;
    } else {
      EXPECT_NE(res.err.find("(" + r.number + ") assertion failure: x > 0 (check.c:12) "), std::string::npos)
          << r.mode << ": " << res.err;
    }
    // Both sides are truth values, so the line must be there when the run goes on and missing when
    // it does not. For fatal, counts is empty and the search is for the bare words.
    EXPECT_EQ(res.out.find("after assert " + r.counts) != std::string::npos, r.goesOn) << r.mode << res.out;
  }
}

// Reads the names and comments of a zip with libzip.
std::vector<std::pair<std::string, std::string>> zipEntries(const std::string &path) {
  std::vector<std::pair<std::string, std::string>> v;
  int err = 0;
  zip_t *z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  // An archive that cannot be opened gives an empty list, which the callers meet as a wrong entry
  // count.
  if (!z) return v;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_uint32_t len = 0;
    const char *c = zip_file_get_comment(z, static_cast<zip_uint64_t>(i), &len, 0);
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
    // Name and comment belong to the open archive, so they are copied before zip_close. The list
    // keeps the order of the archive, and the callers index by it.
    v.emplace_back(zip_get_name(z, static_cast<zip_uint64_t>(i), 0), c ? std::string(c, len) : "");
  }
  zip_close(z);
  return v;
}

TEST_F(Trace, PackageZipIsValidAndGrowsOnAppend) {
  {
    // These three bytes are no zip archive, so reading entries from the file later shows that it
    // was replaced, not added to.
    FILE *f = fopen((dir_ + "/qvt_package.zip").c_str(), "w");
    fputs("old", f);
    fclose(f);
  }
  const std::string input = dir_ + "/input.c";
  {
    FILE *f = fopen(input.c_str(), "w");
    fputs("int main(void) { return 0; }\n", f);
    fclose(f);
  }
  // --add takes a path and a comment parted by a colon. A bare zip falls back to the name
  // qvt_package.zip.
  auto r = probe({"--component=driver", "--add=" + input + ":source file", "on,zip"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "QVDEBUG (warning): Package zip \"qvt_package.zip\" already exists and will be over-written\n");
  auto e = zipEntries(dir_ + "/qvt_package.zip");
  ASSERT_EQ(e.size(), 2u);
  // A full path loses its leading slash behind SYSTEM_ROOT, while the trace, named without a path,
  // keeps its plain name and comes last.
  EXPECT_EQ(e[0].first, "SYSTEM_ROOT" + input.substr(1));
  EXPECT_EQ(e[0].second, "source file");
  EXPECT_EQ(e[1].first, "driver-1.out");
  auto t = run("/usr/bin/unzip", {"-t", "qvt_package.zip"}, dir_);
  EXPECT_EQ(t.status, 0) << t.out;

  // A second run appends to the kept package.
  auto r2 = probe({"--component=parq", "on,num:2,zip:+qvt_package.zip"});
  ASSERT_EQ(r2.status, 0);
  EXPECT_EQ(r2.err, "");
  auto e2 = zipEntries(dir_ + "/qvt_package.zip");
  ASSERT_EQ(e2.size(), 3u);
  EXPECT_EQ(e2[2].first, "parq-2.out");
  EXPECT_EQ(run("/usr/bin/unzip", {"-t", "qvt_package.zip"}, dir_).status, 0);
}

TEST_F(Trace, ChildAppendingToTheParentsTraceLeavesZippingToTheParent) {
  const std::string t = dir_ + "/t.txt";
  // Both runs get the same settings and differ in --component and --driver. The one whose
  // component is the named driver makes the zip; parq leaves none.
  auto child = probe({"--component=parq", "on,out:+" + t + ",zip:+p.zip"});
  EXPECT_FALSE(ostest::exists(dir_ + "/p.zip"));
  auto owner = probe({"--component=driver", "--driver=driver", "on,out:+" + t + ",zip:+p.zip"});
  auto e = zipEntries(dir_ + "/p.zip");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].first, "SYSTEM_ROOT" + t.substr(1));
}

TEST_F(Trace, DebuggerNotAvailableRunsTheChildNormally) {
  const std::string p = probePath();
  auto r = probe({"--debugger=/nonexistent/lldb", "--run=" + p, "on,debug:oslayer_probe"});
  EXPECT_EQ(r.err, "QVDEBUG (warning): Debugger \"/nonexistent/lldb\" is not available\n");
  EXPECT_NE(r.out.find("[x y]\nrc 0\n"), std::string::npos) << r.out;
  // Where lldb is installed the default path would start a real debugger, so this part runs only
  // without it.
  if (!ostest::exists("/usr/bin/lldb")) {
    auto d = probe({"--run=" + p, "on,debug:oslayer_probe"});
    EXPECT_EQ(d.err, "QVDEBUG (warning): Debugger \"/usr/bin/lldb\" is not available\n");
  }
  // Without a debug setting nothing is checked and nothing is said.
  auto n = probe({"--debugger=/nonexistent/lldb", "--run=" + p, "on"});
  EXPECT_EQ(n.err, "");
  EXPECT_NE(n.out.find("[x y]\nrc 0\n"), std::string::npos);
}

TEST_F(Trace, DebuggerHandOffBuildsCommandFileAndArguments) {
  const std::string p = probePath();
  // The probe stands in for the debugger.
  auto r = probe({"--debugger=" + p, "--run=" + p, "on,debug:OSLAYER_PROBE"});
  EXPECT_EQ(r.err, "");
  auto l = lines(r.out);
  ASSERT_GE(l.size(), 14u) << r.out;
  EXPECT_EQ(l[0], "[" + p + "]");
  EXPECT_EQ(l[1], "[-s]");
  // The probe prints its arguments in brackets; cutting the first and last character leaves the
  // bare file name.
  EXPECT_TRUE(l[2].size() > 2 && ostest::isTempName(l[2].substr(1, l[2].size() - 2), "")) << l[2];
  EXPECT_EQ(l[3], "[--]");
  EXPECT_EQ(l[4], "[" + p + "]");
  EXPECT_EQ(l[5], "[argv]");
  // The space does not split the argument: it is passed on as one word.
  EXPECT_EQ(l[6], "[x y]");
  EXPECT_EQ(l[7], "commands:");
  // lldb numbers breakpoints from 1, so 2 is the one on main. The lines from there to DONE are its
  // commands: when main is reached, gInDebugger is set to 1. run comes last, once both breakpoints
  // are in place.
  const std::vector<std::string> cmds = {"break set --name db_assert", "break set --name main",
                                         "break command add 2", "expr gInDebugger=1", "DONE", "run"};
  for (size_t i = 0; i < cmds.size(); ++i) EXPECT_EQ(l[8 + i], cmds[i]);
  EXPECT_EQ(l[14], "rc 4");
  EXPECT_FALSE(ostest::exists(l[2].substr(1, l[2].size() - 2)));  // the command file is removed
  // A child not named in the set runs normally.
  auto other = probe({"--debugger=" + p, "--run=" + p, "on,debug:parq"});
  // Here rc is 0 and not the 4 seen above, so the probe ran as the child and not as the debugger.
  EXPECT_NE(other.out.find("[x y]\nrc 0\n"), std::string::npos) << other.out;
}

TEST_F(Trace, ContainerStatisticsGoIntoTheTrace) {
  auto r = probe({"--component=driver", "on,adt"});
  ASSERT_EQ(r.status, 0);
  const std::string t = readFile(dir_ + "/driver-1.out");
  const size_t skip = t.find("# Skiplist Master List:");
  const size_t vec = t.find("# Living Vector Master List:");
  ASSERT_NE(skip, std::string::npos) << t;
  ASSERT_NE(vec, std::string::npos) << t;
  EXPECT_LT(skip, vec);  // hash tables, skip lists, then vectors
  EXPECT_NE(t.find("# Vector Master List Summary:"), std::string::npos);
  // Without adt there are no statistics.
  ostest::removeAll(dir_ + "/driver-1.out");
  probe({"--component=driver", "on"});
  EXPECT_EQ(readFile(dir_ + "/driver-1.out").find("Master List"), std::string::npos);
  // r still holds the first run, the one with adt, and its output is judged here.
  EXPECT_EQ(lines(r.out)[0], "out driver-1.out");
}

}  // namespace
