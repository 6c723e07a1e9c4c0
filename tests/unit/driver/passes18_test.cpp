// 18-family library names and pass options from the option words.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "arglist.h"
#include "chipinfo.h"
#include "family.h"
#include "reg.h"
#include "strcache.h"
#include "drvstate.h"
#include "llist.h"
#include "support.h"
#include "zor18_passes.h"

namespace {
// Joins the texts in list order with one blank between them, which lets a test compare a whole
// command line as one string. An empty list gives an empty string.
std::string words(arglist* a) {
    std::string s;
    for (llist_node* n = llist_head(a->entries); n; n = llist_next(n))
        s += std::string(s.empty() ? "" : " ") + static_cast<arglist_entry*>(llist_value(n))->text;
    return s;
}
}  // namespace

TEST(Passes18, LibraryNames) {
    // The two base names get a long form. With ccmode 0x1 it carries the sizes, where 2 means 32
    // bits and 1 means 24; with 0x2 and 0x4 it carries p16 or p24 from cp instead. Bit 0x20000 of
    // opt turns the ending sz into sp. Other bases get a prefix whose digit follows errata bits
    // 0x1 and 0x4: both give 4, only the first 6, only the second 0, neither 2. A double_ of 2
    // puts d in place of the dash.
    struct Case {
        uint64_t ccmode, double_, float_, cp, opt, errata;
        const char* base;
        const char* name;
    } cases[] = {
        {0x1, 2, 1, 2, 0, 0, "zor18-stdlib", "zor18-stdlib-obc-d32-f24-sz"},
        {0x1, 1, 2, 2, 0x20000, 0, "zor18-intlib", "zor18-intlib-obc-d24-f32-sp"},
        {0x2, 1, 1, 1, 0, 0, "zor18-stdlib", "zor18-stdlib-tovan-p16-sz"},
        {0x4, 1, 1, 2, 0x20000, 0, "zor18-stdlib", "zor18-stdlib-tovan-p24-sp"},
        {0x1, 1, 1, 2, 0, 0x5, "x", "zor84l-x"},
        {0x1, 2, 1, 2, 0, 0x5, "x", "zor84ldx"},
        {0x1, 1, 1, 2, 0, 0x1, "x", "zor86l-x"},
        {0x1, 1, 1, 2, 0, 0x4, "x", "zor80l-x"},
        {0x1, 1, 1, 2, 0, 0x0, "x", "zor82l-x"},
    };
    for (const Case& c : cases) {
        DriverState d;
        d.ccmode = c.ccmode, d.double_ = c.double_, d.float_ = c.float_, d.cp = c.cp, d.opt = c.opt, d.errata = c.errata;
        EXPECT_STREQ(zor18_library_name(d, c.base), c.name) << c.base;
    }
    DriverState d;
    d.errata = 0x5;
    d.double_ = 2;
    // The link form uses the short prefix even for a base that zor18_library_name would spell out
    // in full.
    EXPECT_STREQ(zor18_link_library_name(d, "zor18-stdlib"), "zor84ldzor18-stdlib");
}

TEST(Passes18, OptimisationReachesEachPass) {
    ChildRun r = isolated([] {
        drv_makeLists();
        // Bit 0x20000 of opt asks for speed and 0x40000 for space; with both set, as in the last
        // row, speed wins. Bit 0x1 passes the choice on to the assembler. Errata bit 0x4 takes
        // -MLFSROK away, and a cp of 2 is handed on as 3.
        struct Case {
            uint64_t opt, errata, double_, float_;
        } cases[] = {{0x20000, 0, 1, 1}, {0x20001, 0x4, 2, 2}, {0x40001, 0, 1, 0x100}, {0x60000, 0, 1, 1}};
        for (const Case& c : cases) {
            DriverState d;
            d.opt = c.opt, d.errata = c.errata, d.double_ = c.double_, d.float_ = c.float_, d.cp = 2;
            arglist* cg = arglist_new(PASS_CODEGEN);
            zor18_codegen_options(d, cg);
            arglist* as = arglist_new(PASS_ASSEMBLER);
            zor18_assembler_options(d, as);
            std::printf("cg: %s\nas: %s\n", words(cg).c_str(), words(as).c_str());
        }
    });
    EXPECT_EQ(r.out,
              "cg: -MLFSROK -MSPEEDOPT -Pcp=3 -Perrata=0x0\nas: --errata=0 -no_pa\n"
              "cg: -MIEEE_DBL -MIEEE_FLT -MSPEEDOPT -Pcp=3 -Perrata=0x4\nas: --errata=4 --opt=speed -no_pa\n"
              "cg: -MLFSROK -MIEEE_FLT -MSPACEOPT -Pcp=3 -Perrata=0x0\nas: --errata=0 --opt=space\n"
              "cg: -MLFSROK -MSPEEDOPT -Pcp=3 -Perrata=0x0\nas: --errata=0 -no_pa\n");
}

TEST(Passes18, HexFillAndDebugFormats) {
    ChildRun r = isolated([] {
        drv_makeLists();
        // The cast gives the null entry the type const char*; a bare nullptr beside string
        // literals would leave the list without a common type. Null yields the fill FFFF, and the
        // address range after @ is dropped from the option.
        for (const char* fill : {(const char*)nullptr, "0x1234@0x100:0x1FF", "0xAB", "0x123456789"}) {
            DriverState d;
            d.fill_text = fill;
            arglist* a = arglist_new(PASS_BURNIX);
            zor18_hex_fill_option(d, a, 0x20);
            zor18_hex_fill_option(d, a, 0x10);  // not asked for
            std::printf("%s\n", words(a).c_str());
        }
        arglist* a = arglist_new(PASS_TRAVON);
        // This word is added first and still comes out last, which shows that the debug format
        // options are put in front of what the list already holds.
        arglist_add(a, "in");
        zor18_debug_format_options(a, 0x4000);
        zor18_debug_format_options(a, 0x1000);
        std::printf("%s\n", words(a).c_str());
    });
    // The value reaches burnix in the form it reads as that value.
    EXPECT_EQ(r.out, "-F0FFFFh\n-F01234h\n-F0ABh\n-F0123456789h\n-k --dwarf-addr-size=3 in\n");
}

namespace {
// Runs `body` with the staged `chip` loaded into a fresh driver state.
ChildRun with_chip(const char* chip, const std::function<void(DriverState&)>& body) {
    return isolated([&] {
        // The staged data has to be in place before the chip is read, because the path of the ini
        // directory comes from reg_instdir.
        use_staged_data();
        drv_makeLists();
        // This is the shared driver state, not a local copy as in the tests above, so what body
        // changes is seen by code that calls drv() itself. The changes end with the child.
        DriverState& d = drv();
        if (chip) d.chip = chipinfo_readChip(cache_pathJoin(reg_instdir(REG_DAT), "ini"), chip);
        body(d);
    });
}
}  // namespace

TEST(Passes18, ParserOptionsNameTheInterruptSources) {
    auto parser = [](DriverState& d) {
        arglist* a = arglist_new(PASS_PARQ);
        zor18_parser_options(d, a);
        std::printf("%s\n", words(a).c_str());
    };
    EXPECT_EQ(with_chip("18w2410", parser).out, "-Gstrings,const -M -B -Y -r -J\n");
    const std::string v = with_chip("18w5640", [&](DriverState& d) {
        d.debugger = 0x40;
        parser(d);
    }).out;
    // The list of interrupt sources goes on after the third, so the start alone is compared here
    // and the closing --ivtbase is looked up separately.
    EXPECT_EQ(v.rfind("-Gstrings,const -M -B -Y -r -J -RI --irq=0,SWINT --irq=1,HLVD --irq=2,OSF ", 0), 0u) << v;
    EXPECT_NE(v.find(" --ivtbase=8\n"), std::string::npos) << v;
}

TEST(Passes18, HexFinishRuntimeSourcesAndStageSuffix) {
    const std::string out = with_chip("18w2410", [](DriverState& d) {
        arglist* a = arglist_new(PASS_MERGULA);
        d.errata = 0x20 | 0x80000;
        d.runtime = 0x40000;
        zor18_hex_finish_options(d, a);
        std::printf("%s\n", words(a).c_str());
        for (int phase : {0, 1, 2}) {
            // The bit 0x100 asks for the profiling sources in phase 0. The later phases run with
            // 0x4 and are expected to list no source.
            d.runtime = phase == 0 ? 0x100 : 0x4;
            // The same state goes through all three calls, so P shows what has built up so far and
            // not the result of one phase.
            Vector* v = zor18_runtime_sources(d, phase);
            std::printf("phase %d:", phase);
            for (uint32_t i = 0; i < vec_size(v); i++) std::printf(" %s", static_cast<RuntimeSource*>(vec_elementAt(v, i))->path);
            std::printf(" P=%u\n", d.preprocess_asm);
        }
        std::printf("%s %d ", zor18_first_stage_suffix(d), zor18_accepts_linker_script(d));
        // Changing ccmode alone moves the first stage suffix from parq to o and makes a linker
        // script acceptable.
        d.ccmode = 0x2;
        std::printf("%s %d\n", zor18_first_stage_suffix(d), zor18_accepts_linker_script(d));
    }).out;
    EXPECT_EQ(out,
              "-find=010F@0-0x3FFF/2wtMOVLB#15 -find=013F@0-0x3FFF/2wtMOVLB#63 -FILL=0xFF@0:0x3FFF,data -break=300000\n"
              "phase 0: zor18/profile/__flp_zor18_data.c zor18/profile/__flp_zor18_send_entry.as "
              "zor18/profile/__flp_zor18_send_exit.as P=1\n"
              "phase 1: P=1\n"  // no setjmp reported
              "phase 2: P=1\n"
              "parq 0 o 1\n");
}
