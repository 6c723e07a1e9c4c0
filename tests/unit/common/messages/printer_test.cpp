// Line printer: every code of the line formats, the plain form with and
// without a location, %m in templates, the cuts of over-long texts and
// lines, and the source-line form with its caret.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alert.h"
#include "isolate.h"
#include "qvdebug.h"

namespace {

uint32_t g_line = 12;
const char* g_start = "int x = y;";
const char* g_pos = g_start + 4;

void no_env_formats() {
    ::unsetenv("OBC_ERR_FORMAT");
    ::unsetenv("OBC_WARN_FORMAT");
    ::unsetenv("OBC_MSG_FORMAT");
}

// One error, warning and message raised with formats in force.
std::string formatted(const char* err, const char* warn, const char* msg, bool noLine = false,
                      bool location = true) {
    return isolated([=] {
               no_env_formats();
               alert_setFormats(err, warn, msg);
               alert_setUseFormats(1);
               if (location) alert_setLocation("main.c", &g_line, &g_start, &g_pos);
               if (noLine) {
                   alert_raiseNoLine(101, "x", 5);
               } else {
                   alert_raise(101, "x", 5);
                   alert_raise(203, "w");
                   alert_raise(301, 3u);
               }
           }).out;
}

struct CodeCase {
    const char* format;
    const char* expected;  // the error line
};

TEST(PrinterFormats, EveryCode) {
    const CodeCase cases[] = {
        {"%a", "msgtest"},
        {"%c", "4"},
        {"%f", "main.c"},
        {"%l", "12"},
        {"%n", "101"},
        {"%s", "error with x and 5"},
        {"[%%]", "[%]"},
        {"%q%-", "q-"},
        {"ab%", "ab"},
        {"%f:%l:%c: %s (%n)", "main.c:12:4: error with x and 5 (101)"},
    };
    for (const CodeCase& c : cases) {
        std::string out = formatted(c.format, "W", "M");
        EXPECT_EQ(out, std::string(c.expected) + "\nW\nM\n") << c.format;
    }
}

TEST(PrinterFormats, FormSelectedByKind) {
    EXPECT_EQ(formatted("E %n %s", "W %n %s", "M %n %s"),
              "E 101 error with x and 5\nW 203 warning with w\nM 301 message with 3\n");
    // fatal messages take the error format
    ChildRun fatal = isolated([] {
        no_env_formats();
        alert_setFormats("%a:%n", nullptr, nullptr);
        alert_setUseFormats(1);
        alert_raise(141, "input", "x");
    });
    EXPECT_EQ(fatal.out, "msgtest:141\n[cleanup 1]\n");
}

TEST(PrinterFormats, BuiltInDefaults) {
    EXPECT_EQ(formatted(nullptr, nullptr, nullptr),
              "main.c: 12: (101) error with x and 5 (error)\n"
              "main.c: 12: (203) warning with w (warning)\n"
              "main.c: 12: message with 3\n");
}

TEST(PrinterFormats, NotLineSpecific) {
    EXPECT_EQ(formatted("%f|%l|%c|%s", "", "", true), "Non line specific message||4|error with x and 5\n");
}

TEST(PrinterFormats, NoLocationRegistered) {
    EXPECT_EQ(formatted("[%f|%l|%c]", "", "", false, false), "[||]\n\n\n");
}

// The place fields a format begins with show only what the report has.
struct PlaceCase {
    const char* why;
    const char* file;      // registered file, or null
    bool line;             // a line is registered
    bool column;           // a position in the line is registered
    bool noLine;           // raised as not line specific
    const char* program;   // the command a front end named, or null
    const char* expected;  // the warning line under "%f:%l:%c: warning: (%n) %s"
};

TEST(PrinterFormats, PlaceFieldsShowWhatTheReportHas) {
    const PlaceCase cases[] = {
        {"every field", "main.c", true, true, false, "qvt-cc", "main.c:12:4: warning: (203) warning with w"},
        {"no column", "main.c", true, false, false, nullptr, "main.c:12: warning: (203) warning with w"},
        {"a file alone", "main.c", false, false, false, nullptr, "main.c: warning: (203) warning with w"},
        {"no place", nullptr, false, false, false, nullptr, "warning: (203) warning with w"},
        {"no place, a front end's command", nullptr, false, false, false, "qvt-cc",
         "qvt-cc: warning: (203) warning with w"},
        {"not line specific", "main.c", true, true, true, "zor-as", "zor-as: warning: (203) warning with w"},
    };
    for (const PlaceCase& c : cases) {
        ChildRun run = isolated([&c] {
            no_env_formats();
            if (c.program) ::setenv(ALERT_PROGRAM_VARIABLE, c.program, 1);
            else ::unsetenv(ALERT_PROGRAM_VARIABLE);
            alert_setFormats("%f:%l:%c: error: (%n) %s", "%f:%l:%c: warning: (%n) %s", "%f:%l: %s");
            alert_setUseFormats(1);
            alert_setLocation(c.file, c.line ? &g_line : nullptr, c.column ? &g_start : nullptr,
                              c.column ? &g_pos : nullptr);
            if (c.noLine) alert_raiseNoLine(203, "w");
            else alert_raise(203, "w");
        });
        EXPECT_EQ(run.out, std::string(c.expected) + "\n") << c.why;
    }
    // fields later in a format are not place fields: they print as they are
    EXPECT_EQ(formatted("[%f|%l] %s", "", "", true), "[Non line specific message|] error with x and 5\n");
    EXPECT_EQ(formatted("%n %f:%l: %s", "", "", false, false), "101 :: error with x and 5\n\n\n");
}

TEST(PrinterFormats, EnvironmentOverridesProgramDefault) {
    ChildRun run = isolated([] {
        no_env_formats();
        ::setenv("OBC_ERR_FORMAT", "env %n", 1);
        alert_setFormats("program %n", "program-w %n", nullptr);
        alert_setUseFormats(1);
        alert_raise(100);
        alert_raise(200);
        alert_raise(300);
        ::setenv("OBC_WARN_FORMAT", "env-w %n", 1);
        alert_raise(200);  // read again only by alert_setFormats
        alert_setFormats(nullptr, nullptr, nullptr);
        alert_raise(200);
    });
    EXPECT_EQ(run.out, "env 100\nprogram-w 200\nplain message\nprogram-w 200\nenv-w 200\n");
}

TEST(PrinterFormats, SixtyFourBitLineNumber) {
    ChildRun run = isolated([] {
        no_env_formats();
        static int64_t line = 5000000000LL;
        alert_setLocation("big.as", &line, nullptr, nullptr);
        alert_raise(100);
        alert_setFormats("%l", nullptr, nullptr);
        alert_setUseFormats(1);
        alert_raise(100);
    });
    EXPECT_EQ(run.out, "big.as: 5000000000: (100) plain error\n5000000000\n");
}

TEST(PrinterPlain, Forms) {
    ChildRun run = isolated([] {
        alert_raise(100);
        alert_raise(200);
        alert_raise(300);
        static uint32_t line = 12;
        alert_setLocation("main.c", &line, nullptr, nullptr);
        alert_raise(100);
        alert_raise(200);
        alert_raise(300);
        alert_raiseNoLine(200);
        alert_setLocation("", &line, nullptr, nullptr);  // an empty name counts as none
        alert_raise(100);
        alert_raiseNoLine(100);
        alert_setLocation("only.c", static_cast<const uint32_t*>(nullptr), nullptr, nullptr);
        alert_raise(300);
    });
    EXPECT_EQ(run.out,
              "(100) plain error\n(200) warning level zero (warning)\nplain message\n"
              "main.c: 12: (100) plain error\nmain.c: 12: (200) warning level zero (warning)\n"
              "main.c: 12: plain message\nNon line specific message: (200) warning level zero (warning)\n"
              "12: (100) plain error\n(100) plain error\nonly.c: plain message\n");
}

TEST(PrinterTemplate, SystemErrorText) {
    ChildRun run = isolated([] {
        no_env_formats();
        errno = ENOENT;
        alert_typed(141, "E", "can't open %s file \"%s\": %m", "input", "nofile");
        errno = 0;
        alert_typed(141, "E", "can't open %s file \"%s\": %m", "input", "nofile");
        errno = 0;
        alert_typed(141, "E", "100%% %%m");  // an escaped %m stays text
        // In a line format, %m prints the text of the saved number, also for 0.
        alert_setFormats("%m|%s", nullptr, nullptr);
        alert_setUseFormats(1);
        errno = EACCES;
        alert_raise(100);
        errno = 0;
        alert_raise(100);
    });
    EXPECT_EQ(run.out, std::string("(141) can't open input file \"nofile\": ") + std::strerror(ENOENT) +
                           "\n(141) can't open input file \"nofile\": \n(141) 100% %m\n" +
                           std::strerror(EACCES) + "|plain error\n" + std::strerror(0) + "|plain error\n");
}

TEST(PrinterTemplate, SystemErrorTextSurvivesTheFirstLoad) {
    for (bool once : {false, true}) {
        ChildRun run = isolated([once] {
            errno = EISDIR;  // the catalogue is loaded inside this first report
            if (once) alert_raiseOnce(141, "input", "d");
            else alert_raise(141, "input", "d");
        });
        EXPECT_EQ(run.out, std::string("(141) can't open input file \"d\": ") + std::strerror(EISDIR) + "\n[cleanup 1]\n");
    }
}

TEST(PrinterLimits, TextCutAt510) {
    ChildRun run = isolated([] {
        std::string big(600, 'a');
        alert_raise(101, big.c_str(), 1);
        alert_setUseFormats(1);
        alert_setFormats("<%s>", nullptr, nullptr);
        alert_raise(101, big.c_str(), 1);
    });
    std::string plain = "(101) error with " + std::string(510 - 17, 'a');
    std::string fmt = "<error with " + std::string(510 - 11, 'a') + ">";
    EXPECT_EQ(run.out, plain + "\n" + fmt + "\n");
}

TEST(PrinterLimits, LineCutAt8190) {
    ChildRun run = isolated([] {
        std::string big(9000, 'b');
        alert_printf("%s", big.c_str());
        alert_printf("%s", std::string(8190, 'c').c_str());
        alert_printf("%s", std::string(8189, 'd').c_str());
        // a line format that repeats the text grows the line to the cut
        alert_setUseFormats(1);
        std::string fmt;
        for (int i = 0; i < 20; ++i) fmt += "%s";
        alert_setFormats(fmt.c_str(), nullptr, nullptr);
        alert_raise(101, std::string(500, 'e').c_str(), 0);
    });
    std::string expected = std::string(8190, 'b') + "\n" + std::string(8190, 'c') + "\n" +
                           std::string(8189, 'd') + "\n";
    std::string text = "error with " + std::string(499, 'e');
    std::string repeated;
    while (repeated.size() < 8190) repeated += text;
    repeated.resize(8190);
    EXPECT_EQ(run.out, expected + repeated + "\n");
}

TEST(PrinterHooks, OutputHookTakesTheLines) {
    ChildRun run = isolated([] {
        static std::string seen;
        alert_setOutputHook([](const char* line) { seen += "{" + std::string(line) + "}"; });
        alert_raise(100);
        alert_printf("raw %d", 1);
        alert_setOutputHook(nullptr);
        alert_printf("%s", seen.c_str());
        alert_raise(300);
    });
    EXPECT_EQ(run.out, "{(100) plain error\n}{raw 1\n}\nplain message\n");
}

TEST(PrinterHooks, AppendfAddsToTheLineBeingBuilt) {
    ChildRun run = isolated([] {
        alert_setPreHook([] { alert_appendf("[%s] ", "pre"); });
        alert_raise(100);  // the buffer is cleared after the hook
        alert_setPreHook(nullptr);
        alert_appendf("%d", 42);
        alert_printf("fresh");  // a raw line starts a new line
    });
    EXPECT_EQ(run.out, "(100) plain error\nfresh\n");
}

// ---- source-line form ------------------------------------------------------

std::string g_context;
const char* g_text;
const char* g_at;

void source_run(const char* line, std::size_t markedIndex, unsigned number) {
    g_text = line;
    g_at = line + markedIndex + 1;  // the position is just past the marked character
    static uint32_t lineNo = 3;
    alert_setSourceContext([](const char* text, const char* file) {
        alert_printf("context[%s|%s]", text, file ? file : "(none)");
    });
    alert_setLocation("p.c", &lineNo, &g_text, &g_at);
    alert_raise(number);
}

TEST(PrinterSourceLine, CaretUnderTheMarkedCharacter) {
    struct Case {
        const char* line;
        std::size_t marked;
        unsigned number;
        std::string expected;
    };
    const Case cases[] = {
        // tab and three characters before the marked one: column 11
        {"\tabcXdef", 4, 100, "context[\tabcXdef|p.c]\n\t" + std::string(11, ' ') + "^ (100) plain error\n"},
        {"x", 0, 100, "context[x|p.c]\n\t^ (100) plain error\n"},
        {"ab\tc", 3, 200, "context[ab\tc|p.c]\n\t" + std::string(8, ' ') + "^ (200) warning level zero (warning)\n"},
        // the text is shorter than the column: it ends just before the caret
        {"0123456789012345678901234567890123456789", 39, 100,
         "context[0123456789012345678901234567890123456789|p.c]\n\t" + std::string(38 - 17, ' ') +
             "(100) plain error ^\n"},
    };
    for (const Case& c : cases) {
        ChildRun run = isolated([&] { source_run(c.line, c.marked, c.number); });
        EXPECT_EQ(run.out, c.expected) << c.line;
    }
}

// A column beyond what one message line holds: the text is kept, not
// aligned (it was pushed out of the line by the blanks before it).
TEST(PrinterSourceLine, FarColumnKeepsTheText) {
    const std::string line(20010, 'x');
    ChildRun run = isolated([&] {
        source_run(line.c_str(), 20000, 100);
    });
    const std::string tail = "\n\t(100) plain error ^\n";
    ASSERT_GE(run.out.size(), tail.size());
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
}

TEST(PrinterSourceLine, PlainFormWhenThePositionIsOutsideTheLine) {
    ChildRun run = isolated([] {
        source_run("abc", 2, 300);  // messages never take the source-line form
        g_at = g_text;              // at the line start: no character before it
        alert_raise(100);
        g_at = g_text + 4;          // past the end
        alert_raise(100);
        g_at = nullptr;
        alert_raise(100);
        alert_setUseFormats(1);     // formats in force: never the source-line form
        alert_setFormats("%c:%s", nullptr, nullptr);
        g_at = g_text + 1;
        alert_raise(100);
    });
    EXPECT_EQ(run.out, "p.c: 3: plain message\np.c: 3: (100) plain error\np.c: 3: (100) plain error\n"
                       "p.c: 3: (100) plain error\n1:plain error\n");
}

}  // namespace

namespace {

// With the trace's alerts setting, every delivered line is also copied into
// the trace file.
TEST(PrinterTrace, AlertsSettingCopiesLinesIntoTheTrace) {
    std::string dir = write_temp("alerts-marker", "");
    dir = dir.substr(0, dir.rfind('/'));
    ChildRun run = isolated([&] {
        qvdebug_parseOptions(("--qvdebug=alerts,out:" + dir + "/alerts.out").c_str());
        alert_raise(100);
        alert_printf("raw line");
        qvdebug_finish();
    });
    EXPECT_EQ(run.out, "(100) plain error\nraw line\n");
    std::FILE* f = std::fopen((dir + "/alerts.out").c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string trace;
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) trace += buf;
    std::fclose(f);
    EXPECT_NE(trace.find("(100) plain error"), std::string::npos) << trace;
    EXPECT_NE(trace.find("raw line"), std::string::npos) << trace;
}

}  // namespace
