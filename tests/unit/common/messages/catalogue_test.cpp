// Catalogue loading: a message file given later replaces texts only, and
// only texts that take the same arguments; an installed catalogue decides
// kinds; malformed lines are reported and skipped; the embedded copy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "alert.h"
#include "isolate.h"

namespace {

TEST(Conversions, SameArgumentsTable) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"plain", "other words", true},
        {"%s and %d", "%s und %d", true},
        {"%s and %d", "%-20s and %5d", true},       // flags and widths take no argument
        {"%s and %d", "%.3s and %i", true},
        {"%u", "%x", true},                         // same argument class
        {"100%% %m", "no conversions", true},       // %% and %m take no argument
        {"%s and %d", "%d and %s", false},          // order matters
        {"%s and %d", "%s and %d and %s", false},   // extra
        {"%s and %d", "%s", false},                 // missing
        {"%d", "%ld", false},                       // length modifier
        {"%d", "%*d", false},                       // star width takes an argument
        {"%d", "%n", false},
        {"%d %n", "%d %n", false},                  // %n never matches, not even itself
        {"%s", "%1$s", false},                      // positional arguments
        {"%s", "%s%", false},                       // lone '%' at the end
        {"%s", "%y", false},
        {"done", "100% sure", false},               // "% s" is a conversion
        {"%f", "%d", false},
        {"%c", "%d", false},
        {"%p", "%s", false},
    };
    for (const Case& c : cases) EXPECT_EQ(alert_sameConversions(c.a, c.b), c.same) << c.a << " | " << c.b;
}

TEST(MessageFile, ReplacesTextsOnlyAndKeepsKinds) {
    std::string edf = write_temp("partial.txt",
                                 "100\tF\treplaced error\n"   // kind stays error
                                 "200\tE\treplaced warning\n" // kind stays warning
                                 "5000\tE\tnot in the built-in list\n");
    ChildRun run = isolated([&] {
        alert_printf("load=%d", alert_loadMessageFile(edf.c_str()));
        alert_printf("again=%d", alert_loadMessageFile(edf.c_str()));
        alert_printf("name=%d", alert_messageFileName() == std::string(edf));
        alert_raise(100);
        alert_raise(101, "a", 1);  // not in the file: built-in text
        alert_raise(200);
        alert_raise(5000);        // numbers only the file holds are dropped
        alert_printf("errors=%u warnings=%u", alert_errorCount(), alert_warningCount());
    });
    EXPECT_EQ(run.out,
              "load=1\nagain=1\nname=1\n(100) replaced error\n(101) error with a and 1\n"
              "(200) replaced warning (warning)\n"
              "(5000) An error, warning or message was generated, but no description is available\n"
              "errors=3 warnings=1\n");
    EXPECT_EQ(run.status, 0);
}

TEST(MessageFile, MissingOrNullLeavesTheCatalogue) {
    ChildRun run = isolated([] {
        alert_printf("%d %d", alert_loadMessageFile(nullptr), alert_loadMessageFile("/nonexistent/x_msgs.txt"));
        alert_raise(100);
    });
    EXPECT_EQ(run.out, "0 0\n(100) plain error\n");
}

// A hostile message file: texts whose conversions differ from the built-in
// text's never become formats; over-long lines cannot smuggle a conversion
// into a later "line"; malformed lines are reported and skipped.
TEST(MessageFile, HostileFileNeverChangesWhatArgumentsAreRead) {
    std::string longText(249, 'x');
    std::string edf = write_temp(
        "hostile.txt",
        "101\tE\terror with %d and %s\n"            // swapped
        "203\t1\twarning with %s%s%s%s\n"           // extra conversions
        "141\tF\t%n%n%n\n"                          // writes memory
        "300\tM\t%s%s%s\n"                          // conversions where none are
        "301\tM\tmessage %1$u\n"                    // positional
        "917\tE\targument 100% sure\n"              // "% s" conversion
        "100\tE\t" + longText + "917\tE\t%n%s\n"    // 255-character piece, then a piece that looks like a line
        "202\t3\tnow with %d\n"
        "204\t-9\tquiet %s warning, with %5.2s too\n");
    ChildRun run = isolated([&] {
        alert_setWarningLevel(-9);
        alert_loadMessageFile(edf.c_str());
        alert_raise(101, "a", 1);
        alert_raise(203, "w");
        alert_raise(300);
        alert_raise(301, 7u);
        alert_raise(917);
        alert_raise(100);
        alert_raise(202);
        alert_raise(204);
        errno = 0;
        alert_raise(141, "input", "f");
    });
    EXPECT_EQ(run.out,
              "(101) error with a and 1\n(203) warning with w (warning)\nplain message\nmessage with 7\n"
              "(917) argument too long\n(100) " + longText + "\n(202) warning level three (warning)\n"
              "(204) quiet warning (warning)\n(141) can't open input file \"f\": \n[cleanup 1]\n");
}

TEST(MessageFile, MatchingConversionsAreTaken) {
    std::string edf = write_temp("matching.txt",
                                 "101\tE\tFehler mit %-4s und %03d\n"
                                 "141\tF\tkann %s-Datei \"%s\" nicht oeffnen\n");
    ChildRun run = isolated([&] {
        alert_loadMessageFile(edf.c_str());
        alert_raise(101, "a", 7);
        alert_raise(141, "Eingabe", "f");
    });
    EXPECT_EQ(run.out, "(101) Fehler mit a    und 007\n(141) kann Eingabe-Datei \"f\" nicht oeffnen\n[cleanup 1]\n");
}

TEST(MessageFile, MalformedLinesAreReportedAndSkipped) {
    std::string edf = write_temp("malformed.txt",
                                 "abc\tE\tnot a number\n"
                                 "12\n"
                                 "13\tE\n"
                                 "10001\tE\ttoo big\n"
                                 "-5\tE\tnegative\n"
                                 "\n"
                                 "# a comment\n"
                                 "100\tX\tunknown type\n"
                                 "302\tM\tfine\n");
    ChildRun run = isolated([&] {
        alert_init();
        alert_loadMessageFile(edf.c_str());
        alert_raise(100);  // the text changes, the kind does not
        alert_raise(302);
    });
    std::string m = "Malformed error information on line ";
    std::string f = ", in file " + edf + "\n\n";
    EXPECT_EQ(run.out, m + "1" + f + m + "2" + f + m + "3" + f + m + "4" + f + m + "5" + f + m + "6" + f + m +
                           "8" + f + "(100) unknown type\nfine\n");
}

// An installed catalogue (here: found in the current directory) decides
// kinds and levels, but a fatal message stays fatal and texts still need
// the built-in conversions.
TEST(InstalledCatalogue, DecidesKindsButFatalStaysFatal) {
    std::string dir = write_temp("dir-marker", "");
    dir = dir.substr(0, dir.rfind('/'));
    write_temp("en_msgs.txt",
               "100\t2\tnow a warning of level 2\n"
               "200\tE\tnow an error\n"
               "202\tQ\tmalformed type\n"
               "296\t0\tout of memory, as a warning\n"
               "101\tE\t%n\n");
    ChildRun run = isolated([&] {
        if (::chdir(dir.c_str()) != 0) return;
        alert_setWarningLevel(5);
        alert_raise(100);  // level 2 < 5: dropped
        alert_setWarningLevel(0);
        alert_raise(100);
        alert_raise(200);
        alert_raise(202);  // kind 0: warning form, not counted, not filtered
        alert_raise(101, "a", 1);
        alert_printf("errors=%u warnings=%u file=%s", alert_errorCount(), alert_warningCount(),
                     alert_messageFileName());
        alert_raise(296);
    });
    EXPECT_EQ(run.out,
              "Malformed error information on line 3, in file en_msgs.txt\n\n"
              "(100) now a warning of level 2 (warning)\n(200) now an error\n(202) malformed type (warning)\n"
              "(101) error with a and 1\nerrors=2 warnings=1 file=en_msgs.txt\n(296) out of memory, as a warning\n[cleanup 1]\n");
    EXPECT_EQ(run.status, 1);
}

TEST(EmbeddedCopy, WrittenOnceAndRewrittenWhenRemoved) {
    ChildRun run = isolated([] {
        const char* a = alert_writeEmbeddedTable();
        const char* b = alert_writeEmbeddedTable();
        std::string same = (a && b && std::string(a) == b) ? "same" : "differs";
        std::string text = a ? read_file(a) : "";
        std::string fixture = read_file(QV_TEST_CATALOGUE);
        ::unlink(a);
        const char* c = alert_writeEmbeddedTable();
        alert_printf("%s %d %d %d", same.c_str(), text == fixture, c && std::string(c) == a,
                     c && read_file(c) == fixture);
        alert_printf("/tmp/qv=%d", std::string(a).rfind("/tmp/qv", 0) == 0);
    });
    EXPECT_EQ(run.out, "same 1 1 1\n/tmp/qv=1\n");
}

TEST(Catalogue, DefaultIsTheEmbeddedCopyHere) {
    ChildRun run = isolated([] {
        alert_init();
        alert_printf("count=%zu last1521=%d last1522=%d", alert_tableCount(nullptr), alert_lastMsgAtLeast(1521),
                     alert_lastMsgAtLeast(1522));
        alert_printf("loaded-is-embedded=%d", std::string(alert_messageFileName()) == alert_writeEmbeddedTable());
    });
    EXPECT_EQ(run.out, "count=18 last1521=1 last1522=0\nloaded-is-embedded=1\n");
}

}  // namespace
