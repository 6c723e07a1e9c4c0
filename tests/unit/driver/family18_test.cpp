// The 18-family set-up as a whole on staged devices: the spaces and classes
// it leaves (empty ones pruned without leaving anything pointing at them),
// the summary's view, the --undefints choice between -G and the interrupt
// set-up, and the J-series and memory-size words of the passes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "arglist.h"
#include "chipinfo.h"
#include "drvstate.h"
#include "family_defaults.h"
#include "interrupts.h"
#include "llist.h"
#include "memclass.h"
#include "metadata.h"
#include "obopt.h"
#include "qvt/pro/chip.h"
#include "reg.h"
#include "strcache.h"
#include "support.h"
#include "zor18_link.h"
#include "zor18_macros.h"
#include "zor18_memory.h"
#include "zor18_passes.h"
#include "zor18_setup.h"

namespace {
void device(const char* chip, const std::function<void(DriverState&)>& before_setup = nullptr) {
    use_staged_data();
    drv_makeLists();
    DriverState& d = drv();
    d.std_ = 1, d.double_ = 1, d.float_ = 1, d.debugger = 1, d.stack = 1, d.cp = 4;
    d.chip = chipinfo_readChip(cache_pathJoin(reg_instdir(REG_DAT), "ini"), chip);
    d.code_space = family_add_space(&d.spaces, "code", 0, "Program space");
    d.data_space = family_add_space(&d.spaces, "data", 1, "Data space");
    family_add_space(&d.spaces, "config", 4, "Configuration bits");
    zor18_build_memory_model(d.chip, &d.spaces, d.code_space, d.data_space, d.errata);
    if (before_setup) before_setup(d);
    zor18_family_setup(d);
}

// "space: CLASS CLASS ..." per space, in list order.
void print_spaces() {
    for (MemorySpace* s = drv().spaces; s; s = s->ms_next) {
        std::printf("%s%s:", s->ms_name, s->ms_cleared ? "(cleared)" : "");
        for (MemClass* k = s->ms_classes; k; k = k->mc_next) std::printf(" %s", k->mc_name);
        std::printf("\n");
    }
}

std::string words(arglist* a) {
    std::string s;
    for (llist_node* n = llist_head(a->entries); n; n = llist_next(n))
        s += std::string(s.empty() ? "" : " ") + static_cast<arglist_entry*>(llist_value(n))->text;
    return s;
}
bool has(const std::string& out, const std::string& t) { return out.find(t) != std::string::npos; }
}  // namespace

TEST(Family18, SetUpLeavesOnlyClassesWithMemory) {
    struct Case {
        const char* chip;
        const char* spaces;
    } cases[] = {
        // No external memory: FARRAM goes; the stack space is made empty.
        {"18w2410", "code: CODE CONST SMALLCONST MEDIUMCONST\n"
                    "data: COMRAM ABS1 BIGRAM RAM BANK0 BANK1 BANK2 SFR\n"
                    "config: CONFIG\nidloc: IDLOC\needata: EEDATA\nstack:\n"},
        // No ID locations and no EEPROM: their spaces go too.
        {"18w87j5",
         "code: CODE CONST SMALLCONST MEDIUMCONST\n"
         "data: COMRAM ABS1 BIGRAM RAM BANK0 BANK1 BANK2 BANK3 BANK4 BANK5 BANK6 BANK7 BANK8 BANK9 BANK10 BANK11 "
         "BANK12 BANK13 BANK14 BANK15 SFR\n"
         "config: CONFIG\nstack:\n"},
    };
    for (const Case& c : cases) {
        ChildRun r = isolated([&] {
            device(c.chip);
            print_spaces();
            std::printf("FARRAM known: %d\n", zor18_class("FARRAM") != nullptr);
        });
        EXPECT_EQ(r.out, std::string(c.spaces) + "FARRAM known: 0\n") << c.chip;
    }
}

TEST(Family18, PruningProgramMemoryAwayLeavesNothingDangling) {
    // Every program class emptied (as --rom=-... of all of it would): the
    // program space goes, the configuration space with it, the driver's
    // pointer is cleared, and later edits of the model touch nothing freed.
    ChildRun r = isolated([] {
        device("18w2410", [](DriverState& d) {
            for (MemClass* k = d.code_space->ms_classes; k; k = k->mc_next) {
                free_range_list(k->mc_ranges);
                k->mc_ranges = nullptr;
            }
        });
        DriverState& d = drv();
        std::printf("code=%s CODE=%s\n", d.code_space ? "kept" : "none", zor18_class("CODE") ? "known" : "gone");
        zor18_add_range(d.chip, SIDE_PROGRAM, 0, 0xFF, MC_USED);
        zor18_add_range(d.chip, SIDE_PROGRAM, 0x300000, 0x300001, MC_USED);
        zor18_reserve_program(d.chip, 0, 0x200);
        print_spaces();
    });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "code=none CODE=gone\n"
                     "data: COMRAM ABS1 BIGRAM RAM BANK0 BANK1 BANK2 SFR\nidloc: IDLOC\needata: EEDATA\nstack:\n");
}

TEST(Family18, SummaryLeavesOutSfrAndAnUnusedStack) {
    struct Case {
        uint64_t stack;
        uint32_t reentrant;
        const char* stack_line;
    } cases[] = {{1, 0, "stack(cleared):"}, {1, 1, "stack:"}, {4, 0, "stack:"}};
    for (const Case& c : cases) {
        ChildRun r = isolated([&] {
            device("18w2410", [&](DriverState& d) { d.stack = c.stack, d.reentrant = c.reentrant; });
            zor18_prepare_memory_summary(drv());
            print_spaces();
            std::printf("SFR known: %d\n", zor18_class("SFR") != nullptr);
        });
        EXPECT_TRUE(has(r.out, "data: COMRAM ABS1 BIGRAM RAM BANK0 BANK1 BANK2\n")) << r.out;
        EXPECT_TRUE(has(r.out, std::string("\n") + c.stack_line + "\n")) << r.out;
        EXPECT_TRUE(has(r.out, "SFR known: 0\n")) << r.out;
    }
}

TEST(Family18, DataStackPsectIsDeclared) {
    ChildRun r = isolated([] {
        device("18w2410");
        MemorySpace* stack = find_memory_space(drv().spaces, "stack");
        zor18_declare_psects(stack, false, true);
        const MemClass* k = find_class(stack, "STACK");
        std::printf("%s %X-%X %s/%u %s\n", k->mc_name, k->mc_ranges->lo, k->mc_ranges->hi, k->mc_psects->ps_name,
                    k->mc_psects->ps_unit, k->mc_psects->ps_text);
    });
    EXPECT_EQ(r.out, "STACK 0-0 stack/2 Data stack space\n");
}

TEST(Family18, UndefintsBetweenTheSymbolFileOptionAndTheInterruptSetUp) {
    // -G runs while the options are read and fills an unset word with swbp
    // on a vectored device; the interrupt set-up runs afterwards and only
    // fills a word still unset (reset there). So -G decides when given, and
    // an explicit --undefints beats both. ZOR18XV is a vectored device too.
    struct Case {
        const char* chip;
        std::vector<std::string> args;
        const char* option;
    } cases[] = {
        {"18w5640", {}, "--undefints=reset"},
        {"18w5640", {"-G"}, "--undefints=swbp"},
        {"18w5640", {"-Gout.sym"}, "--undefints=swbp"},
        {"18w5640", {"-G", "--undefints=reset"}, "--undefints=reset"},
        {"18w5640", {"--undefints=ignore", "-G"}, "--undefints=ignore"},
        {"18w5680", {}, "--undefints=reset"},
        {"18w5680", {"-G"}, "--undefints=swbp"},
        {"18w2410", {"-G"}, "--undefints=ignore"},
        {"18w2410", {}, "--undefints=ignore"},
    };
    for (const Case& c : cases) {
        ChildRun r = isolated([&] {
            std::vector<std::string> args = {std::string("--chip=") + c.chip};
            args.insert(args.end(), c.args.begin(), c.args.end());
            parse_for_test(args);
            interrupts_setup();
            std::printf("[%s]\n", undefints_option());
        });
        EXPECT_TRUE(has(r.out, std::string("[") + c.option + "]")) << c.chip << "\n" << r.out;
    }
}

TEST(Family18, VectoredArchitectureIsABitOfTheValue) {
    // ZOR18XV carries the bits of ZOR18X and ZOR18V: it is both.
    ChildRun r = isolated([] {
        use_staged_data();
        const char* ini = cache_pathJoin(reg_instdir(REG_DAT), "ini");
        for (const char* n : {"18w2410", "18w4622", "18w5640", "18w5680"}) {
            const ChipInfo* c = chipinfo_readChip(ini, n);
            std::printf("%s V=%d X=%d\n", n, chipinfo_isArch(c, ARCH_ZOR18V) != 0,
                        chipinfo_isArch(c, ARCH_ZOR18X) != 0);
        }
    });
    EXPECT_EQ(r.out, "18w2410 V=0 X=0\n18w4622 V=0 X=1\n18w5640 V=1 X=0\n18w5680 V=1 X=1\n");
}

TEST(Family18, PassWordsOfTheDevice) {
    struct Case {
        const char* chip;
        const char* ram;  // --ram range list applied to the data side, or null
        const char* rom;
        std::vector<std::string> present, absent;
    } cases[] = {
        {"18w2410", nullptr, nullptr, {"-Pramsize=0x2FF", "-break=300000"}, {"-Promsize", "__J_PART"}},
        {"18w2410", "100-1FF", "0-1FFF", {"-Pramsize=0x1FF", "-Promsize=0x1FFF"}, {}},
        // Configuration words at the top of program memory keep CODE below them.
        {"18w87j5", nullptr, nullptr, {"-Promsize=0x1FFF7", "-break=20000", "-D__J_PART", "-D_W87J_FAMILY_"}, {}},
    };
    for (const Case& c : cases) {
        ChildRun r = isolated([&] {
            device(c.chip, [&](DriverState& d) {
                // The range replaces the device's default, as --ram=... and --rom=... do.
                auto replace = [&](MemorySpace* s, int side, const char* text) {
                    uint32_t lo = 0, hi = 0;
                    std::sscanf(text, "%x-%x", &lo, &hi);
                    for (MemClass* k = s->ms_classes; k; k = k->mc_next) {
                        free_range_list(k->mc_ranges);
                        k->mc_ranges = nullptr;
                    }
                    zor18_add_range(d.chip, side, lo, hi, MC_RANGES);
                };
                if (c.ram) replace(d.data_space, SIDE_DATA, c.ram);
                if (c.rom) replace(d.code_space, SIDE_PROGRAM, c.rom);
            });
            arglist* cg = arglist_new(PASS_CODEGEN);
            zor18_codegen_options(drv(), cg);
            arglist* hex = arglist_new(PASS_MERGULA);
            zor18_hex_finish_options(drv(), hex);
            arglist* pp = arglist_new(PASS_MACROX);
            zor18_define_macros(drv(), "t.c", pp, MACROS_FOR_MACROX);
            std::printf("%s\n%s\n%s\n", words(cg).c_str(), words(hex).c_str(), words(pp).c_str());
        });
        for (const std::string& p : c.present) EXPECT_TRUE(has(r.out, p)) << c.chip << ": " << p << "\n" << r.out;
        for (const std::string& p : c.absent) EXPECT_FALSE(has(r.out, p)) << c.chip << ": " << p << "\n" << r.out;
    }
}

TEST(Family18, ScriptSectionsReachTheCodeGeneratorUnderTheFormerDialect) {
    ChildRun r = isolated([] {
        device("18w2410");
        zor18_add_script_section("mysec", "gpr2");
        for (uint64_t cc : {uint64_t(0x1), uint64_t(0x2)}) {
            drv().ccmode = cc;
            arglist* cg = arglist_new(PASS_CODEGEN);
            zor18_codegen_options(drv(), cg);
            std::printf("%s\n", words(cg).c_str());
        }
    });
    const size_t nl = r.out.find('\n');
    EXPECT_FALSE(has(r.out.substr(0, nl), "-Psec")) << r.out;
    EXPECT_TRUE(has(r.out.substr(nl), "-Pcp=2 -Psec=mysec,gpr2 -Perrata=")) << r.out;
}

TEST(Family18, WideBankSelectBuildsOnlyBanksWithMemory) {
    // 2^16 banks claimed (the most the model takes), four holding RAM: the
    // model is made at once and has the same classes as a narrow one.
    ChildRun r = isolated([] {
        use_staged_data();
        drv_makeLists();
        DriverState& d = drv();
        const std::string ini = std::string(QV_SOURCE_DIR) + "/tests/fixtures/driver/zor18dev/18w9904.ini";
        d.chip = chipinfo_readChip(ini.c_str(), "18w9904");
        d.code_space = family_add_space(&d.spaces, "code", 0, "Program space");
        d.data_space = family_add_space(&d.spaces, "data", 1, "Data space");
        const auto start = std::chrono::steady_clock::now();
        zor18_build_memory_model(d.chip, &d.spaces, d.code_space, d.data_space, 0);
        zor18_family_setup(d);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s\n", seconds < 2 ? "quick" : "slow");
        print_spaces();
    });
    EXPECT_TRUE(has(r.out, "quick\n")) << r.out;
    EXPECT_TRUE(has(r.out, "data: COMRAM ABS1 BIGRAM RAM BANK0 BANK1 BANK2 BANK3 SFR\n")) << r.out;
}
