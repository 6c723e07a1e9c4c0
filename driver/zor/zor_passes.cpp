// The 10/12/14/16-family pass options: the predefined macros of the
// preprocessor, the front ends', code generator's and assembler's options,
// worked out from the option words and a few facts of the device.
#include "zor_passes.h"

#include <cstdio>

#include "chipinfo.h"
#include "metadata.h"
#include "qvt/pro/chip.h"
#include "reg.h"
#include "strcache.h"
#include "zor_link.h"

namespace {
constexpr uint64_t OPT_LEVEL_MASK = 0xFF;
constexpr uint64_t OPT_SPEED = 0x20000;
constexpr uint64_t OPT_SPACE = 0x40000;
constexpr uint64_t OPT_LOCAL = 0x200000;
constexpr uint64_t RT_CMACROS = 0x1000;
constexpr uint64_t RT_RESETBITS = 0x20000;
constexpr uint64_t RT_STACKCALL = 0x100000;
constexpr uint64_t RT_OSCVAL = 0x200000;
constexpr uint32_t OSCHOW_CALWORD = 2;
constexpr uint64_t STD_C90 = 1, STD_C99 = 2;
constexpr uint64_t CCMODE_PLX = 0x40;
constexpr uint64_t DEBUGGER_NONE = 1, DEBUGGER_INDEL2 = 4, DEBUGGER_INDEL3 = 8;
constexpr uint64_t ERRATA_BRANCH = 0x10000;
constexpr uint64_t STACK_HYBRID = 2, STACK_SOFTWARE = 4;
constexpr uint32_t FLASHTYPE_ABSENT = 240;
constexpr uint32_t EEREG_INT = 1, NVMREG_INT = 2;

// The cast makes the argument match %llu on platforms where uint64_t is another type than unsigned
// long long.
const char* dec(uint64_t v) { return cache_sprintf("%llu", static_cast<unsigned long long>(v)); }

bool enhanced(uint32_t arch) { return arch == ARCH_ZOR14E || arch == ARCH_ZOR14EX; }
bool midrange_or_enhanced(uint32_t arch) { return arch == ARCH_ZOR14 || enhanced(arch); }

// A 32-bit float also when --float follows a 32-bit --double.
bool float_is_32(const DriverState& d) { return d.float_ == 2 || (d.float_ == 0x400 && d.double_ == 2); }

// An alias of abc defines _abc, __abc and __abc__; a device without an alias defines nothing here.
void define_alias_macros(const ZorDeviceFacts& f, arglist* list) {
    if (!f.alias || !*f.alias) return;
    arglist_addDefine(list, cache_sprintf("_%s", f.alias), nullptr);
    arglist_addDefine(list, cache_sprintf("__%s", f.alias), nullptr);
    arglist_addDefine(list, cache_sprintf("__%s__", f.alias), nullptr);
}

void define_kind_macros(const DriverState& d, const ZorDeviceFacts& f, arglist* list) {
    // The baseline cases fall through on purpose, so their macros add up: ZOR12E defines three
    // names, ZOR12IE two and ZOR12 one. Code that tests _ZOR12 thus works for all three kinds; a
    // break in between would end that.
    switch (f.arch) {
    case ARCH_ZOR12E: arglist_addDefine(list, "_ZOR12E", nullptr); [[fallthrough]];
    case ARCH_ZOR12IE: arglist_addDefine(list, "_ZOR12IE", nullptr); [[fallthrough]];
    case ARCH_ZOR12: arglist_addDefine(list, "_ZOR12", nullptr); break;
    case ARCH_ZOR14:
        arglist_addDefine(list, "_ZOR14", nullptr);
        if (f.has_osccal) arglist_addDefine(list, "_HAS_OSCVAL_", "1");
        break;
    case ARCH_ZOR14E: arglist_addDefine(list, "_ZOR14E", nullptr); break;
    case ARCH_ZOR14EX: arglist_addDefine(list, "_ZOR14EX", nullptr); break;
    default: break;
    }
    // Needs space optimisation as well as a flash type. The value equals __FLASHTYPE, which
    // define_memory_macros gives out regardless of the optimisation.
    if (midrange_or_enhanced(f.arch) && f.flashtype != FLASHTYPE_ABSENT && (d.opt & OPT_SPACE) == OPT_SPACE)
        arglist_addDefine(list, "_PROGMEM_", dec(f.flashtype));
}

void define_size_macros(const DriverState& d, arglist* list) {
    static const char* const kSizeNames[] = {
        "__SIZEOF_CHAR__",  "__SIZEOF_SHORT__",     "__SIZEOF_INT__",     "__SIZEOF_SHORT_LONG__",
        "__SIZEOF__INT24__", "__SIZEOF___INT24__",  "__SIZEOF_LONG__",    "__SIZEOF_LONG_LONG__",
        "__SIZEOF_FLOAT__", "__SIZEOF_DOUBLE__",    "__SIZEOF_LONG_DOUBLE__"};
    for (const char* n : {"__ZORC__", "_MPC_", "__QV", "__QVT", "_HAS_INT24"}) arglist_addDefine(list, n, nullptr);
    // The -U options have to come before the defines below. Preprocessors apply -D and -U in the
    // order given, so undefining a name afterwards would remove the new value.
    if (d.std_ == STD_C99)
        for (const char* n : kSizeNames) arglist_add(list, cache_sprintf("-U%s", n));
    // Four bytes for the 32-bit formats, three for the 24-bit ones. The -S option in
    // zor_define_family_macros uses the same two tests, and both must change together or C code
    // and assembler would disagree on sizes.
    const char* fsize = float_is_32(d) ? "4" : "3";
    const char* dsize = d.double_ == 2 ? "4" : "3";
    arglist_addDefine(list, "__SIZEOF_CHAR__", "1");
    arglist_addDefine(list, "__SIZEOF_SHORT__", "2");
    arglist_addDefine(list, "__SIZEOF_INT__", "2");
    arglist_addDefine(list, "__SIZEOF_SHORT_LONG__", "3");
    arglist_addDefine(list, "__SIZEOF_INT24__", "3");
    arglist_addDefine(list, "__SIZEOF___INT24__", "3");
    arglist_addDefine(list, "__SIZEOF_LONG__", "4");
    arglist_addDefine(list, "__SIZEOF_LONG_LONG__", d.longlong64 ? "8" : "4");
    arglist_addDefine(list, "__SIZEOF_FLOAT__", fsize);
    arglist_addDefine(list, "__SIZEOF_DOUBLE__", dsize);
    arglist_addDefine(list, "__SIZEOF_LONG_DOUBLE__", dsize);
}

void define_memory_macros(const DriverState& d, const ZorDeviceFacts& f, arglist* list) {
    if (d.debugger == DEBUGGER_INDEL2) arglist_addDefine(list, "RAVIK_INDEL", "2");
    if (d.debugger == DEBUGGER_INDEL3) arglist_addDefine(list, "RAVIK_INDEL", "3");
    arglist_addDefine(list, "_COMMON_", f.has_common ? "1" : "0");
    // Address and size are defined just for devices with common RAM, so sources have to test
    // _COMMON_ before using them.
    if (f.has_common) {
        arglist_addDefine(list, "_COMMON_ADDR_", dec(f.common_lo));
        arglist_addDefine(list, "_COMMON_SIZE_", dec(f.common_size));
    }
    arglist_addDefine(list, "_BANKCOUNT_", dec(f.banks));
    // Number of bits that select a bank: 5 banks need 3 bits, and a single bank needs 0.
    arglist_addDefine(list, "_BANKBITS_", dec(zor_bank_bits(f.banks)));
    arglist_addDefine(list, "_GPRCOUNT_", dec(f.gprbanks));
    arglist_addDefine(list, "_GPRBITS_", dec(zor_bank_bits(f.gprbanks)));
    // Defined for EEREG_INT parts whatever the flash type. Other parts need a non-zero flash type,
    // and NVMREG_INT parts do not get it at all.
    if (f.eepromint == EEREG_INT || (f.eepromint != NVMREG_INT && f.flashtype != 0))
        arglist_addDefine(list, "__DATABANK", dec(f.databank));
    if (f.flashtype != FLASHTYPE_ABSENT) arglist_addDefine(list, "__FLASHTYPE", dec(f.flashtype));
    if (d.runtime & RT_CMACROS) {
        arglist_addDefine(list, "_NVMREG_INT", "2");
        arglist_addDefine(list, "_EEREG_INT", "1");
        arglist_addDefine(list, "_NOREG_INT", "0");
        // To be compared with the three names just defined, whose values must stay equal to
        // EEREG_INT and NVMREG_INT above.
        arglist_addDefine(list, "_EEPROM_INT", dec(f.eepromint));
        // Nested on purpose: the address is given out when both the C macros and the reset bits
        // are switched on.
        if (d.runtime & RT_RESETBITS) arglist_addDefine(list, "__RESETBITS_ADDR", dec(f.resetbits_addr));
    }
    arglist_addDefine(list, "_ROMSIZE", dec(f.romsize));
    arglist_addDefine(list, "_EEPROMSIZE", dec(f.eeprom_size));
    arglist_addDefine(list, "EEPROM_SIZE", dec(f.eeprom_size));
    arglist_addDefine(list, "_FLASH_ERASE_SIZE", dec(f.flash_erase));
    arglist_addDefine(list, "_FLASH_WRITE_SIZE", dec(f.flash_write));
}

void add_legacy_include(const DriverState& d, ZorMacroMode mode, arglist* list) {
    // Assembling in PLX mode takes this one option and no legacy headers, whichever C standard is
    // set.
    if (mode == ZOR_MACROS_ASM && d.ccmode == CCMODE_PLX) {
        arglist_add(list, "--cmode=plx");
        return;
    }
    if (d.std_ != STD_C90 && d.std_ != STD_C99) return;
    const char* dir = reg_mkpath(REG_INC, "legacy");
    if (!dir) return;
    // C90 uses a plain -I. With -isystem the directory is searched after the -I ones, and warnings
    // from its headers are suppressed.
    arglist_add(list, cache_sprintf(d.std_ == STD_C90 ? "-I%s" : "-isystem%s", dir));
}
}  // namespace

// Smallest number of bits whose power of two reaches count: 5 and 8 both give 3, while 0 and 1
// give 0. The shift is done in 64 bits so that the loop also ends for counts above 2^31.
uint32_t zor_bank_bits(uint32_t count) {
    uint32_t bits = 0;
    while (count > 1 && (uint64_t(1) << bits) < count) bits++;
    return bits;
}

void zor_local_number_sizes(DriverState& d) {
    // Changes the driver's own settings to a 32-bit double and a 24-bit float, except under C99.
    // Repeating the call gives the same result, which is why both the macro and the code generator
    // steps can make it.
    if (d.std_ != STD_C99 && ((d.opt & OPT_LOCAL) || d.local_opt)) {
        d.double_ = 2;
        d.float_ = 1;
    }
}

void zor_define_family_macros(DriverState& d, const ZorDeviceFacts& f, ZorMacroMode mode, arglist* list) {
    define_alias_macros(f, list);
    define_kind_macros(d, f, list);
    // Has to run before the sizes are read below; otherwise the macros and the -S option would
    // report the sizes from before the switch.
    zor_local_number_sizes(d);
    if (mode == ZOR_MACROS_ASM) {
        arglist_add(list, "-SP2,2,2,2,2,2,2,2");
        // The last two figures are the byte sizes of float and double. After the local setting
        // above took effect, the option reads -S1,2,2,3,4,3,4.
        arglist_add(list, cache_sprintf("-S1,2,2,3,4,%d,%d", float_is_32(d) ? 4 : 3, d.double_ == 2 ? 4 : 3));
    }
    if (d.runtime & RT_CMACROS) define_size_macros(d, list);
    define_memory_macros(d, f, list);
    add_legacy_include(d, mode, list);
}

void zor_clang_options(arglist* list) {
    // Passes the argument that follows it on to the clang front end itself, so the two options
    // must stay next to each other.
    arglist_add(list, "-Xclang");
    arglist_add(list, "--constauto");
}

void zor_parser_options(arglist* list) {
    for (const char* o : {"-Gstrings,const", "-M", "-B", "-J", "-Y", "-r", "-RI", "--constauto"}) arglist_add(list, o);
}

void zor_codegen_device_words(DriverState& d, uint32_t arch) {
    if (!d.chip) return;
    // A reference, so the default and the later decrement are written back to the chip record and
    // seen by whatever reads the depth afterwards.
    uint32_t& depth = d.chip->c_chip.stackdepth;
    if (depth == 0) {
        if (arch == ARCH_ZOR12) depth = 2;
        else if (arch == ARCH_ZOR12E || arch == ARCH_ZOR12IE) depth = 4;
        else if (arch == ARCH_ZOR14) depth = 8;
        else depth = 16;
    }
    // Once the metadata holds the hardware-stack size (a later code
    // generator run), the depth has been given and lowered already.
    if (d.metadata && !md_hasHwstkSize(d.metadata)) {
        // The full depth is recorded before one level is given up to the debugger. A ZOR14 part
        // with a debugger records 8, sets the debugger mark to 1 and goes on with a depth of 7.
        md_setHwstkSize(d.metadata, depth);
        md_setDebuggerHwstk(d.metadata, d.debugger == DEBUGGER_NONE ? 0 : 1);
        if (d.debugger != DEBUGGER_NONE && depth) depth--;
    }
    if ((d.runtime & RT_OSCVAL) && d.chip->c_chip.zor1x.oschow != OSCHOW_CALWORD) {
        unsigned v = 0;
        // The text is read as hexadecimal, so "3480" means 0x3480. Text that does not parse leaves
        // the link's value as it was.
        if (std::sscanf(d.oscval_text.c_str(), "%X", &v) == 1) zor_link().oscval = v;
    }
}

void zor_codegen_options(DriverState& d, const ZorDeviceFacts& f, arglist* list) {
    // Cleared before the number sizes are settled, so on baseline parts local_opt no longer causes
    // a switch there; the OPT_LOCAL bit still does.
    if (f.arch == ARCH_ZOR12 || f.arch == ARCH_ZOR12E || f.arch == ARCH_ZOR12IE) d.local_opt = 0;
    zor_local_number_sizes(d);
    // Either of the bits 0x100 and 2 selects the IEEE format. After the local sizes took effect,
    // double is 2 and float 1, so just the first option is passed.
    if (d.double_ & 0x102) arglist_add(list, "-MIEEE_DBL");
    if (d.float_ & 0x102) arglist_add(list, "-MIEEE_FLT");
    zor_codegen_device_words(d, f.arch);
    if (d.runtime & RT_STACKCALL) arglist_add(list, "--runtime=stackcall");
}

void zor_assembler_options(const DriverState& d, const ZorDeviceFacts& f, uint64_t saved_opt, int flag_a,
                           int flag_b, const char* prog_ranges, arglist* list) {
    arglist_add(list, cache_sprintf("-mcpu=%s", f.name ? f.name : ""));
    // Hexadecimal without a prefix: a ROM size of 0x2000 gives -R2000.
    arglist_add(list, cache_sprintf("-R%llX", static_cast<unsigned long long>(f.romsize)));
    if (d.debugger != DEBUGGER_NONE) arglist_add(list, "-indel");
    arglist_add(list, "-I");
    // The level comes from the saved option word, while the speed test below reads the driver's
    // current one.
    if ((saved_opt & OPT_LEVEL_MASK) == 0) arglist_add(list, "-no_split");
    if (d.errata & ERRATA_BRANCH) arglist_add(list, "-no_bra");
    arglist_add(list, "-no_bankop");
    if (d.opt & OPT_SPEED) arglist_add(list, "-no_pa");
    // A software or hybrid stack counts as reentrant even when the reentrant setting itself is
    // off.
    const bool reentrant = d.reentrant || d.stack == STACK_HYBRID || d.stack == STACK_SOFTWARE;
    if (flag_a && !flag_b) arglist_add(list, "-no_gotobits");
    // Requires flag_a to be clear, so this option and -no_gotobits are not passed together.
    if (!flag_a && enhanced(f.arch) && reentrant) arglist_add(list, "-InfiniStack");
    if (prog_ranges && *prog_ranges) arglist_add(list, prog_ranges);
}
