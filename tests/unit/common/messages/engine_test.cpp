// Message engine: kinds, warning levels, overrides, the disable list,
// once-per-location filtering, error counting and the error limit. Every
// case runs in a fresh child process, as each program run has one engine.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "alert.h"
#include "isolate.h"

namespace {

// One row is a whole scenario: body runs in its own child, and both the text it prints and the
// child's exit status must match. The rows use no shared setup, so they can be added, removed or
// reordered freely.
struct EngineCase {
    const char* name;
    // Runs inside the child, so a body can change globals such as g_cleanupReturns without
    // affecting later rows.
    std::function<void()> body;
    const char* expected;
    // 0 when the body returns normally, 1 where a fatal message or the error limit ends the
    // process first.
    int status;
};

// Prints the counters as they stand when it is called, so its place within a body matters.
// alert_printf ends the line itself, which is why the formats carry no line feed while the
// expected texts do. failed is not simply errors > 0: under warn-as-error a lone warning gives
// errors=0 warnings=1 failed=1.
void counts() { alert_printf("errors=%u warnings=%u failed=%d", alert_errorCount(), alert_warningCount(), alert_failed()); }

// The bodies rely on the numbers' default kinds: 100 and 101 are errors, 200 to 203 warnings (200
// at level 0, 201 at -1, 202 at 3), 296 and 4 fatal, 300 to 302 plain messages, and 555 has no
// entry. Changing one of those messages changes the expected text of many rows.
const EngineCase ENGINE_CASES[] = {
    {"error", [] { alert_raise(100); counts(); }, "(100) plain error\nerrors=1 warnings=0 failed=1\n", 0},
    {"error with arguments", [] { alert_raise(101, "x", 5); }, "(101) error with x and 5\n", 0},
    {"warning", [] { alert_raise(200); counts(); },
     "(200) warning level zero (warning)\nerrors=0 warnings=1 failed=0\n", 0},
    {"message has no number", [] { alert_raise(301, 7u); counts(); }, "message with 7\nerrors=0 warnings=0 failed=0\n", 0},
    {"text keeps further leading blanks", [] { alert_raise(302); alert_raise(1521); },
     "  two leading blanks\n(1521)   separated by blanks\n", 0},
    {"unknown number is an error", [] { alert_raise(555); counts(); },
     "(555) An error, warning or message was generated, but no description is available\n"
     "errors=1 warnings=0 failed=1\n", 0},
    {"warning below the level is neither printed nor counted",
     [] { alert_printf("r=%d", alert_raise(201)); counts(); alert_setWarningLevel(-1);
          // At level 0 the warning of level -1 was dropped and returned 0. With the threshold now
          // at -1 its level is no longer below it, so the same call prints, returns 1 and is
          // counted.
          alert_printf("r=%d", alert_raise(201)); counts(); },
     "r=0\nerrors=0 warnings=0 failed=0\n(201) warning level minus one (warning)\nr=1\n"
     "errors=0 warnings=1 failed=0\n", 0},
    {"raised level hides lower warnings only",
     [] { alert_printf("old=%d", alert_setWarningLevel(3)); alert_raise(200); alert_raise(202); alert_raise(300); },
     "old=0\n(202) warning level three (warning)\nplain message\n", 0},
    {"warn-as-error makes warnings a failure",
     [] { alert_setWarnAsError(1); alert_raise(200); counts(); },
     "(200) warning level zero (warning)\nerrors=0 warnings=1 failed=1\n", 0},
    {"fatal ends through cleanup", [] { alert_raise(296); alert_printf("not reached"); },
     "(296) out of memory\n[cleanup 1]\n", 1},
    {"fatal ends even when cleanup returns",
     [] { g_cleanupReturns = true; alert_raise(4); alert_printf("not reached"); },
     "(4) internal error\n[cleanup 1]\n", 1},
    {"default limit: the 21st error stops the program",
     [] { for (int i = 0; i < 25; ++i) alert_raise(100, i); },
     "(100) plain error\n(100) plain error\n(100) plain error\n(100) plain error\n(100) plain error\n"
     "(100) plain error\n(100) plain error\n(100) plain error\n(100) plain error\n(100) plain error\n"
     "(100) plain error\n(100) plain error\n(100) plain error\n(100) plain error\n(100) plain error\n"
     "(100) plain error\n(100) plain error\n(100) plain error\n(100) plain error\n(100) plain error\n"
     "too many errors (21)\n[cleanup 1]\n", 1},
    {"limit 0 stops at the first error",
     [] { alert_printf("old=%u", alert_setErrorLimit(0)); alert_raise(200); alert_raise(100); },
     "old=20\n(200) warning level zero (warning)\ntoo many errors (1)\n[cleanup 1]\n", 1},
    {"warnings never reach the limit",
     [] { alert_setErrorLimit(1); for (int i = 0; i < 3; ++i) alert_raise(200); alert_raise(100); counts(); },
     "(200) warning level zero (warning)\n(200) warning level zero (warning)\n(200) warning level zero (warning)\n"
     "(100) plain error\nerrors=1 warnings=3 failed=1\n", 0},
    {"disable list: a number silences warnings and messages, not errors",
     [] { alert_disableList("200,300,100"); alert_raise(200); alert_raise(300); alert_raise(100); counts(); },
     "(100) plain error\nerrors=1 warnings=0 failed=1\n", 0},
    {"disable list: :off silences errors too, never fatal",
     [] { alert_disableList("100:OFF,296:off"); alert_raise(100); counts(); alert_raise(296); },
     "errors=0 warnings=0 failed=0\n(296) out of memory\n[cleanup 1]\n", 1},
    {"disable list beginning with 0 disables every warning and message, nothing else",
     [] { alert_disableList("0,100:off"); alert_raise(200); alert_raise(202); alert_raise(300); alert_raise(100);
          // The leading 0 makes the rest of the list ineffective: "100:off" leaves no override on
          // 100, so the error still prints and the query gives 0.
          alert_printf("ovr=%d", alert_getOverride(100)); },
     "(100) plain error\novr=0\n", 0},
    {"empty disable list does nothing",
     [] { alert_disableList(""); alert_disableList(nullptr); alert_printf("ovr=%d", alert_getOverride(200)); alert_raise(200); },
     "ovr=0\n(200) warning level zero (warning)\n", 0},
    {"error as warning shows at any level; push and pop restore",
     [] { alert_warningState(0, ALERT_OVR_PUSH); alert_warningState(100, ALERT_OVR_ERROR_AS_WARN);
          // The demoted error passes a threshold of 9 because it takes on the current warning
          // level instead of having a fixed one.
          alert_setWarningLevel(9); alert_raise(100); counts();
          // Pop brings back the overrides but not the counters, so the second line shows errors=1
          // beside the earlier warnings=1.
          alert_warningState(0, ALERT_OVR_POP); alert_raise(100); counts(); },
     "(100) plain error (warning)\nerrors=0 warnings=1 failed=0\n(100) plain error\nerrors=1 warnings=1 failed=1\n", 0},
    {"warning as error counts as an error",
     [] { alert_warningState(200, ALERT_OVR_WARN_AS_ERROR); alert_raise(200); counts(); },
     "(200) warning level zero\nerrors=1 warnings=0 failed=1\n", 0},
    {"suppress keeps fatal messages",
     [] { alert_warningState(100, ALERT_OVR_SUPPRESS); alert_warningState(300, ALERT_OVR_SUPPRESS);
          // 296 has to come last because it ends the process; raised earlier, it would hide
          // whether 100 and 300 were suppressed.
          alert_warningState(296, ALERT_OVR_SUPPRESS); alert_raise(100); alert_raise(300); alert_raise(296); },
     "(296) out of memory\n[cleanup 1]\n", 1},
    {"disable-all then clear",
     [] { alert_warningState(0, ALERT_OVR_DISABLE_ALL); alert_raise(203, "a"); alert_raise(300);
          // Disable-all reaches the warning 203 (override 1) but not the error 100 (override 0).
          alert_printf("ovr=%d,%d", alert_getOverride(203), alert_getOverride(100));
          // The differing arguments "a" and "b" show which of the two raises was printed.
          alert_warningState(0, ALERT_OVR_CLEAR); alert_raise(203, "b"); },
     "ovr=1,0\n(203) warning with b (warning)\n", 0},
    {"pop of the only frame keeps it",
     [] { alert_printf("ovr=%d", alert_getOverride(200)); alert_warningState(200, ALERT_OVR_DISABLE);
          // There was no push, so neither pop has a frame to go back to. The override set just
          // before survives both, 200 stays silent and the query below gives 1.
          alert_warningState(0, ALERT_OVR_POP); alert_warningState(0, ALERT_OVR_POP); alert_raise(200);
          alert_printf("ovr=%d", alert_getOverride(200)); },
     "ovr=0\novr=1\n", 0},
    {"typed: explicit types and levels",
     [] { alert_typed(7, "3", "typed %d", 1); alert_typed(7, "-2", "low"); alert_typed(8, "E", "typed error");
          // A letter with no meaning of its own is reported as a warning. Typed warnings are
          // printed without being counted: 7 and 10 both appear, yet the totals are errors=1
          // warnings=0.
          alert_typed(9, "m", "typed message"); alert_typed(10, "x", "other letter"); counts(); },
     "(7) typed 1 (warning)\n(8) typed error\ntyped message\n(10) other letter (warning)\n"
     "errors=1 warnings=0 failed=1\n", 0},
    {"typed below the level is dropped",
     [] { alert_setWarningLevel(4); alert_printf("r=%d", alert_typed(7, "3", "hidden")); alert_typed(7, "4", "shown"); },
     "r=0\n(7) shown (warning)\n", 0},
    {"typed fatal ends the program", [] { alert_typed(12, "f", "typed fatal %s", "now"); },
     "(12) typed fatal now\n[cleanup 1]\n", 1},
    {"typedf has number 0 and runs the pre-report hook",
     [] { alert_setPreHook([] { alert_printf("hook"); }); alert_typedf("F", "no number"); },
     "hook\n(0) no number\n[cleanup 1]\n", 1},
    {"typed errors count toward the limit",
     [] { alert_setErrorLimit(1); alert_typed(8, "e", "one"); alert_typed(8, "E", "two"); },
     "(8) one\ntoo many errors (2)\n[cleanup 1]\n", 1},
    {"reset: counts, level, limit, overrides, once keys and hooks as in a fresh program",
     [] { alert_setWarningLevel(3); alert_setWarnAsError(1); alert_setErrorLimit(5); alert_disableList("200");
          alert_setPreHook([] { alert_printf("hook"); });
          // 200 is disabled and so triggers no hook. 202 triggers it once, and the once-only 100
          // twice: first to refresh the location for its key, then for the report itself. That
          // gives three hook lines in all.
          alert_raise(200); alert_raise(202); alert_raiseOnce(100); counts();
          alert_reset();
          // Each output shows one piece of state gone: 200 prints again, 100 is no longer
          // remembered as reported, no hook line appears and the counts restart at 1 instead of
          // reaching 2. The setter returns the previous limit, so limit=20 shows that the 5 was
          // replaced by the default.
          alert_raise(200); alert_raiseOnce(100); counts(); alert_printf("limit=%u", alert_setErrorLimit(20)); },
     "hook\n(202) warning level three (warning)\nhook\nhook\n(100) plain error\nerrors=1 warnings=1 failed=1\n"
     "(200) warning level zero (warning)\n(100) plain error\nerrors=1 warnings=1 failed=1\nlimit=20\n", 0},
    {"pre-report hook runs only for printed reports",
     [] { alert_setPreHook([] { alert_printf("hook"); }); alert_raise(201); alert_raise(200); },
     "hook\n(200) warning level zero (warning)\n", 0},
};

class Engine : public ::testing::TestWithParam<EngineCase> {};

TEST_P(Engine, Case) {
    const EngineCase& c = GetParam();
    // Only the child runs the body, so a fatal message ends that child and the expectations below
    // are still checked here.
    ChildRun run = isolated(c.body);
    EXPECT_EQ(run.out, c.expected);
    EXPECT_EQ(run.status, c.status);
}

// Test names must be unique and made of letters, digits and underscores, so other characters
// become '_'. Two rows whose names differ only in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Reports, Engine, ::testing::ValuesIn(ENGINE_CASES),
                         [](const ::testing::TestParamInfo<EngineCase>& info) {
                             std::string n;
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can hold.
                             for (const char* p = info.param.name; *p; ++p) n += std::isalnum((unsigned char)*p) ? *p : '_';
                             return n;
                         });

// Once per location: the key is number, file and line.
TEST(EngineOnce, RepeatsAtOnePositionAreDropped) {
    ChildRun run = isolated([] {
        // The engine is given the address and reads the line number at each report, so the
        // variable has to outlive the call; static storage ensures that.
        static uint32_t line = 5;
        alert_setLocation("a.c", &line, nullptr, nullptr);
        alert_printf("r=%d", alert_raiseOnce(200));
        alert_printf("r=%d", alert_raiseOnce(200));
        alert_raiseOnce(203, "other number");
        // Moves the position through the stored pointer, with no new alert_setLocation call. The
        // key is now 200, a.c, 6, so the warning prints again.
        line = 6;
        alert_raiseOnce(200);
        alert_setLocation("b.c", &line, nullptr, nullptr);
        alert_raiseOnce(200);
        alert_raiseOnceNoLine(200);  // same key: dropped
        alert_raiseOnceNoLine(202);
    });
    EXPECT_EQ(run.out,
              "a.c: 5: (200) warning level zero (warning)\nr=1\nr=0\n"
              "a.c: 5: (203) warning with other number (warning)\n"
              "a.c: 6: (200) warning level zero (warning)\n"
              "b.c: 6: (200) warning level zero (warning)\n"
              "Non line specific message: (202) warning level three (warning)\n");
}

// A key is stored only once its report has really been printed. Otherwise a warning hidden by the
// level or the disable list would stay lost after being enabled again.
TEST(EngineOnce, DroppedFirstReportIsNotRemembered) {
    ChildRun run = isolated([] {
        alert_printf("r=%d", alert_raiseOnce(201));
        alert_setWarningLevel(-1);
        alert_printf("r=%d", alert_raiseOnce(201));
        // The previous call did print, so this one finds the key and returns 0.
        alert_printf("r=%d", alert_raiseOnce(201));
        alert_disableList("203");
        alert_raiseOnce(203, "x");
        // Lifts the disabling of 203; "y" then appears because the dropped "x" left no key behind.
        alert_warningState(203, ALERT_OVR_NONE);
        alert_raiseOnce(203, "y");
    });
    EXPECT_EQ(run.out, "r=0\n(201) warning level minus one (warning)\nr=1\nr=0\n(203) warning with y (warning)\n");
}

TEST(EngineOnce, PreHookRefreshesTheLocationFirst) {
    ChildRun run = isolated([] {
        static uint32_t line = 1;
        alert_setPreHook([] { alert_setLocation("hook.c", &line, nullptr, nullptr); });
        alert_raiseOnce(200);
        alert_raiseOnce(200);
        line = 2;
        alert_raiseOnce(200);
    });
    EXPECT_EQ(run.out, "hook.c: 1: (200) warning level zero (warning)\nhook.c: 2: (200) warning level zero (warning)\n");
}

TEST(EngineLookup, CopyWithOverrideApplied) {
    ChildRun run = isolated([] {
        alert_init();
        alert_warningState(100, ALERT_OVR_ERROR_AS_WARN);
        alert_setWarningLevel(2);
        // The caller owns the returned record and releases it with std::free. The copy already
        // reflects the override: 100 comes back with kind 4, the same as the warning 202 below,
        // and with the current level 2.
        MessageRecord* r = alert_lookup(100);
        alert_printf("%u %u %d %s", r->kind, r->number, r->level, r->text);
        std::free(r);
        // Without an override the record keeps its own level, 3, whatever the threshold is.
        r = alert_lookup(202);
        alert_printf("%u %d", r->kind, r->level);
        std::free(r);
    });
    EXPECT_EQ(run.out, "4 100 2 plain error\n4 3\n");
}

struct LangCase {
    const char* name;
    int id;
};
// Names match as a whole and in any case, by code or by language name: "FR" and "French" both give
// 12, while the partial "Fre" and the trailing character in "EN;" give 255, the result for no
// match.
TEST(Languages, Table) {
    const LangCase cases[] = {
        {"FR", 12}, {"francais", 12}, {"French", 12}, {"de", 7}, {"DEUTSCH", 7}, {"german", 7},
        {"en", 9}, {"english", 9}, {"klingon", 255}, {"", 255}, {"Fre", 255}, {"EN;", 255},
    };
    for (const LangCase& c : cases) EXPECT_EQ(lang_fromName(c.name), c.id) << c.name;
    EXPECT_EQ(lang_fromName(nullptr), 255);
    EXPECT_STREQ(lang_code(7), "de");
    EXPECT_STREQ(lang_code(12), "fr");
    EXPECT_STREQ(lang_code(9), "en");
    // Both the no-match id 255 and an id outside the table, such as 3, fall back to "en", so a
    // failed lookup can be passed straight on.
    EXPECT_STREQ(lang_code(255), "en");
    EXPECT_STREQ(lang_code(3), "en");
    EXPECT_EQ(lang_default(), 9);
}

}  // namespace
