// qvt-cc's self tests: the runner's progress output and reports, XML
// escaping, the timer's two clocks, the selection a --selftest list makes,
// and the checks that judge a build's output.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "options.h"
#include "osd_timer.h"
#include "selftest.h"
#include "stbuild.h"
#include "strcache.h"
#include "tsuite.h"
#include "vector.h"

namespace {

std::string g_out;  // what the runner printed through the output function
// Hands each piece of runner output to g_out, which a plain function can reach only because it is
// global. Text accumulates over a whole run, so a test can compare the complete output, and SetUp
// clears it.
void collect(const char* text) { g_out += text; }

// Opens the file in binary mode so that comparisons see its exact bytes. A file that cannot be
// opened reads as an empty string, not as an error.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Owns a uniquely named directory for the lifetime of the object. Everything created below it goes
// when the object does, so tests need not remove their own files.
struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/qvsttestXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        // The error_code overload reports failure through its argument instead of throwing, which
        // matters inside a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    // Creates or overwrites a file and returns its full path. The temporary stream is closed at
    // the end of its statement, so the text is on disk before the caller gets the path. A name
    // containing a subdirectory needs that directory to exist already.
    std::string file(const std::string& name, const std::string& text = "") const {
        std::string p = path + "/" + name;
        std::ofstream(p) << text;
        return p;
    }
};

// A test passes by recording nothing: success has no call of its own, and only tsuite_addTestFail
// marks a failure.
void pass(TestCase*) {}
void failOnce(TestCase* t) { tsuite_addTestFail(t, "kind", "one thing failed", "its output"); }
// The second call deliberately passes no output, to show whether the first call's output survives
// it.
void failTwice(TestCase* t) {
    tsuite_addTestFail(t, "first", "first message", "first output");
    tsuite_addTestFail(t, "second", "second message", nullptr);
}

class TsuiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Several tests depend on this fresh state: one expects default names to start at 0, and
        // the redrawn progress test sets no verbosity of its own, so a level left by an earlier
        // test would change its output.
        tsuite_reset();
        g_out.clear();
    }
    TempDir dir;
};

TEST_F(TsuiteTest, EmptySuiteRunsAndWritesNothing) {
    TestSuite* suite = tsuite_new("empty");
    // An empty suite gives -1, which keeps it distinct from a run with 0 failures.
    EXPECT_EQ(tsuite_run(suite, collect), -1);
    EXPECT_EQ(g_out, "");
    std::string xml = dir.path + "/r.xml";
    EXPECT_EQ(tsuite_writeJUnit(suite, xml.c_str()), -1);
    // access returns nonzero when the path does not exist, so this proves that the refused report
    // did not even leave an empty file.
    EXPECT_NE(access(xml.c_str(), F_OK), 0);
    EXPECT_EQ(tsuite_run(nullptr, collect), -1);
    TestCase* loose = tsuite_newtest("g", "t", pass, nullptr);
    // A refused test still belongs to the caller, hence the explicit tsuite_freeTest. Tests that a
    // suite has accepted are left to tsuite_free.
    EXPECT_EQ(tsuite_addtest(nullptr, loose), -1);
    tsuite_freeTest(loose);
    tsuite_free(suite);
}

TEST_F(TsuiteTest, NamesWhenNoneGivenAndNoTestHeldTwice) {
    // The first suite is freed before the second is made, yet the second is numbered 1: the number
    // counts suites created without a name, not suites alive.
    for (const char* name : {"test suite 0", "test suite 1"}) {
        TestSuite* unnamed = tsuite_new(nullptr);
        EXPECT_STREQ(unnamed->name, name);
        tsuite_free(unnamed);
    }
    TestSuite* suite = tsuite_new("s");
    TestCase* t = tsuite_newtest("g", nullptr, pass, nullptr);
    // Cases have their own counter, since this one is 0 after two unnamed suites.
    EXPECT_STREQ(t->name, "test case 0");
    // The result is the number of tests now held. Adding the same pointer again leaves it at 1,
    // and the different test below raises it to 2.
    EXPECT_EQ(tsuite_addtest(suite, t), 1);
    EXPECT_EQ(tsuite_addtest(suite, t), 1);
    EXPECT_EQ(tsuite_addNewTest(suite, "g", "u", pass, nullptr), 2);
    tsuite_free(suite);
}

// Two groups, the second with a failing test, and a skipped test that is
// counted but not run.
TestSuite* twoGroups() {
    // The caller owns the suite and must free it. Tests stay in the order added, so index 2 is the
    // failing b1 and index 3 the skipped one. It is the null function that makes a test skipped,
    // not its name.
    TestSuite* suite = tsuite_new("two");
    tsuite_addNewTest(suite, "alpha", "a1", pass, nullptr);
    tsuite_addNewTest(suite, "alpha", "a2", pass, nullptr);
    tsuite_addNewTest(suite, "beta", "b1", failOnce, nullptr);
    tsuite_addNewTest(suite, "beta", "b2 skipped", nullptr, nullptr);
    return suite;
}

TEST_F(TsuiteTest, BatchProgressKeepsEveryLine) {
    tsuite_setVerbosity(TSUITE_BATCH);
    TestSuite* suite = twoGroups();
    // The runner returns the number of failed tests.
    EXPECT_EQ(tsuite_run(suite, collect), 1);
    // Group names are right-aligned in 15 columns: 10 spaces before alpha, 11 before beta. The
    // header appears once per group and the result word once after the group's last printed name.
    // The skipped test prints no name but counts in the 4.
    EXPECT_EQ(g_out,
              "Starting test suite: two, 4 test(s):\n"
              "[          alpha] a1\n"
              "a2\n"
              "pass\n"
              "[           beta] b1\n"
              "fail\n"
              "Complete. Total tests: 4; 1 failed\n");
    EXPECT_EQ(suite->failureCount, 1);
    // Without a timer, the skipped test cannot have been timed.
    EXPECT_EQ(static_cast<TestCase*>(vec_elementAt(suite->tests, 3))->timer, nullptr);
    tsuite_free(suite);
}

TEST_F(TsuiteTest, RedrawnProgressErasesAndShowsPercent) {
    // No verbosity is set, so this covers the level that tsuite_reset leaves in force.
    TestSuite* suite = twoGroups();
    tsuite_run(suite, collect);
    std::string erase2;
    // Each "\b \b" steps back, overwrites one character with a blank and steps back again. Two of
    // them erase a two-letter name such as a1 or b1. When a2 is drawn, one of 4 tests is done,
    // which gives the 25.00% below.
    for (int i = 0; i < 2; ++i) erase2 += "\b \b";
    // The first test of a group is drawn by its header alone; the next one
    // replaces the name, with the state before it ran.
    EXPECT_NE(g_out.find("[          alpha] a1" + erase2 + "a2 - 25.00% complete, ETA 0hrs 0mins "), std::string::npos)
        << g_out;
    // The seconds of the estimate depend on the clock, so only their unit is checked.
    EXPECT_NE(g_out.find("secs"), std::string::npos);
    EXPECT_NE(g_out.find("pass\n[           beta] b1" + erase2 + "fail\nComplete. Total tests: 4; 1 failed\n"),
              std::string::npos)
        << g_out;
    tsuite_free(suite);
}

TEST_F(TsuiteTest, SilentLevelPrintsOnlyTheFirstAndLastLines) {
    tsuite_setVerbosity(TSUITE_SILENT);
    TestSuite* suite = twoGroups();
    tsuite_run(suite, collect);
    EXPECT_EQ(g_out, "Starting test suite: two, 4 test(s):\nComplete. Total tests: 4; 1 failed\n");
    tsuite_free(suite);
}

TEST_F(TsuiteTest, TextReportLayout) {
    tsuite_setVerbosity(TSUITE_SILENT);
    TestSuite* suite = twoGroups();
    tsuite_run(suite, collect);
    // Details can be added after the run, because the report reads them only when it is written.
    // Index 2 is b1, whose failure block must show this one.
    tsuite_addTestDetail(static_cast<TestCase*>(vec_elementAt(suite->tests, 2)), "ran: x");
    std::string path = dir.path + "/r.txt";
    EXPECT_EQ(tsuite_failDetails(suite, path.c_str()), 1);
    std::string text = slurp(path);
    char row[256];
    // Builds the expected row with the report's column widths. A skipped test is listed as a pass,
    // with a time of 0.00 because it has no timer.
    std::snprintf(row, sizeof row, "%-15s %-70s %-7s (0.00)\n", "beta", "b2 skipped", "pass");
    // Finding the text with rfind at position 0 is a prefix test: it succeeds only if the report
    // begins with this header.
    EXPECT_EQ(text.rfind("Test suite two results. Total tests: 4; 1 failed\n\n", 0), 0u) << text;
    EXPECT_NE(text.find("GROUP           TEST NAME"), std::string::npos);
    EXPECT_NE(text.find(row), std::string::npos) << text;
    // The time of a test that ran varies, so the match stops at the parenthesis. The state is
    // padded to 7 columns and followed by a space, which puts 4 spaces after fail.
    EXPECT_NE(text.find("fail    ("), std::string::npos);
    EXPECT_NE(text.find("----------beta:b1----------\n==> type: kind\n==> message: one thing failed\n"
                        "==> details: ran: x\n<------Output-Start------>\nits output\n"
                        "<------Output-End-------->\n\n"),
              std::string::npos)
        << text;
    tsuite_free(suite);
}

TEST_F(TsuiteTest, ALaterFailureReplacesTheEarlierOne) {
    tsuite_setVerbosity(TSUITE_SILENT);
    TestSuite* suite = tsuite_new("twice");
    tsuite_addNewTest(suite, "g", "t", failTwice, nullptr);
    tsuite_run(suite, collect);
    auto* t = static_cast<TestCase*>(vec_elementAt(suite->tests, 0));
    EXPECT_STREQ(t->failureType, "second");
    EXPECT_STREQ(t->failureMessage, "second message");
    // The null of the second call replaces the earlier output too, so a report cannot pair the
    // second message with the first output.
    EXPECT_EQ(t->failureOutput, nullptr);
    std::string path = dir.path + "/r.txt";
    tsuite_failDetails(suite, path.c_str());
    std::string text = slurp(path);
    EXPECT_EQ(text.find("first"), std::string::npos);
    // With no output recorded, the report omits the whole block, its markers included.
    EXPECT_EQ(text.find("Output-Start"), std::string::npos);
    tsuite_free(suite);
}

TEST_F(TsuiteTest, JUnitReport) {
    tsuite_setVerbosity(TSUITE_SILENT);
    TestSuite* suite = twoGroups();
    tsuite_run(suite, collect);
    std::string path = dir.path + "/r.xml";
    // The result counts the test cases written, including the skipped one.
    EXPECT_EQ(tsuite_writeJUnit(suite, path.c_str()), 4);
    std::string xml = slurp(path);
    // The timestamp and total time differ from run to run, so the checks stop at the opening quote
    // of each.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<testsuite name=\"two\" timestamp=\"", 0), 0u);
    EXPECT_NE(xml.find("\" errors=\"0\" tests=\"4\" failures=\"1\" time=\""), std::string::npos);
    // In this report too a skipped test looks like a pass: an element with no failure inside and a
    // time of 0.00.
    EXPECT_NE(xml.find("\t<testcase time=\"0.00\" name=\"b2 skipped\">\n\t</testcase>\n</testsuite>\n"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("name=\"b1\">\n\t\t<failure type=\"kind\" message=\"one thing failed\"><![CDATA[\n"
                       "its output]]></failure>\n\t</testcase>\n"),
              std::string::npos)
        << xml;
    // The parent directory does not exist, so the file cannot be created and the writer returns
    // -1.
    EXPECT_EQ(tsuite_writeJUnit(suite, (dir.path + "/no/such/dir.xml").c_str()), -1);
    tsuite_free(suite);
}

TEST(XmlEscape, TokenType) {
    // Only &amp;amp; and &amp;lt; count as already escaped, so the ampersand of &amp;gt; is
    // escaped again. Of the control characters, tab, line feed and carriage return stay and the
    // others go. Malformed UTF-8 is dropped: stray bytes, a cut-off sequence, an overlong form and
    // an encoded surrogate. The literal is split after \x07 because the hex escape would otherwise
    // swallow the e that follows.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"a<b", "a&lt;b"},
        {"a&b", "a&amp;b"},
        {"&amp; and &lt; are already escaped", "&amp; and &lt; are already escaped"},
        {"&gt;", "&amp;gt;"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"a>b 'q'", "a>b 'q'"},
        {"tab\tline\ncr\r", "tab\tline\ncr\r"},
        {"bell\x07" "esc\x1b" "x", "bellescx"},
        {"bad \xff\xfe utf-8 \xc3", "bad  utf-8 "},
        {"overlong \xc0\xaf surrogate \xed\xa0\x80 end", "overlong  surrogate  end"},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
    };
    for (const Case& c : cases) EXPECT_STREQ(makeTokenType(c.in), c.out) << c.in;
    // A "]]>" would end the CDATA section early, so it is divided between two sections: "]]"
    // closes the first and ">" opens the next. The "]]" before c has no ">" after it and stays
    // whole.
    EXPECT_STREQ(tsuite_cdataText("a]]>b]]c]]>"), "a]]]]><![CDATA[>b]]c]]]]><![CDATA[>");
    EXPECT_STREQ(tsuite_cdataText("nul\x01" "ok"), "nulok");
}

TEST(OsdTimer, ClocksAndMissingReadings) {
    // The wall clock readings decide which clock is used. Here they run from 10.999 s to 11.004 s,
    // which is 5 ms, so the calendar readings, 89 seconds apart, must not show in the result.
    OsdTimer t{};
    t.started = t.stopped = 1;
    t.startSeconds = 10, t.startMicros = 999000;
    t.stopSeconds = 11, t.stopMicros = 4000;  // 5 ms by the wall clock
    t.startCalendar = {10, 0};
    t.stopCalendar = {99, 0};  // ignored at a millisecond or more
    EXPECT_DOUBLE_EQ(static_cast<double>(osd_timer_elapsed(&t)), 0.005);
    // The wall clock now shows 400 microseconds, so the finer calendar readings are used. Their
    // difference borrows across a second: 1 s + 250 ns - 0.999 s. That it exceeds a millisecond
    // itself does not matter.
    t.stopSeconds = 10, t.stopMicros = 999400;  // below a millisecond
    t.startCalendar = {10, 999000000};
    t.stopCalendar = {11, 250};  // 1,000,250 ns
    EXPECT_NEAR(static_cast<double>(osd_timer_elapsed(&t)), 0.00100025, 1e-12);
    // With the stop reading missing there is no interval, and the result is 0 even though the old
    // values are still in the fields.
    t.stopped = 0;
    EXPECT_EQ(osd_timer_elapsed(&t), 0);
    EXPECT_EQ(osd_timer_elapsed(nullptr), 0);
    EXPECT_STREQ(osd_timer_elapsedString(nullptr), "0.00");
    OsdTimer* never = osd_timer_new();
    // Stopping a timer that was never started must leave it untouched; otherwise it would hold a
    // stop reading with no start.
    osd_timer_stop(never);
    EXPECT_EQ(never->stopped, 0);
    EXPECT_EQ(never->stopSeconds, 0);
    osd_timer_start(never);
    osd_timer_stop(never);
    // Nothing happens between start and stop, so an elapsed time of exactly 0 is acceptable.
    EXPECT_GE(osd_timer_elapsed(never), 0);
    std::free(never);
}

// ---- the selection ----------------------------------------------------------

std::string selection(const char* list) {
    // Starts from a clean state, so the result depends on this list alone and not on an earlier
    // selection. The names are then joined in the order of the selected rows.
    selftest_reset();
    Vector* rows = selftest_select(list);
    std::string names;
    for (uint32_t i = 0; i < vec_size(rows); ++i) {
        if (i) names += ",";
        names += static_cast<const SelfTestOption*>(vec_elementAt(rows, i))->name;
    }
    return names;
}

TEST(SelfTestSelection, Lists) {
    // Compared with "all", the default lacks batchverbose, xmlreport and integrity_detailedsha.
    const std::string dflt =
        "verbose,txtreport,docs_readme,docs_userguide,integrity_manifest,integrity_sha,integrity_extra,"
        "build_devicesupport,build_assembleZOR,build_C90ZOR,build_C99ZOR,build_MACROX,build_lib,build_VEXA";
    const std::string allButBuild =
        "verbose,batchverbose,xmlreport,txtreport,docs_readme,docs_userguide,integrity_manifest,integrity_sha,"
        "integrity_detailedsha,integrity_extra";
    // Words act from left to right: "verbose,none,docs" loses only what came before none, and
    // "-nosuch,docs,-DOCS" adds docs and then removes it. Special words are compared exactly, row
    // names without case, so "ALL" misses the special word and selects the row called all.
    // "-build" removes the build rows because build is a group, while "-build_" matches no row
    // name.
    struct Case {
        const char* list;
        std::string rows;
        const char* why;
    } cases[] = {
        {nullptr, dflt, "no list: the default rows"},
        {"", dflt, "an empty list too"},
        {"default", dflt, "the word default"},
        {"all", allButBuild + ",build_devicesupport,build_assembleZOR,build_C90ZOR,build_C99ZOR,build_MACROX,"
                              "build_lib,build_VEXA",
         "every row with a function that is not a group"},
        {"all,-build", allButBuild, "removing a group removes the rows it prefixes"},
        {"default,-integrity", "verbose,txtreport,docs_readme,docs_userguide,build_devicesupport,build_assembleZOR,"
                               "build_C90ZOR,build_C99ZOR,build_MACROX,build_lib,build_VEXA",
         "the integrity rows go"},
        {"all,-verbose", "batchverbose,xmlreport,txtreport,docs_readme,docs_userguide,integrity_manifest,"
                         "integrity_sha,integrity_detailedsha,integrity_extra,build_devicesupport,build_assembleZOR,"
                         "build_C90ZOR,build_C99ZOR,build_MACROX,build_lib,build_VEXA",
         "a row that is no group removes only itself"},
        {"all,-build_", allButBuild + ",build_devicesupport,build_assembleZOR,build_C90ZOR,build_C99ZOR,build_MACROX,"
                                      "build_lib,build_VEXA",
         "a prefix alone names no row"},
        {"+DOCS", "docs", "a leading + is dropped and case is ignored"},
        {"Docs_Readme", "docs_readme", "case is ignored"},
        {"docs,Docs,+docs", "docs", "no row twice"},
        {"docs,docs_readme", "docs,docs_readme", "a group and its member are both kept"},
        {"verbose,none,docs", "docs", "none drops earlier rows"},
        {"ALL", "all", "the exact words are compared with their case"},
        {"HELP", "help", "and HELP is only its row"},
        {",,,", "", "commas only"},
        {"nosuch,,xmlreport", "xmlreport", "an unknown word is ignored"},
        {"-nosuch,docs,-DOCS", "", "removal ignores case too"},
    };
    for (const Case& c : cases) EXPECT_EQ(selection(c.list), c.rows) << (c.list ? c.list : "(null)") << ": " << c.why;
    selftest_reset();
}

TEST(SelfTestSelection, HelpEndsTheProgram) {
    // The exit happens in a child process, so the test program survives. Status 0 is expected
    // wherever help stands in the list, and the empty pattern accepts whatever is printed to
    // stderr.
    EXPECT_EXIT(selection("help,verbose"), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(selection("docs,help"), ::testing::ExitedWithCode(0), "");
}

TEST(SelfTestSelection, TableShape) {
    const SelfTestOption* rows = selftest_options();
    int n = 0, groups = 0;
    // The table ends at a null name, not at an empty one: the row at index 21 has the name "" and
    // must not stop the walk. The terminator is not counted in the 25. Inserting a row changes
    // that count and, if placed earlier, the index checked below.
    for (const SelfTestOption* r = rows; r->name; ++r, ++n) groups += r->group;
    EXPECT_EQ(n, 25);
    EXPECT_EQ(groups, 3);
    EXPECT_STREQ(rows[21].name, "");
    EXPECT_EQ(rows[21].tests, nullptr);
}

TEST(SelfTestSelection, AnEmptySelectionPassesAndWritesNoReport) {
    TempDir dir;
    // Given a null buffer, getcwd allocates the result, which is why it is freed below.
    char* previous = getcwd(nullptr, 0);
    // The report has a relative name, so the test moves to an empty directory where its absence
    // can be checked. It must move back before dir is destroyed, or later tests would run in a
    // deleted directory.
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    selftest_reset();
    // This list asks for a report but selects no test. The result is still 0, unlike the -1 that
    // tsuite_run gives for an empty suite.
    EXPECT_EQ(selftest("none,xmlreport"), 0);
    EXPECT_NE(access("test_report.xml", F_OK), 0);
    EXPECT_EQ(chdir(previous), 0);
    free(previous);
    selftest_reset();
}

TEST(SelfTestEntries, ExpectedEntriesAndFindFileLike) {
    // Two kinds of match are covered. Names such as bin must be exact, so "Bin" and "zorx" fail,
    // while Rollback.log and my_UNINSTALLER are accepted despite their capitals and, for the
    // latter, its prefix.
    for (const char* ok : {"bin", "zor", "zor-as", "vexa", "dfp", "docs", "etc", "manifest", "uninstall-data",
                           "Rollback.log", "my_UNINSTALLER"})
        EXPECT_TRUE(selftest_expectedEntry(ok)) << ok;
    for (const char* bad : {"Bin", "manifest.old", "junk.txt", "zorx", "roll_back"})
        EXPECT_FALSE(selftest_expectedEntry(bad)) << bad;
    TempDir dir;
    dir.file("QVT_ReadMe.TXT");
    // The directory must exist before the next line can create a file in it.
    mkdir((dir.path + "/sub").c_str(), 0755);
    dir.file("sub/user_guide.pdf");
    EXPECT_TRUE(findFileLike("readme", dir.path.c_str()));
    EXPECT_TRUE(findFileLike("README", dir.path.c_str()));
    EXPECT_FALSE(findFileLike("user_guide", dir.path.c_str())) << "subdirectories are not searched";
    // A directory that is missing, or null, simply contains no match.
    EXPECT_FALSE(findFileLike("readme", (dir.path + "/none").c_str()));
    EXPECT_FALSE(findFileLike("readme", nullptr));
}

// ---- the build checks ---------------------------------------------------------

TestCase* buildTest(BuildTestSpec* spec) { return tsuite_newtest("build", "t", nullptr, spec); }

TEST(BuildChecks, MacroDump) {
    TempDir dir;
    const std::string inc = dir.path;
    // A dump that passes: it defines __QVT__, and both listed directories exist. Each failing case
    // below breaks one of these conditions.
    const std::string good = "#define __QV 1\n#define __QVT__ 1\n#include <...> search starts here:\n " + inc +
                             "\n /tmp\nEnd of search list.\n";
    // The cases also fix how the text is read. __QV does not stand in for __QVT__, and lines may
    // end in CR LF. A path may be indented by spaces, a tab or nothing. In the last case neither
    // the blank line nor the lack of an end line hides the path that follows.
    struct Case {
        std::string text;
        const char* message;   // null: passes
        std::string output;    // the start of the failure's output
    } cases[] = {
        {good, nullptr, ""},
        {"#define __QV 1\r\n#include <...> search starts here:\r\n\t" + inc + "\r\n", "failed predefined macros for 16w724",
         "__QVT__ not defined\n#define __QV 1"},
        {"#define __QVT__ 1\n", "failed include search path for 16w724", "no include search path found\n#define __QVT__"},
        {"#define __QVT__ 1\n#include <...> search starts here:\n  " + inc + "/missing\nEnd of search list.\n " + inc +
             "/after-end\n",
         "failed include search path for 16w724", "include search path does not exists: " + inc + "/missing"},
        {"#define __QVT__ 1\n#include <...> search starts here:\n" + inc + "\n\n   /no/such/place", 
         "failed include search path for 16w724", "include search path does not exists: /no/such/place"},
    };
    // The tests keep a pointer to this spec as their argument, so it has to outlive them. Its
    // device name appears in the failure messages.
    BuildTestSpec spec{DEVICE_ZOR, "16w724", STBUILD_C99, STBUILD_APPEND, nullptr, check_macrox};
    const std::string base = dir.path + "/out";
    for (const Case& c : cases) {
        // A recorded failure stays with its test, so every case gets a new one.
        TestCase* t = buildTest(&spec);
        check_macrox(t, base.c_str(), c.text.c_str());
        if (!c.message) {
            EXPECT_EQ(t->failureType, nullptr) << c.text << t->failureOutput;
        } else if (t->failureType) {
            EXPECT_STREQ(t->failureType, "build test");
            EXPECT_STREQ(t->failureMessage, c.message) << c.text;
            // Only the start is compared, because the dump itself may follow the reason.
            EXPECT_EQ(std::string(t->failureOutput).rfind(c.output, 0), 0u) << t->failureOutput;
        } else {
            ADD_FAILURE() << "passed: " << c.text;
        }
        tsuite_freeTest(t);
    }
    // The dump may be in the output file and its ".i" form instead.
    dir.file("out", "#define __QV 1\n#define __QVT__ 1\n");
    dir.file("out.i", "#include <...> search starts here:\n" + inc + "\nEnd of search list.\n");
    TestCase* t = buildTest(&spec);
    check_macrox(t, base.c_str(), "");
    EXPECT_EQ(t->failureType, nullptr);
    tsuite_freeTest(t);
}

TEST(BuildChecks, LibraryCheckWithoutPcodeLeavesTheTestAlone) {
    TempDir dir;
    BuildTestSpec spec{DEVICE_ZOR, "16w724", STBUILD_C99, STBUILD_APPEND, nullptr, check_lib};
    TestCase* t = buildTest(&spec);
    // No output file exists, so there is no library to examine. The checker returns 0 and records
    // no failure.
    EXPECT_EQ(check_lib(t, (dir.path + "/out").c_str(), "compiled"), 0);
    EXPECT_EQ(t->failureType, nullptr);
    tsuite_freeTest(t);
}

TEST(BuildChecks, SkippedChipsAndHelpers) {
    // The match ignores case but needs the complete pattern: "vx8d1" is one digit short and is not
    // skipped.
    for (const char* s : {"vx8d16", "VX8D16", "vx8e08", "Vx4F08"}) EXPECT_TRUE(skipChip(s)) << s;
    for (const char* s : {"vexa8a16", "vx8d1", "16w724", ""}) EXPECT_FALSE(skipChip(s)) << s;
    EXPECT_FALSE(skipChip(nullptr));
    // Build tests pick devices by index, so the order matters: 0 to 2 are Zor, 3 is Zor 18 and 4
    // is Vexa. The Vexa sample must also be a chip that is not skipped.
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(option_DeviceType(stbuild_sampleDevice(i)), DEVICE_ZOR) << i;
    EXPECT_EQ(option_DeviceType(stbuild_sampleDevice(3)), DEVICE_ZOR18);
    EXPECT_EQ(option_DeviceType(stbuild_sampleDevice(4)), DEVICE_VEXA);
    EXPECT_FALSE(skipChip(stbuild_sampleDevice(4)));

    // The null pointer, cast to the type of the other arguments, ends the list. vecString puts a
    // space after every word, the last included, and adds no quotes, so "c d" can no longer be
    // told from two words.
    Vector* command = vecCommand("a", "-b", "c d", static_cast<char*>(nullptr));
    EXPECT_STREQ(vecString(command), "a -b c d ");
    vec_destroy(command);
    TempDir dir;
    // The 13 is the exact length of the text, without its terminating null. The new file gets a
    // generated name that begins with qv and ends with the given suffix.
    const char* path = data_to_file(dir.path.c_str(), ".c", "one\ntwo\n\nfour", 13);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path).rfind(dir.path + "/qv", 0), 0u) << path;
    EXPECT_EQ(std::string(path).substr(std::string(path).size() - 2), ".c");
    EXPECT_STREQ(fileString(path, false), "one\ntwo\n\nfour");
    // Numbering starts at 1 and includes the empty third line. The last line has no newline, and
    // none is added.
    EXPECT_STREQ(fileString(path, true), "1: one\n2: two\n3: \n4: four");
    EXPECT_EQ(fileString((dir.path + "/none").c_str(), true), nullptr);
    EXPECT_EQ(data_to_file((dir.path + "/none").c_str(), ".c", "x", 1), nullptr);
    EXPECT_EQ(data_to_file(nullptr, ".c", "x", 1), nullptr);
}

TEST(BuildChecks, TestListsCarryTheirSpecs) {
    Vector* macros = stBuildMACROX_tests();
    // The size is asserted, not just expected, because the loop and the lookups below index the
    // list directly.
    ASSERT_EQ(vec_size(macros), 7u);
    for (uint32_t i = 0; i < 7; ++i) {
        auto* t = static_cast<TestCase*>(vec_elementAt(macros, i));
        auto* spec = static_cast<BuildTestSpec*>(t->argument);
        // The kind must agree with the compile function: the first six tests go to the Zor compile
        // function and the last to the Vexa one.
        EXPECT_EQ(spec->kind, i < 6 ? DEVICE_ZOR : DEVICE_VEXA) << i;
        EXPECT_EQ(spec->checker, check_macrox);
        EXPECT_STREQ(vecString(spec->vector), "-dM -Wp,-v -E ");
        EXPECT_EQ(t->function, i < 6 ? ANYZORcompile : VEXAcompile);
    }
    EXPECT_STREQ(static_cast<TestCase*>(vec_elementAt(macros, 3))->name, "Check macros & C90 search paths for 16w18320");
    EXPECT_EQ(static_cast<BuildTestSpec*>(static_cast<TestCase*>(vec_elementAt(macros, 3))->argument)->standard,
              STBUILD_C90);
    Vector* libs = stBuildLib_tests();
    ASSERT_EQ(vec_size(libs), 4u);
    auto* last = static_cast<TestCase*>(vec_elementAt(libs, 3));
    EXPECT_STREQ(last->name, "Ensure objects can be added to/removed from libraries for 18w2410");
    // The kind is DEVICE_ZOR although the test names an 18w device: in a spec it tells the Zor
    // family from Vexa and is not the finer result of option_DeviceType, which is DEVICE_ZOR18 for
    // sample 3.
    EXPECT_EQ(static_cast<BuildTestSpec*>(last->argument)->kind, DEVICE_ZOR);
    EXPECT_STREQ(vecString(static_cast<BuildTestSpec*>(last->argument)->vector), "-c ");
    // The lists are freed last because last and the specs read above point into them.
    stbuild_freeTests(macros);
    stbuild_freeTests(libs);
}

}  // namespace
