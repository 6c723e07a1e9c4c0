// Configuration-register data: reading (records, owners, CMSG references),
// programming registers and settings with every configuration-programming
// message, the CMSG checks, and "#pragma config" tokens.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "alert.h"
#include "cfgdata.h"
#include "strcache.h"
#include "support.h"

namespace {

std::string small() { return fixture("small.cfgdata"); }

// The name must belong to a register of the loaded file, because the lookup result is dereferenced
// without a null test. An alias works for the lookup, but the line printed carries the name as
// passed in.
void show(const char* what) {
    ConfigRegister* r = cfg_findRegister(what);
    std::printf("%s=0x%lX\n", what, static_cast<unsigned long>(r->cr_value));
}

// Each case starts a fresh database on the small fixture in its own process.
ChildRun on_small(const std::function<void()>& body) {
    // Loading explicitly before the body puts the messages about the fixture's bad CMSG records
    // ahead of anything the body prints. EveryProgrammingMessage depends on that order when it
    // cuts off the first two lines.
    return isolated([&] {
        cfg_free(small().c_str());
        cfg_load();
        body();
    });
}

TEST(CfgRead, RecordsLookupsAndCmsgReferences) {
    std::string f = small();
    ChildRun run = isolated([&] {
        cfg_free(f.c_str());
        std::printf("regs %u\n", cfg_num_regs());
        ConfigRegister* r = cfg_findRegisterAt(0x300001);
        std::printf("at 300001: %s; CONFIG1HALT: %s; SHADOW: %s\n", cfg_register_name(r),
                    cfg_register_name(cfg_findRegister("CONFIG1HALT")),
                    cfg_findRegister("SHADOW") ? "found" : "none");
        // WDTEN is a second name for WDT, so the setting found prints its main name. Its mask is
        // C, whose lowest set bit is bit 2, so shifting 0xC down gives 3. The count of 2 settings
        // on its register covers FOSC and WDT.
        ConfigSetting* wdt = cfg_findSetting("WDTEN");
        std::printf("WDTEN: %s mask %lX values %u shift %lu settings %u\n", cfg_get_setting_name(wdt),
                    static_cast<unsigned long>(wdt->cs_mask), cfg_settingValueCount(wdt),
                    static_cast<unsigned long>(cfg_settingShiftDown(wdt, 0xc)),
                    cfg_registerSettingCount(wdt->cs_register));
        std::printf("cmsgs %u, fosc %s, lower-case: %s\n", vec_size(cfg_messages()),
                    cfg_findSetting("FOSC") ? "found" : "none", cfg_findSetting("fosc") ? "found" : "none");
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "(0) CMSG record (at " + f + ":13) references undefined CVALUE (XX)\n"
              "(0) CMSG record (at " + f + ":14) references undefined CSETTING (NOPE)\n"
              "regs 3\n"
              "at 300001: CONFIG1H; CONFIG1HALT: CONFIG1H; SHADOW: found\n"
              "WDTEN: WDT mask C values 2 shift 3 settings 2\n"
              "cmsgs 1, fosc found, lower-case: none\n");
}

// After a reset the module is a fresh one: no file named, enabled again,
// and the next file read gives its registers as the file sets them.
TEST(CfgRead, ResetForgetsTheDatabaseAndTheSettings) {
    std::string f = small();
    // Shared by both runs so that their closing text can be compared byte for byte. The register
    // count comes first because that query triggers the read, and its "regs " marks where the
    // comparable part begins.
    auto report = [] {
        std::printf("regs %u enabled %d\n", cfg_num_regs(), cfg_isEnabled());
        show("CONFIG1L");
    };
    ChildRun fresh = isolated([&] {
        cfg_free(f.c_str());
        report();
    });
    ChildRun reset = isolated([&] {
        cfg_free(f.c_str());
        // 0xF7 and cfg_disable leave two traces, a changed register and a disabled module. If
        // cfg_reset kept either of them, the second report would differ from the fresh one.
        cfg_setRegisterValue(cfg_findRegister("CONFIG1L"), 0xF7);
        cfg_disable();
        cfg_reset();
        std::printf("named %s, regs %u\n", cfg_fileName() ? cfg_fileName() : "none", cfg_num_regs());
        std::fflush(stdout);
        cfg_free(f.c_str());
        report();
    });
    EXPECT_EQ(fresh.status, 0);
    EXPECT_EQ(reset.status, 0);
    // Text before "regs " holds the messages raised while reading, so the tail is only the two
    // report lines. The reset run prints more ahead of its own report, hence the comparison with
    // the end of its output.
    std::string tail = fresh.out.substr(fresh.out.find("regs "));
    EXPECT_NE(reset.out.find("named none, regs 0\n"), std::string::npos) << reset.out;
    // The min keeps the start position from wrapping below zero when the reset run printed less
    // than the tail. The whole short output is then compared, and the test fails with a readable
    // message instead of an exception.
    EXPECT_EQ(reset.out.substr(reset.out.size() - std::min(reset.out.size(), tail.size())), tail) << reset.out;
}

TEST(CfgRead, BadLinesAreSyntaxErrorsAndSkipped) {
    std::string f = fixture("broken.cfgdata");
    ChildRun run = isolated([&] {
        cfg_free(f.c_str());
        std::printf("regs %u good %s\n", cfg_num_regs(),
                    cfg_findSetting("GOOD") && cfg_settingValueCount(cfg_findSetting("GOOD")) == 1 ? "yes" : "no");
        std::printf("errors %u\n", alert_errorCount());
    });
    std::string e = "(0) Syntax error in \"" + f + "\" line ";
    EXPECT_EQ(run.out, e + "1\n" + e + "3\n" + e + "4\n" + e + "5\n" + e + "6\n" + e + "7\n" + e + "8\n" + e +
                           "9\nregs 1 good yes\nerrors 8\n");
}

TEST(CfgRead, MissingFileDisabledAndEmpty) {
    std::string none = scratch_dir() + "/none.cfgdata";
    ChildRun run = isolated([&] {
        cfg_free(none.c_str());
        cfg_isReady();
    });
    EXPECT_EQ(run.status, 1);
    // rfind with position 0 tests for a prefix. What follows the last colon is left out of the
    // check, so the reason given for the failed open may vary.
    EXPECT_EQ(run.out.rfind("(141) can't open configuration registers data file \"" + none + "\": ", 0), 0u) << run.out;
    run = isolated([&] {
        cfg_free(none.c_str());
        // Disabling after naming the missing file must prevent the read altogether: the queries
        // answer 0 or null, and no message 141 appears. This also shows that cfg_free by itself
        // does not open the file.
        cfg_disable();
        std::printf("%d %d %s %u\n", cfg_isEnabled(), cfg_isReady(), cfg_findSetting("FOSC") ? "found" : "null",
                    cfg_num_regs());
    });
    EXPECT_EQ(run.out, "0 0 null 0\n");
    std::string empty = write_temp("empty.cfgdata", "");
    run = isolated([&] {
        cfg_free(empty.c_str());
        // An empty file is a valid database: ready is 1 although there are no registers. That sets
        // it apart from the disabled module above, where ready is 0.
        std::printf("%d %u %s\n", cfg_isReady(), cfg_num_regs(), cfg_nextRegister() ? "reg" : "none");
    });
    EXPECT_EQ(run.out, "1 0 none\n");
}

// One row of the programming table: a label for failure output, the code run in the child, and the
// exact text expected after the fixture's own two messages.
struct ProgramCase {
    const char* what;
    std::function<void()> body;
    const char* out;
};

TEST(CfgProgram, EveryProgrammingMessage) {
    const ProgramCase cases[] = {
        {"a value by name", [] { cfg_setSetting("FOSC", "HS"); show("CONFIG1L"); }, "CONFIG1L=0xFE\n"},
        {"a number that is a value's",
         [] {
             // The text "2" equals the bits of HS, so the setting ends up in the same state as if
             // HS had been given by name, and cs_choiceValue can be read. In the next case "1"
             // matches no value and leads to warning 1386 instead.
             ConfigSetting* s = cfg_setSetting("FOSC", "2");
             std::printf("%s %s\n", s->cs_state == CFG_BY_VALUE ? "by value" : "by number", cfg_get_value_name(s->cs_choiceValue));
         },
         "by value HS\n"},
        {"a number without a value: 1386",
         [] { cfg_setSetting("FOSC", "1"); show("CONFIG1L"); },
         "(1386) unable to determine the semantics of the configuration setting \"FOSC\" for register \"CONFIG1L\" (warning)\n"
         "CONFIG1L=0xFD\n"},
        {"a number wider than the field: 1388, then 1386",
         [] { cfg_setSetting("FOSC", "0x7"); show("CONFIG1L"); },
         "(1388) configuration setting/register of \"FOSC\" with 0x7 will be truncated by 0x3 (warning)\n"
         "(1386) unable to determine the semantics of the configuration setting \"FOSC\" for register \"CONFIG1L\" (warning)\n"
         "CONFIG1L=0xFF\n"},
        {"another value later: 1389",
         [] { cfg_setSetting("FOSC", "HS"); cfg_setSetting("FOSC", "LP"); show("CONFIG1L"); },
         "(1389) attempt to reprogram configuration setting \"FOSC\" with LP (is HS)\nCONFIG1L=0xFE\n"},
        {"another number later: 1389",
         [] { cfg_setSetting("FOSC", "1"); cfg_setSetting("FOSC", "3"); },
         "(1386) unable to determine the semantics of the configuration setting \"FOSC\" for register \"CONFIG1L\" (warning)\n"
         "(1389) attempt to reprogram configuration setting \"FOSC\" with 0x3 (is 0x1)\n"
         "(1386) unable to determine the semantics of the configuration setting \"FOSC\" for register \"CONFIG1L\" (warning)\n"},
        {"the same choice twice", [] { cfg_setSetting("WDTEN", "ON"); cfg_setSetting("WDT", "ON"); show("CONFIG1L"); },
         "CONFIG1L=0xFF\n"},
        {"a register value wider than its mask: 1388",
         [] {
             // 0x1F2 is cut to 0xF2 by the mask 0xFF, and the settings then follow from the
             // register bits. The low two bits are 2, which is HS; the WDT field under mask C is
             // 0, which is OFF.
             ConfigRegister* r = cfg_findRegister("CONFIG1L");
             cfg_setRegisterValue(r, 0x1F2);
             show("CONFIG1L");
             std::printf("FOSC %s WDT %s\n", cfg_get_value_name(cfg_findSetting("FOSC")->cs_choiceValue),
                         cfg_get_value_name(cfg_findSetting("WDT")->cs_choiceValue));
         },
         "(1388) configuration setting/register of \"CONFIG1L\" with 0x1F2 will be truncated by 0xFF (warning)\n"
         "CONFIG1L=0xF2\nFOSC HS WDT OFF\n"},
        {"register bits that match no value: 1386 unless they are the default",
         [] {
             cfg_setRegisterValue(cfg_findRegister("CONFIG1L"), 0xF7);  // FOSC 3 is its default; WDT 4 is no value
             std::printf("FOSC state %u\n", cfg_findSetting("FOSC")->cs_state);
         },
         "(1386) unable to determine the semantics of the configuration setting \"WDT\" for register \"CONFIG1L\" (warning)\n"
         "FOSC state 2\n"},
        {"a register without settings programmed twice: 1389",
         [] {
             // The comparison is between numbers, not texts, so "0x5" after "5" is silent. Then
             // "6" is refused and the register keeps 0x5. The message uses the main name CONFIG1H
             // although the lookup went through the alias.
             ConfigRegister* r = cfg_findRegister("CONFIG1HALT");
             cfg_programValue(r, "5");
             cfg_programValue(r, "0x5");
             cfg_programValue(r, "6");
             show("CONFIG1H");
         },
         "(1389) attempt to reprogram configuration register \"CONFIG1H\" with 0x6 (is 0x5)\nCONFIG1H=0x5\n"},
        // 1363 is raised once per source position (here: none at all).
        {"an unknown setting: 1363 once",
         [] {
             // All three calls fail and return null, yet only the first prints 1363, because they
             // share one source position. The next case shows the message for FAST on its own, as
             // it runs in a new process.
             for (int i = 0; i < 2; ++i) std::printf("%s\n", cfg_setSetting("NOPE", "ON") ? "set" : "null");
             std::printf("%s\n", cfg_setSetting("FOSC", "FAST") ? "set" : "null");
         },
         "(1363) unknown configuration setting/register (NOPE = ON) used\nnull\nnull\nnull\n"},
        {"an unknown value: 1363", [] { std::printf("%s\n", cfg_setSetting("FOSC", "FAST") ? "set" : "null"); },
         "(1363) unknown configuration setting/register (FOSC = FAST) used\nnull\n"},
        {"a register value that is no number: 1363",
         [] { std::printf("%d\n", cfg_programValue(cfg_findRegister("CONFIG1H"), "abc")); },
         "(1363) unknown configuration setting/register (CONFIG1H = abc) used\n0\n"},
        {"a CMSG combination, checks on",
         [] {
             // The checks are off by default, so they must be switched on first. Choosing LP alone
             // is silent; WDT=ON completes the combination and raises message 175, and repeating
             // the same choice does not raise it again.
             cfg_setIgnoreCmsgs(0);
             cfg_setSetting("FOSC", "LP");
             std::printf("LP chosen\n");
             cfg_setSetting("WDT", "ON");
             cfg_setSetting("WDT", "ON");
         },
         "LP chosen\n(175) division by zero in #if; zero result assumed (warning)\n"},
        {"a CMSG combination by number, checks on",
         [] {
             // Here the two choices come in the opposite order, with WDT given as field bits
             // already shifted down: 3 stands for C under the mask. The message is again raised by
             // the choice that completes the pair, before the 1 is printed.
             cfg_setIgnoreCmsgs(0);
             cfg_selectValueBits(cfg_findSetting("WDT"), 3);
             std::printf("%d\n", cfg_selectValueName(cfg_findSetting("FOSC"), "LP"));
             std::printf("%d\n", cfg_selectValueName(cfg_findSetting("FOSC"), "XT"));
         },
         "(175) division by zero in #if; zero result assumed (warning)\n1\n0\n"},
        {"a CMSG combination, checks off by default",
         [] { cfg_setSetting("FOSC", "LP"); cfg_setSetting("WDT", "ON"); }, ""},
    };
    for (const ProgramCase& c : cases) {
        ChildRun run = on_small(c.body);
        // The fixture's two bad CMSG records are reported as it is read.
        std::size_t from = 0;
        // Each step moves just past one newline. With fewer than two lines, find returns npos and
        // adding 1 wraps to 0, so the substr below stays in range and the whole output is
        // compared.
        for (int i = 0; i < 2; ++i) from = run.out.find('\n', from) + 1;
        ASSERT_EQ(run.out.rfind("(0) CMSG record", 0), 0u) << c.what;
        EXPECT_EQ(run.out.substr(from), c.out) << c.what;
        EXPECT_EQ(run.status, 0) << c.what;
    }
}

TEST(CfgRegisters, IterationSortAndNames) {
    // The addresses are deliberately out of order, and the first record has no name. Sorted output
    // must run 10, 20, 30, giving B, C and, for the unnamed one, its address 0x30.
    std::string f = write_temp("order.cfgdata", "CWORD:30:f:f\nCWORD:10:f:f:B,A\nCWORD:20:f:f:C\n");
    ChildRun run = isolated([&] {
        cfg_free(f.c_str());
        // The first sort comes before the explicit load and the pair is then repeated. The later
        // walk must still give each register once and in address order.
        cfg_sortRegisters();
        cfg_load();
        cfg_sortRegisters();
        cfg_load();
        while (ConfigRegister* r = cfg_nextRegister()) std::printf("%s ", cfg_register_name(r));
        ConfigRegister* a = cfg_findRegister("A");
        // A register with several names shows the first of them, here B. Setting cr_usedName
        // overrides that, so the same register then prints as A.
        a->cr_usedName = "A";
        std::printf("| %s\n", cfg_register_name(a));
    });
    EXPECT_EQ(run.out, "B C 0x30 | A\n");
}

// The callback appends here inside the child, so the parent's string stays empty and the cases
// cannot add to each other's pairs.
std::string g_pairs;
void on_pair(void*, const char* name, const char* value) { g_pairs += std::string(name) + "=" + value + ";"; }

TEST(CfgPragma, TokenSequences) {
    // A pair may be split between tokens anywhere around the equals sign. An error does not always
    // drop the pair: "FOSC==HS" reports once and still delivers FOSC=HS, while "FOSC", "HS"
    // reports twice and delivers nothing. Errors precede pairs in the output because the pairs are
    // printed after parsing ends.
    const struct {
        std::vector<const char*> tokens;
        const char* out;
    } cases[] = {
        {{"FOSC=HS"}, "FOSC=HS;\n"},
        {{"WDT", "=", "OFF"}, "WDT=OFF;\n"},
        {{"FOSC=", "HS"}, "FOSC=HS;\n"},
        {{"FOSC=HS", "WDT=OFF"}, "FOSC=HS;WDT=OFF;\n"},
        {{"FOSC", "HS"}, "(1361) syntax error in configuration argument\n(1361) syntax error in configuration argument\n\n"},
        {{"=HS"}, "(1361) syntax error in configuration argument\n(1361) syntax error in configuration argument\n\n"},
        {{"FOSC==HS"}, "(1361) syntax error in configuration argument\nFOSC=HS;\n"},
        {{"FOSC=HS=LP"}, "(1361) syntax error in configuration argument\n(1361) syntax error in configuration argument\nFOSC=HS;\n"},
        {{}, "\n"},
    };
    for (const auto& c : cases) {
        ChildRun run = isolated([&] {
            Vector* v = vec_new();
            for (const char* t : c.tokens) vec_add(v, cache_string(t));
            cfg_parse_pragma(v, on_pair, nullptr);
            std::printf("%s\n", g_pairs.c_str());
        });
        EXPECT_EQ(run.out, c.out) << (c.tokens.empty() ? "" : c.tokens[0]);
    }
}

}  // namespace
