// The 18-family startup module: the stack split among the interrupt levels
// and the text written for the kinds of device and the choices that shape it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support.h"
#include "zor18_startup.h"

namespace {
// What one call of the splitter gave: the sizes in the order main, low, high, and whatever it
// printed before the sizes.
struct Split {
    std::vector<int> sizes;
    std::string messages;
};
Split split(const std::string& text, int available, uint32_t levels, uint32_t reported = 0) {
    // The array serves twice. The child fills its own copy, which does not come back to the
    // parent, so the parent's copy is filled again from the printed line.
    int out[3] = {0, 0, 0};
    ChildRun r = isolated([&] {
        split_stack_sizes(text, available, levels, reported, out);
        std::printf("=%d %d %d\n", out[0], out[1], out[2]);
    });
    Split s;
    // The last equals sign is the one the child printed just before the sizes, so an equals sign
    // inside a message does no harm. The text before it is kept as the messages.
    const size_t at = r.out.rfind('=');
    s.messages = r.out.substr(0, at);
    std::sscanf(r.out.c_str() + at + 1, "%d %d %d", &out[0], &out[1], &out[2]);
    s.sizes = {out[0], out[1], out[2]};
    return s;
}

// Returns the text of the last write, preceded by everything printed before it. With more than one
// write, the earlier texts stay in front together with their markers; the tests here leave the
// count at one.
std::string text(const StartupFacts& f, int writes = 1) {
    ChildRun r = isolated([&] {
        for (int i = 0; i < writes; i++) {
            std::printf("<<");
            write_startup_text(stdout, f);
            std::printf(">>");
        }
    });
    size_t a = r.out.rfind("<<"), b = r.out.rfind(">>");
    // Cuts out the last pair of markers. For "m<<abc>>" the positions are 1 and 6, so 6-1-2 = 3
    // characters are taken after the marker and the result is "mabc".
    return r.out.substr(0, a) + r.out.substr(a + 2, b - a - 2);
}
bool has(const std::string& out, const std::string& t) { return out.find(t) != std::string::npos; }

StartupFacts device(const char* name, bool v) {
    // Fields not set below keep the defaults of the structure, which the plain-device test relies
    // on for no stack range, no interrupts and no errata.
    StartupFacts f;
    f.chip_name = name;
    f.include_path = std::string("/i/proc/") + name;
    f.arch_18v = v;
    // The startup text gives __accesstop as one more than this last address: 0x5F is 95, hence the
    // "EQU 96" expected below.
    f.comram_top = 0x5F;
    return f;
}
}  // namespace

TEST(StackSplit, Sizes) {
    struct Case {
        const char* text;
        int available;
        // Bit 0x1 stands for the low level and 0x2 for the high one, as the two warnings about a
        // non-existent level show. A level that is absent gets nothing unless the text names a
        // size for it.
        uint32_t levels;
        // Parts left to "auto" share what the fixed sizes leave, and main takes the remainder: 301
        // over three gives 100 each and 1 more for main, while "50" of 200 leaves 150, or 75 each.
        // A main size above the available space falls back to an even split, so 200 gives 68, 66
        // and 66, and 100 gives 34, 33 and 33 even with no level present.
        std::vector<int> sizes;  // main, low, high
        const char* message;     // "" for none
    } cases[] = {
        {"", 300, 0, {300, 0, 0}, ""},
        {"auto", 300, 0, {300, 0, 0}, ""},
        {"auto:auto:auto", 301, 0x3, {101, 100, 100}, ""},
        {"50", 200, 0x3, {50, 75, 75}, ""},
        {"", 200, 0x3, {68, 66, 66}, ""},
        {"300", 200, 0x3, {68, 66, 66}, "stack size specified (300) is greater than available (200)"},
        {"10:10:10:10", 100, 0x3, {10, 10, 10}, "too many stack size specifiers"},
        {"10:20", 100, 0x2, {10, 20, 70}, "non-existent or unused low priority interrupt level"},
        {"10:auto:5", 100, 0x1, {10, 85, 5}, "non-existent or unused high priority interrupt level"},
        {"x1:20:30", 100, 0x3, {50, 20, 30}, "unrecognized stack size \"x1\" in \"x1:20:30\""},
        {"99999999999999", 100, 0, {34, 33, 33}, "is greater than available"},
    };
    for (const Case& c : cases) {
        Split s = split(c.text, c.available, c.levels);
        EXPECT_EQ(s.sizes, c.sizes) << c.text;
        if (*c.message) {
            // Only part of the message is matched here, while a case without a message demands
            // that nothing at all was printed.
            EXPECT_TRUE(has(s.messages, c.message)) << c.text << "\n" << s.messages;
        } else {
            EXPECT_EQ(s.messages, "") << c.text;
        }
    }
    // Levels the code generator reported count as present.
    EXPECT_EQ(split("10:20", 100, 0, 0x1).messages, "");
}

// A plain ZOR18 device at the prelink: no stack range, no interrupts.
TEST(Startup18, PlainDeviceAtThePrelink) {
    const std::string t = text(device("18W2410", false));
    const std::string head =
        "\tprocessor\t18W2410\n\tinclude \"/i/proc/18W2410.cgen.inc\"\n\n"
        "\tGLOBAL\t_main,start\n\tFNROOT\t_main\n\n\tzor18cxx\tequ\t1\n\n"
        "\tpsect\tconst,class=CONST,delta=1,reloc=2,noexec\n";
    // The fixed beginning and end are compared exactly; the psects between them are covered only
    // by the substring checks further down.
    EXPECT_EQ(t.substr(0, head.size()), head);
    const std::string tail =
        "\tpsect\tintentry,class=CODE,delta=1,reloc=2\n"
        "\tpsect\tintsave_regs,class=BIGRAM,space=1\n\n"
        "\tPSECT\tramtop,class=RAM,noexec\n\tGLOBAL\t__S1\t\t\t; top of RAM usage\n\tGLOBAL\t__ramtop\n"
        "\tGLOBAL\t__LRAM,__HRAM\n__ramtop:\n\n"
        "\tpsect\treset_vec\nreset_vec:\n\t; No powerup routine\n\t; No interrupt routine\n"
        "\tGLOBAL __accesstop\n__accesstop EQU 96\n"
        "\n;Initialize the stack pointer (FSR1)\n\tglobal stacklo, stackhi\n\tstacklo\tequ\t0\n\tstackhi\tequ\t0\n\n"
        "\n\tpsect\tstack,class=STACK,space=2,noexec\n\tglobal ___sp,___inthi_sp,___intlo_sp\n"
        "___sp:\n___inthi_sp:\n___intlo_sp:\n"
        "\n\n\tpsect\tinit\nstart:\n"
        "\tglobal start_initialization\n\tgoto start_initialization\t;jump to C runtime clear & initialization\n";
    // This has to stop the test: with a text shorter than the tail the unsigned subtraction below
    // would wrap round, and substr would throw instead of reporting a difference.
    ASSERT_GE(t.size(), tail.size());
    EXPECT_EQ(t.substr(t.size() - tail.size()), tail) << t;
    // Without a stack range no space may be reserved and no stack pointer loaded, although the
    // stack labels themselves are still written.
    EXPECT_FALSE(has(t, "ds "));
    EXPECT_FALSE(has(t, "lfsr"));
    // bss is declared twice, around rdata and irdata.
    EXPECT_TRUE(has(t, "\tpsect\tbss,class=RAM,space=1,noexec\n\tpsect\trdata,class=COMRAM,space=1,noexec\n"
                       "\tpsect\tirdata,class=CODE,space=0,reloc=2,noexec\n\tpsect\tbss,class=RAM,space=1,noexec\n"))
        << t;
}

TEST(Startup18, ArchitecturesAndChoices) {
    struct Case {
        const char* what;
        StartupFacts facts;
        // Strings that must occur somewhere in the text, and strings that must not occur anywhere
        // in it.
        std::vector<std::string> present, absent;
    };
    // Takes the facts by value, so each case changes its own copy and the shared base device stays
    // as it was.
    auto with = [](StartupFacts f, auto change) {
        change(f);
        return f;
    };
    const StartupFacts plain = device("18W4622", false), vectored = device("18W5640", true);
    // Each case changes a few facts of a base device and checks only the text they shape. Stack
    // ranges include both ends, so 0x100 to 0x22B is 300 bytes, and with no interrupt level in use
    // the main part takes them all as "ds 300".
    std::vector<Case> cases = {
        {"ZOR18V: no intcode psects, vectored, always jumps to start",
         vectored,
         {"\t; No powerup routine\n\tglobal start\n\n; jump to start\n\tgoto start\n\tGLOBAL __accesstop\n"},
         {"intcode", "intsave_regs", "No interrupt routine"}},
        {"both levels used", with(plain, [](StartupFacts& f) { f.intcode_used = f.intcodelo_used = true; }),
         {"\tgoto start\n"}, {"No interrupt routine"}},
        {"debugger and reset errata: only the debugger's NOP",
         with(plain, [](StartupFacts& f) { f.debugger = 8; f.errata = 0x10; }),
         {"reset_vec:\n\tnop\t; NOP inserted due to debugger requirements\n\n"}, {"NOP for reset vector"}},
        {"reset errata", with(plain, [](StartupFacts& f) { f.errata = 0x10; }),
         {"reset_vec:\n\tnop\t; NOP for reset vector (precedes GOTO instruction)\n\t; No powerup"}, {}},
        {"powerup", with(plain, [](StartupFacts& f) { f.powerup_used = true; }),
         {"\tglobal powerup\n\n; Power-up routine detected. Jumping to powerup - assumes powerup will jump back to "
          "start\n\tgoto\tpowerup\n\t; No interrupt routine\n"},
         {"No powerup routine"}},
        {"download without interrupts", with(plain, [](StartupFacts& f) { f.runtime = 0x40000; }), {"\tgoto start\n"}, {}},
        {"extras", with(plain, [](StartupFacts& f) {
             // The external memory start is written in decimal, so 0x20000 must appear as 131072.
             // The runtime bit 0x100 brings in the profiling symbol.
             f.has_extmem = true; f.extmem_start = 0x20000; f.runtime = 0x100; f.checksum = f.serial = true;
             f.j_series = f.eeprom_space = f.smallconst_free = f.mediumconst_free = true; }),
         {"GLOBAL ___extmem_base\n___extmem_base EQU 131072\n\n\tGLOBAL\t_HAS_FUNCTIONLEVELPROF_\n",
          "\tPSECT\tchecksum,class=CODE,space=0,noexec\n\tGLOBAL\t__checksum0\n__checksum0:\n\n\tPSECT\tserial",
          "zor18cxx\tequ\t1\n\n\tpsect\tjflash_buffer,class=CODE,space=0,noexec\n\tpsect\tconst,",
          "\tpsect\teeprom_data,class=EEDATA,delta=1,noexec\n\tpsect\tsmallconst\n\tGLOBAL\t__smallconst\n__smallconst:\n"
          "\tpsect\tmediumconst\n\tGLOBAL\t__mediumconst\n__mediumconst:\n\tPSECT\tramtop"},
         {}},
        {"software stack in a range, no interrupts",
         with(plain, [](StartupFacts& f) { f.has_stack_range = f.software_stack = true; f.stack_first = 0x100; f.stack_last = 0x22B; }),
         {"\tstacklo\tequ\t0100h\n\tstackhi\tequ\t022Bh\n\n", "___sp:\n\nds 300\n\n___inthi_sp:\n"
          "\n; No data stack was needed for the high interrupt function\n\n___intlo_sp:\n"
          "\n; No data stack was needed for the low interrupt function\n\n",
          "start:\n\tlfsr\t1,256\n\tglobal start_initialization"},
         {}},
        {"software stack with both levels and the lfsr errata",
         with(plain, [](StartupFacts& f) {
             // The range 0x100 to 0x1C7 holds 200 bytes; "50" for main leaves 150, which the two
             // interrupt levels share as 75 each. Errata bit 0x4 makes the stack pointer load use
             // single byte moves, so lfsr must be absent.
             f.has_stack_range = f.software_stack = f.intcode_used = f.intcodelo_used = true;
             f.stack_first = 0x100; f.stack_last = 0x1C7; f.stack_sizes = "50"; f.errata = 0x4; }),
         {"___sp:\n\nds 50\n\n___inthi_sp:\n\nds 75\n\n___intlo_sp:\n\nds 75\n\n",
          "start:\n\tmovlw\tlow(256)\n\tmovwf\tfsr1l\n\tmovlw\thigh(256)\n\tmovwf\tfsr1h\n"},
         {"lfsr\t"}},
        {"a stack range without a software stack", with(plain, [](StartupFacts& f) {
             // The range alone is not enough: without the software stack flag neither the
             // reservations nor the load of the stack pointer may appear.
             f.has_stack_range = true; f.stack_first = 0x100; f.stack_last = 0x1FF; }),
         {"___sp:\n___inthi_sp:\n___intlo_sp:\n\n\n\n\tpsect\tinit\nstart:\n\tglobal start_init"}, {"ds ", "lfsr"}},
    };
    for (const Case& c : cases) {
        const std::string t = text(c.facts);
        for (const std::string& p : c.present) EXPECT_TRUE(has(t, p)) << c.what << ": missing\n" << p << "\nin\n" << t;
        for (const std::string& a : c.absent) EXPECT_FALSE(has(t, a)) << c.what << ": has " << a;
    }
}

// The level word is kept across writes: a later write with no interrupt
// psects still jumps to start.
TEST(Startup18, InterruptLevelsAreKeptAcrossWrites) {
    // Both writes must happen in one child, because the level word lives in the process. Two calls
    // of text() would each begin with a fresh word and prove nothing about keeping it.
    ChildRun r = isolated([] {
        StartupFacts f = device("18W4622", false);
        f.intcodelo_used = true;
        write_startup_text(stdout, f);
        // The fact is withdrawn before the second write, so only the remembered level can still
        // bring about the jump to start.
        f.intcodelo_used = false;
        std::printf("<<");
        write_startup_text(stdout, f);
        std::printf("levels=%u\n", startup_interrupt_levels());
    });
    // The search begins at the marker, so the jump written by the first text cannot satisfy the
    // checks on the second one.
    const std::string second = r.out.substr(r.out.find("<<"));
    EXPECT_TRUE(has(second, "\tgoto start\n")) << second;
    EXPECT_TRUE(has(second, "levels=1")) << second;
}
