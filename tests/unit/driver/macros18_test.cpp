// 18-family predefined macros for staged devices under the choices that
// change them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "arglist.h"
#include "chipinfo.h"
#include "drvstate.h"
#include "llist.h"
#include "reg.h"
#include "strcache.h"
#include "support.h"
#include "zor18_macros.h"

namespace {
// Returns the options in the order they were added, each followed by one space. A search text that
// ends in a space therefore matches up to the end of an option.
std::string macros(const char* chip, const std::function<void(DriverState&)>& given, int mode = MACROS_FOR_CLANG,
                   const char* source = "main.c") {
    // Just the output is kept and the child's status is dropped, so a run that stops early shows
    // up as missing text.
    return isolated([&] {
        use_staged_data();
        drv_makeLists();
        DriverState& d = drv();
        // Defaults for a plain C90 run with 24-bit float and double. No memory model or family
        // set-up is run: the macros are derived from the chip data and these words.
        d.std_ = 1, d.double_ = 1, d.float_ = 1, d.cp = 2, d.ccmode = 0x1;
        d.chip = chipinfo_readChip(cache_pathJoin(reg_instdir(REG_DAT), "ini"), chip);
        // Comes after the defaults and the chip are in place, so a case may override any word, and
        // before the macros are derived from them.
        given(d);
        // The list must belong to the pass the mode speaks of, so both are chosen from the same
        // argument.
        arglist* a = arglist_new(mode == MACROS_FOR_MACROX ? PASS_MACROX : PASS_CLANG);
        zor18_define_macros(d, source, a, mode);
        for (llist_node* n = llist_head(a->entries); n; n = llist_next(n))
            std::printf("%s ", static_cast<arglist_entry*>(llist_value(n))->text);
    }).out;
}
bool has(const std::string& out, const std::string& t) { return out.find(t) != std::string::npos; }
}  // namespace

TEST(Macros18, PlainDevice) {
    // An exact comparison, so the order counts too. The sizes follow from the chip's ranges:
    // program memory 0 to 3FFFh is 16384 bytes, and COMMON 0 to 7Fh is 128.
    EXPECT_EQ(macros("18w2410", [](DriverState&) {}),
              "-D__18W2410 -D__18W2410__ -D_18W2410 -D_ROMSIZE=16384 -D_RAMSIZE=768 -D_EEPROMSIZE=256 "
              "-D_FLASH_ERASE_SIZE=64 -D_FLASH_WRITE_SIZE=32 -D_COMMON_=1 -D_COMMON_ADDR_=0 -D_COMMON_SIZE_=128 "
              "-D_ERRATA_TYPES=0 -D_W24_FAMILY_ -D__TRADITIONAL18__=1 -D_ZOR18 ");
}

TEST(Macros18, Choices) {
    struct Case {
        // A label for the failure messages; the device is named by the next field.
        const char* what;
        const char* chip;
        // The runtime bit 0x1000 asks for the cmacros and 0x400000 for plib. The opt bit 0x200000
        // gives the same -S list as a double_ of 2, although double_ itself stays 1.
        std::function<void(DriverState&)> given;
        int mode;
        // The extension matters in the former dialect: start.ASM, in capitals, is still taken as
        // assembler source and gets --cmode=quenra, while main.c doesn't.
        const char* source;
        // Substrings that must or must not occur. A long long is 8 bytes under C99 and 4 under
        // C90, and a float is 4 bytes with float_ at 2 and 3 at the default of 1.
        std::vector<std::string> present, absent;
    } cases[] = {
        {"macrox sizes", "18w2410", [](DriverState& d) { d.double_ = 2; }, MACROS_FOR_MACROX, "main.c",
         {"-SP3,3,3,3,3,3,3 -S1,2,2,3,4,3,4 "}, {}},
        {"local optimisation makes double 32-bit", "18w2410", [](DriverState& d) { d.opt = 0x200000; },
         MACROS_FOR_MACROX, "main.c", {"-S1,2,2,3,4,3,4 "}, {}},
        {"cmacros under C99: undefined first", "18w2410",
         [](DriverState& d) { d.std_ = 2, d.runtime = 0x1000, d.lang_features = 1, d.float_ = 2, d.double_ = 2; },
         MACROS_FOR_CLANG, "main.c",
         {"-D__QV -D__QVT -D_HAS_INT24 -U__SIZEOF_CHAR__ ", "-U__SIZEOF_LONG_DOUBLE__ -D__SIZEOF_CHAR__=1 ",
          "-D__SIZEOF_LONG_LONG__=8 -D__SIZEOF_FLOAT__=4 -D__SIZEOF_DOUBLE__=4 -D__SIZEOF_LONG_DOUBLE__=4 ",
          "-D__ZORC18__ -D_MPC_ "},
         {}},
        {"cmacros under C90", "18w2410", [](DriverState& d) { d.runtime = 0x1000; }, MACROS_FOR_CLANG, "main.c",
         {"-D__SIZEOF_LONG_LONG__=4 -D__SIZEOF_FLOAT__=3 "}, {"-U"}},
        {"xinst with COMMON 0-5F: no access bank left", "18w4622", [](DriverState& d) { d.isa = 1; },
         MACROS_FOR_CLANG, "main.c", {"-D_COMMON_=1 -D_COMMON_SIZE_=0 ", "-D__EXTENDED18__=1 -D_ZOR18 -D_ZOR18X "},
         {"_COMMON_ADDR_", "TRADITIONAL"}},
        {"errata", "18w2410", [](DriverState& d) { d.errata = 0x5; }, MACROS_FOR_CLANG, "main.c",
         {"-DERRATA_4000_BOUNDARY -D_ERRATA_TYPES=5 "}, {}},
        {"former dialect, assembler source", "18w2410", [](DriverState& d) { d.ccmode = 0x2, d.cp = 1; },
         MACROS_FOR_MACROX, "start.ASM", {"-D__18CXX=1 -D__SMALL__=1 --cmode=quenra "}, {"_MPC_", "__LARGE__"}},
        {"former dialect, C source, 24-bit pointers", "18w2410", [](DriverState& d) { d.ccmode = 0x4; },
         MACROS_FOR_MACROX, "main.c", {"-D__LARGE__=1 "}, {"quenra"}},
        {"plx", "18w2410", [](DriverState& d) { d.ccmode = 0x40; }, MACROS_FOR_MACROX, "main.c", {"--cmode=plx"}, {}},
        {"plib under C90", "18w2410", [](DriverState& d) { d.runtime = 0x400000; }, MACROS_FOR_CLANG, "main.c",
         {"-D_PLIB -I"}, {"-isystem"}},
    };
    for (const Case& c : cases) {
        // One run per case, with all its checks made on the same text. With the extended
        // instruction set and COMMON 0 to 5Fh the size is 0, so an address macro would have no
        // meaning and must be absent.
        const std::string out = macros(c.chip, c.given, c.mode, c.source);
        for (const std::string& p : c.present) EXPECT_TRUE(has(out, p)) << c.what << ": " << p << "\n" << out;
        for (const std::string& a : c.absent) EXPECT_FALSE(has(out, a)) << c.what << ": " << a << "\n" << out;
    }
}
