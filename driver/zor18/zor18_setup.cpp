// 18-family set-up between option parsing and the pipeline: what C99, the
// former dialects, whole-program optimisation and the debugger imply for the
// other words, then the device's classes finished and pruned.
#include "zor18_setup.h"

#include <sys/stat.h>

#include "alert.h"
#include "chipinfo.h"
#include "compiler_info.h"
#include "drvstate.h"
#include "family_defaults.h"
#include "memclass.h"
#include "metadata.h"
#include "obopt.h"
#include "qvt/pro/chip.h"
#include "reg.h"
#include "strcache.h"
#include "vector.h"
#include "zor18_memory.h"

namespace {
constexpr uint64_t kStdC90 = 1, kStdC99 = 2;
constexpr uint64_t kRuntimeInit = 0x1, kRuntimeClear = 0x2, kRuntimeFlp = 0x100, kRuntimeClink = 0x800,
                   kRuntimePlib = 0x400000, kRuntimeRamtest = 0x800000;
constexpr uint64_t kStackCompiled = 1, kStackHybrid = 2, kStackSoftware = 4;
constexpr uint64_t kCcTovan = 0x2, kCcTovane = 0x4;
constexpr uint64_t kOptLocal = 0x200000;
constexpr uint64_t kSize24 = 1, kSize32 = 2;
constexpr uint64_t kCp16 = 1, kCp24 = 2, kCpAuto = 4;

// Debugger word -> the macro its runs see.
const struct {
    uint64_t value;
    const char* macro;
} kDebuggerMacros[] = {
    {0x4, "__RAVIK_INDEL2__"}, {0x8, "__RAVIK_INDEL3__"}, {0x10, "__RAVIK_PROMLA2__"},
    {0x20, "__RAVIK_PROMLA3__"}, {0x40, "__RAVIK_FULVOR__"},
};

void define(DriverState& d, const char* name, const char* value) {
    vec_add(d.pp_options, cache_sprintf("-D%s=%s", name, value));
    compiler_info_addMacro(name, value);
}

void language_and_warnings(DriverState& d) {
    if (d.std_ == kStdC99) d.lang_features |= 0x1;
    const bool soft = d.reentrant || d.stack == kStackHybrid || d.stack == kStackSoftware;
    if ((d.runtime & kRuntimeFlp) && soft)
        alert_typedf("W", "Function-level profiling not supported in reentrant functions");
    if (d.runtime & kRuntimeRamtest) alert_raise(1420 /* "ignoring suboption \"%s\"" */, "ramtest");
}

void dialect_defaults(DriverState& d) {
    if (!(d.ccmode & (kCcTovan | kCcTovane))) return;
    d.preprocess_asm = 1;
    d.double_ = kSize32;
    d.float_ = kSize32;
    d.ident_len = 255;
    d.runtime |= kRuntimeInit | kRuntimeClear;
}

void number_sizes(DriverState& d) {
    if (d.std_ != kStdC99) {
        const bool whole_program = d.metadata && md_getGenAttr(d.metadata, "any_minkvg___");
        if (whole_program || (d.opt & kOptLocal)) {
            d.double_ = kSize32;
            d.float_ = kSize24;
        }
    }
    if (d.std_ != kStdC90 && (d.runtime & kRuntimePlib)) {
        d.runtime &= ~kRuntimePlib;
        alert_raiseOnce(1517 /* "peripheral library support only available for C90" */);
    }
}

void debugger_macros(DriverState& d) {
    for (const auto& m : kDebuggerMacros)
        if (d.debugger == m.value) define(d, m.macro, "1");
    if (d.debugger == 0x40) define(d, "__IT", "0x101");
}

void code_pointer(DriverState& d) {
    if (!d.chip) return;
    if (d.cp == kCpAuto || d.cp == 0) d.cp = d.chip->c_chip.romtop < 0x10001 ? kCp16 : kCp24;
}
bool exists(const char* path) {
    struct stat sb;
    return ::stat(path, &sb) == 0;
}
}  // namespace

const char* zor18_plib_path(const DriverState& d) {
    if (!d.chip) return nullptr;
    const char* base = d.chip->c_alias && *d.chip->c_alias ? d.chip->c_alias : d.chip->c_name;
    const char* dir = reg_instdir(REG_LIB) ? reg_instdir(REG_LIB) : "";
    const char* dialect = (d.ccmode & (kCcTovan | kCcTovane)) ? "tovan" : "obc";
    const char* lpp = cache_sprintf("%s/zor18-plib-%s-%s.lpp", dir, dialect, cache_toLower(base));
    const char* a = cache_sprintf("%s/zor18-plib-%s-%s.a", dir, dialect, cache_toLower(base));
    return !exists(lpp) && exists(a) ? a : lpp;
}

void zor18_check_plib(DriverState& d) {
    if (!d.chip || !(d.runtime & kRuntimePlib)) return;
    if (!d.chip->c_chip.plib) {
        d.runtime &= ~kRuntimePlib;
        alert_raiseOnce(1370 /* "peripheral library support is not available for the %s" */, d.chip->c_name);
    } else if (!exists(zor18_plib_path(d))) {
        d.runtime &= ~kRuntimePlib;
        alert_raise(1459 /* "peripheral library support is missing for the %s" */, d.chip->c_name);
    }
}

void zor18_setup_options(DriverState& d) {
    language_and_warnings(d);
    dialect_defaults(d);
    number_sizes(d);
    debugger_macros(d);
    code_pointer(d);
}

void zor18_set_option_defaults() {
    DriverState& d = drv();
    option_desc* t = option_table();
    family_common_defaults();
    option_set_value(option_find_by_id(t, OPT_RUNTIME), 0xFFFFFFFFFF08FA5FULL);
    d.elf_suboptions = 1;
    d.checksum.algorithm = 1;
}

void zor18_family_setup(DriverState& d) {
    zor18_setup_options(d);
    if (!d.chip) return;
    zor18_make_stack_space(&d.spaces);
    // Under the former 18-family dialects a linker script's regions take the
    // place of the device's default ranges.
    constexpr uint64_t kFormerDialects = 0x2 | 0x4;
    if ((d.ccmode & kFormerDialects) && d.linker_scripts && vec_size(d.linker_scripts))
        zor18_apply_linker_script(d.chip, d.code_space, d.data_space,
                                  static_cast<const LinkerCommandFile*>(vec_elementAt(d.linker_scripts, 0)));
    zor18_check_plib(d);
    // A debugger that reserves resources also takes one hardware stack level.
    const int debugging = zor18_reserveDebugger(d.debugger);
    if (d.metadata) {
        const uint32_t depth = d.chip->c_chip.stackdepth;
        md_setGenAttr(d.metadata, "hwstk_size", debugging && depth ? depth - 1 : depth);
        md_setGenAttr(d.metadata, "debugger_hwstk", debugging ? 1 : 0);
    }
    zor18_finish_classes(d.chip, (d.runtime & kRuntimeClink) != 0, d.isa == 1);
    prune_empty_classes(&d.spaces, &d.code_space, &d.data_space);
}

bool zor18_software_stack(const DriverState& d) {
    return d.reentrant || (d.metadata && md_getGenAttr(d.metadata, "any_reent___"));
}

void zor18_prepare_memory_summary(DriverState& d) {
    if (d.data_space) zor18_drop_class(find_class(d.data_space, "SFR"));
    if (!zor18_software_stack(d) && d.stack == kStackCompiled)
        if (MemorySpace* stack = find_memory_space(d.spaces, "stack")) stack->ms_cleared = 1;
}
