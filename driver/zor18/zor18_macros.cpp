// 18-family predefined macros: device names and sizes, number sizes, errata,
// instruction set, dialect macros and the peripheral library's headers.
#include "zor18_macros.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "chipinfo.h"
#include "drvstate.h"
#include "metadata.h"
#include "qvt/pro/chip.h"
#include "reg.h"
#include "strcache.h"

namespace {
// Appends the predefined macros and size options for one preprocessor run to an argument list. The
// entry function settles the floating-point sizes in the driver state first, because the size
// options and the size macros read them afterwards; helpers then add device names, memory sizes
// and dialect macros. A run without a chip gets nothing. The mode decides whether the options
// meant only for the macrox run are added.
constexpr uint64_t kStdC99 = 2;
constexpr uint64_t kRuntimeCmacros = 0x1000, kRuntimePlib = 0x400000;
constexpr uint64_t kErrata4000 = 0x1;
constexpr uint64_t kCcObc = 0x1, kCcTovan = 0x2, kCcTovane = 0x4, kCcPlx = 0x40, kCcIar = 0x80;
constexpr uint64_t kOptLocal = 0x200000;
constexpr uint64_t kIsaXinst = 1, kCp16 = 1;

// The size macros defined with --runtime=cmacros (and first undefined under C99).
const char* const kSizeMacros[] = {
    "__SIZEOF_CHAR__",  "__SIZEOF_SHORT__",     "__SIZEOF_INT__",   "__SIZEOF_SHORT_LONG__",
    "__SIZEOF_INT24__", "__SIZEOF___INT24__",   "__SIZEOF_LONG__",  "__SIZEOF_LONG_LONG__",
    "__SIZEOF_FLOAT__", "__SIZEOF_DOUBLE__",    "__SIZEOF_LONG_DOUBLE__",
};

const char* num(uint64_t v) { return cache_sprintf("%llu", (unsigned long long)v); }
// Yields 4 bytes when bit 1 or bit 8 of the size word is set and 3 otherwise, so a word of 2 gives
// 4 and a word of 1 gives 3.
int bytes(uint64_t size_word) { return (size_word & 0x102) ? 4 : 3; }
// The range 0 to 0 stands for memory the device does not have, so a region of only the byte at
// address 0 cannot be expressed.
bool empty(const AddrRange& r) { return r.lo == 0 && r.hi == 0; }

void chip_names(const ChipInfo* chip, arglist* list) {
    // The alias gets the same three spellings as the name, so source written for either one
    // compiles.
    for (const char* n : {chip->c_name, chip->c_alias}) {
        if (!n || !*n) continue;
        arglist_addDefine(list, cache_sprintf("__%s", n), nullptr);
        arglist_addDefine(list, cache_sprintf("__%s__", n), nullptr);
        arglist_addDefine(list, cache_sprintf("_%s", n), nullptr);
    }
}

void size_macros(DriverState& d, arglist* list) {
    if (!(d.runtime & kRuntimeCmacros)) return;
    arglist_addDefine(list, "__QV", nullptr);
    arglist_addDefine(list, "__QVT", nullptr);
    arglist_addDefine(list, "_HAS_INT24", nullptr);
    // The -U options are added before the definitions because the options take effect in order;
    // the other way round they would remove the new values.
    if (d.std_ == kStdC99)
        for (const char* m : kSizeMacros) arglist_add(list, cache_sprintf("-U%s", m));
    // Runs parallel to kSizeMacros, so the two lists must keep the same order and length. The long
    // long entry depends on a language feature bit, and double and long double share one size
    // word.
    const char* values[] = {"1", "2", "2", "3", "3", "3", "4", (d.lang_features & 0x1) ? "8" : "4",
                            num(bytes(d.float_)), num(bytes(d.double_)), num(bytes(d.double_))};
    for (size_t i = 0; i < sizeof kSizeMacros / sizeof kSizeMacros[0]; i++) arglist_addDefine(list, kSizeMacros[i], values[i]);
}

void memory_macros(const DriverState& d, const ChipDevice& c, arglist* list) {
    // romtop is the last address, so the size is one more; widening first keeps a top of
    // 0xFFFFFFFF from wrapping to 0.
    arglist_addDefine(list, "_ROMSIZE", num(uint64_t(c.romtop) + 1));
    arglist_addDefine(list, "_RAMSIZE", num(c.ramsize));
    arglist_addDefine(list, "_EEPROMSIZE", num(empty(c.eeprom) ? 0 : uint64_t(c.eeprom.hi) + 1 - c.eeprom.lo));
    arglist_addDefine(list, "_FLASH_ERASE_SIZE", num(c.flash_erase));
    arglist_addDefine(list, "_FLASH_WRITE_SIZE", num(c.flash_write));
    const bool common = !empty(c.common);
    arglist_addDefine(list, "_COMMON_", common ? "1" : "0");
    if (!common) return;
    // With the extended instruction set the first 96 bytes do not count as common memory. A range
    // of 0 to 127 then starts at 96 with size 32, while 0 to 95 leaves size 0 and no address
    // macro.
    const uint64_t start = uint64_t(c.common.lo) + (d.isa == kIsaXinst ? 96 : 0);
    uint64_t size = 0;
    if (c.common.hi > start) {
        arglist_addDefine(list, "_COMMON_ADDR_", num(start));
        size = uint64_t(c.common.hi) + 1 - start;
    }
    arglist_addDefine(list, "_COMMON_SIZE_", num(size));
}

bool assembler_source(const char* source) {
    // Only the text from the last dot is compared, without regard to case; a null source or one
    // without a dot is no assembler source.
    const char* dot = source ? std::strrchr(source, '.') : nullptr;
    if (!dot) return false;
    for (const char* ext : {".as", ".asm", ".s", ".sx"})
        if (strcasecmp(dot, ext) == 0) return true;
    return false;
}

void dialect_macros(const DriverState& d, const ChipInfo* chip, const char* source, arglist* list, int mode) {
    // The first group takes precedence: when one of its bits is set, the macros of the second
    // group are not defined even if its bits are set too.
    if (d.ccmode & (kCcObc | kCcPlx | kCcIar)) {
        if (d.runtime & kRuntimeCmacros) {
            arglist_addDefine(list, "__ZORC18__", nullptr);
            arglist_addDefine(list, "_MPC_", nullptr);
        }
        if (chip->c_arch && chip->c_arch->value != ARCH_ZOR18)
            arglist_addDefine(list, cache_sprintf("_%s", chip->c_arch->name), nullptr);
    } else if (d.ccmode & (kCcTovan | kCcTovane)) {
        arglist_addDefine(list, "__18CXX", "1");
        arglist_addDefine(list, d.cp == kCp16 ? "__SMALL__" : "__LARGE__", "1");
        if (mode == MACROS_FOR_MACROX && assembler_source(source)) arglist_add(list, "--cmode=quenra");
    }
    if (mode == MACROS_FOR_MACROX && (d.ccmode & kCcPlx)) arglist_add(list, "--cmode=plx");
}
}  // namespace

void zor18_define_macros(DriverState& d, const char* source, arglist* list, int mode) {
    const ChipInfo* chip = d.chip;
    if (!chip) return;
    const ChipDevice& c = chip->c_chip;
    chip_names(chip, list);
    if (!empty(c.extmem)) arglist_addDefine(list, "__EXTMEM", num(uint64_t(c.extmem.hi) + 1 - c.extmem.lo));
    if (d.std_ != kStdC99 && ((d.metadata && md_getGenAttr(d.metadata, "any_minkvg___")) || (d.opt & kOptLocal))) {
        // Sets double to 4 bytes and float to 3, which makes the list below -S1,2,2,3,4,3,4. The
        // change is made in the caller's state and stays after the return.
        d.double_ = 2;
        d.float_ = 1;
    }
    if (mode == MACROS_FOR_MACROX) {
        arglist_add(list, "-SP3,3,3,3,3,3,3");
        arglist_add(list, cache_sprintf("-S1,2,2,3,4,%d,%d", bytes(d.float_), bytes(d.double_)));
    }
    size_macros(d, list);
    memory_macros(d, c, list);
    if (d.errata & kErrata4000) arglist_addDefine(list, "ERRATA_4000_BOUNDARY", nullptr);
    arglist_addDefine(list, "_ERRATA_TYPES", num(d.errata));
    if (const char* family = chipinfo_value(chip, "FAMILY"); family && *family)
        arglist_addDefine(list, cache_sprintf("_%s_FAMILY_", cache_toUpper(family)), nullptr);
    if (chip_isJChip(chip)) arglist_addDefine(list, "__J_PART", nullptr);
    arglist_addDefine(list, d.isa == kIsaXinst ? "__EXTENDED18__" : "__TRADITIONAL18__", "1");
    arglist_addDefine(list, "_ZOR18", nullptr);
    dialect_macros(d, chip, source, list, mode);
    if (d.runtime & kRuntimePlib) {
        arglist_addDefine(list, "_PLIB", nullptr);
        // A missing include directory is replaced by an empty string before the join. Under C99
        // the result is passed as a system directory, otherwise as an ordinary one.
        const char* dir = cache_pathJoin(reg_instdir(REG_CINC) ? reg_instdir(REG_CINC) : "", "plib");
        arglist_add(list, cache_sprintf(d.std_ == kStdC99 ? "-isystem%s" : "-I%s", dir));
    }
}
