// The 10/12/14/16-family module of zorc: the family hooks the shared driver
// calls, over the memory model (zor_memory) and the pass options (zor_passes).
#include <cstdio>
#include <cstring>
#include <utility>

#include "alert.h"
#include "chipinfo.h"
#include "drvstate.h"
#include "family.h"
#include "memclass.h"
#include "obopt.h"
#include "qvt/pro/chip.h"
#include "strcache.h"
#include "util.h"
#include "vector.h"
#include "zor_memory.h"
#include "zor_passes.h"
#include "zor_startup.h"

namespace {
constexpr uint64_t STD_C99 = 2;
constexpr uint64_t OPT_LOCAL = 0x200000;
constexpr uint64_t RT_RAMTEST = 0x800000;
constexpr uint64_t RT_FLP = 0x100, RT_OSCCAL = 0x10000, RT_STACKCALL = 0x100000, RT_OSCVAL = 0x200000;
constexpr uint64_t STACK_COMPILED = 1, STACK_HYBRID = 2, STACK_SOFTWARE = 4;
constexpr uint32_t OSCHOW_CALWORD = 2;

ZorDeviceFacts device_facts(const DriverState& d) {
    ZorDeviceFacts f;
    const ChipInfo* chip = d.chip;
    if (!chip) return f;
    const ChipDevice& c = chip->c_chip;
    const ChipZor1x& z = c.zor1x;
    f.name = chip->c_name;
    f.alias = chip->c_alias;
    f.arch = zor_arch(chip);
    f.has_osccal = z.osccal != 0;
    f.flashtype = z.flashtype;
    if (z.commons && vec_size(z.commons)) {
        const ChipRange* r = static_cast<const ChipRange*>(vec_elementAt(z.commons, 0));
        f.has_common = true;
        f.common_lo = r->lo;
        f.common_size = r->hi - r->lo + 1;
    }
    f.banks = z.banks;
    f.gprbanks = z.nrambanks;
    f.eepromint = z.eepromint;
    f.databank = z.databank;
    f.romsize = z.romsize;
    f.eeprom_size = chip_eepromSize(chip);
    f.flash_erase = c.flash_erase;
    f.flash_write = c.flash_write;
    return f;
}

// The stack models other than the compiled one need the enhanced devices.
void check_stack_model(DriverState& d) {
    if (zor_isEnhanced(zor_arch(d.chip)) || d.stack == STACK_COMPILED) return;
    if (d.stack == STACK_SOFTWARE)
        alert_raise(1463 /* "reentrant data stack model not supported on this device; using compiled stack for data" */);
    d.stack = STACK_COMPILED;
    option_set_value(option_find_by_id(option_table(), OPT_STACK), STACK_COMPILED);
}

// Run-time sub-options the device cannot honour are switched off with a warning.
void check_runtime_suboptions(DriverState& d) {
    const bool reentrant = d.reentrant || d.stack == STACK_HYBRID || d.stack == STACK_SOFTWARE;
    if ((d.runtime & RT_FLP) && !zor_isEnhanced(zor_arch(d.chip))) {
        d.runtime &= ~RT_FLP;
        alert_raiseOnce(1460 /* "function-level profiling is not available for the selected chip" */);
    }
    if (d.chip->c_chip.zor1x.oschow == OSCHOW_CALWORD) {
        for (auto [bit, name] : {std::pair{RT_OSCVAL, "oscval"}, std::pair{RT_OSCCAL, "osccal"}}) {
            if (!(d.runtime & bit)) continue;
            d.runtime &= ~bit;
            alert_raise(1491 /* "runtime sub-option \"%s\" is not available for this device" */, name);
        }
    }
    if ((d.runtime & RT_STACKCALL) && reentrant) {
        alert_raise(1462 /* "stack management option conflicts with data stack model and will be ignored" */);
        d.runtime &= ~RT_STACKCALL;
    }
}

void check_local_optimisation(DriverState& d) {
    if (zor_isEnhanced(zor_arch(d.chip)) || !(d.opt & OPT_LOCAL)) return;
    d.local_opt = 0;
    d.opt &= ~OPT_LOCAL;
    alert_fatal(1515 /* "enabling localized optimizations for this device is not permitted" */);
}
}  // namespace

// ---- option time ------------------------------------------------------------

void set_option_defaults() {
    option_desc* t = option_table();
    DriverState& d = drv();
    option_set_value(option_find_by_id(t, OPT_RUNTIME), uint64_t(int64_t(-16123361)));
    option_set_value(option_find_by_id(t, OPT_SUMMARY), 2);
    option_set_value(option_find_by_id(t, OPT_STACK), 1);
    if (d.std_ == STD_C99) {
        option_set_value(option_find_by_id(t, OPT_FLOAT), 2);
        option_set_value(option_find_by_id(t, OPT_DOUBLE), 2);
    } else {
        option_set_value(option_find_by_id(t, OPT_FLOAT), 1);
        option_set_value(option_find_by_id(t, OPT_DOUBLE), 1);
        option_set_value(option_find_by_id(t, OPT_STD), 1);
    }
    option_set_value(option_find_by_id(t, OPT_OUTPUT), 0x4000);
    option_set_value(option_find_by_id(t, OPT_DEBUGGER), 1);
    option_set_value(option_find_by_id(t, OPT_PRAGMACONFIG), 2);
}

void extend_help(option_desc*) {}

MemorySpace* add_memory_spaces() {
    MemorySpace rec{};
    rec.ms_name = cache_string("eedata");
    rec.ms_number = 3;
    rec.ms_description = cache_string("EEPROM space");
    rec.ms_unit = MEM_UNIT_BYTE;
    return add_memory_space(&drv().spaces, &rec);
}

void chip_value_hook(ChipInfo*, int, uint64_t) {}
void chip_range_hook(ChipInfo*, int, uint32_t, uint32_t) {}

// The shared --chip handler has no class-building call of its own yet, so
// the classes are built here, once the chip is read.
void build_memory_model() {
    zor_memoryReset();
    zor_classesFromChip(drv());
}

void add_memory_range(option_desc* row, uint32_t first, uint32_t last) {
    if (!drv().chip) return;
    if (row->id == OPT_RAM) zor_addRamRange(drv(), first, last);
    if (row->id == OPT_ROM) zor_addRomRange(drv(), first, last);
}

void remove_memory_range(option_desc* row, uint32_t first, uint32_t last) {
    DriverState& d = drv();
    if (!d.chip) return;
    if (row->id == OPT_RAM) {
        zor_removeRamRange(d, first, last);
    } else if (row->id == OPT_ROM) {
        zor_mem().range_removed = true;
        zor_reserveProgramRange(d, first, last);
    } else if (row->id == OPT_SERIAL || row->id == OPT_CHECKSUM) {
        zor_reserveProgramRange(d, first, last);
    }
}

void codeoffset_option(option_desc* row, uint64_t offset) {
    if (row->id == OPT_CODEOFFSET && drv().chip) zor_codeoffset(drv(), offset);
}

const char* default_fill_value() { return "0x3FFF"; }

// ---- device listing -----------------------------------------------------------

void print_chip_list_header() { std::printf(";name:romsize:numbanks\n"); }
int skip_chip(ChipInfo* chip) { return std::strncmp(chip->c_name, "TESK", 4) == 0 || !chip_is1x(chip); }
int print_chip_entry(void*, ChipInfo* chip) {
    std::printf("%s:%lX:%X\n", chip->c_name, static_cast<unsigned long>(chip->c_chip.zor1x.romsize),
                unsigned(chip->c_chip.zor1x.banks));
    return 0;
}
void end_chip_list() {}
void irq_table_html(ChipInfo*) {}

// ---- run time -----------------------------------------------------------------

void family_setup() {
    DriverState& d = drv();
    if (d.debugger == 0) d.debugger = 1;
    zor_local_number_sizes(d);
    if (d.runtime & RT_RAMTEST) alert_raise(1420 /* "ignoring suboption \"%s\"" */, "ramtest");
    if (!d.chip) return;
    if (zor_isEnhanced(zor_arch(d.chip)) && d.std_ == STD_C99) d.longlong64 = 1;
    check_runtime_suboptions(d);
    check_local_optimisation(d);
    check_stack_model(d);
    zor_carveCommon(d);
    zor_baselineStringPages(d);
    zor_configAndIdloc(d);
    zor_sfrClasses(d);
}

void prepare_source(const char*) {}
const char* first_stage_suffix() { return "parq"; }
int accepts_linker_script() { return 1; }
void define_c_macros(const char*, arglist* list) {
    zor_define_family_macros(drv(), device_facts(drv()), ZOR_MACROS_C, list);
}
void define_asm_macros(const char*, arglist* list) {
    zor_define_family_macros(drv(), device_facts(drv()), ZOR_MACROS_ASM, list);
}
int builtin_applies(const BuiltinQualifier*) { return 1; }
void clang_options(arglist* list) { zor_clang_options(list); }
void parser_options(arglist* list) { zor_parser_options(list); }
void codegen_options(arglist* list) { zor_codegen_options(drv(), device_facts(drv()), list); }
void assembler_options(arglist* list, int a, int b) {
    DriverState& d = drv();
    const MemClass* code = d.code_space ? find_class(d.code_space, "CODE") : nullptr;
    const char* prog = code ? class_range_text(code, "--", "prog") : nullptr;
    zor_assembler_options(d, device_facts(d), d.opt, a, b, prog, list);
}
Vector* runtime_sources(int) { return nullptr; }
Vector* leading_libraries() { return nullptr; }
Vector* trailing_libraries() { return nullptr; }
const char* library_name(const char* base) { return base; }
void read_metadata_flags() {}
int reserve_object_range(const ObjectRange*) { return 0; }
Vector* extra_link_objects() { return nullptr; }
const char* link_library_name(const char* base) { return base; }
Vector* trailing_link_libraries() { return nullptr; }
void absolute_psect_options(arglist*) {}
void linker_class_options(arglist* list) {
    for (MemorySpace* s = drv().spaces; s; s = s->ms_next) add_class_options(s, list);
}
void final_link_options(arglist*) {}
void write_config_word(FILE*, uint64_t, uint64_t, uint64_t) {}
void write_padding_word(FILE*, uint64_t) {}
void set_config_layout(ConfigRegister*) {}
void after_link() {}
void hex_fill_option(arglist*, uint32_t) {}
void hex_finish_options(arglist*) {}
void debug_format_options(arglist*, uint64_t) {}
void declare_psects() {}
void prepare_memory_summary() {}
void before_exit(int) {}

void write_startup(FILE* out, int) {
    const DriverState& d = drv();
    if (!d.chip) return;
    ZorStartupFacts f;
    f.chip_name = d.chip->c_name;
    f.arch = zor_arch(d.chip);
    const ChipZor1x& z = d.chip->c_chip.zor1x;
    f.osccal = z.osccal;
    f.osccon = z.osccon;
    f.oschow = z.oschow;
    if (z.banksize) f.banksize = z.banksize;
    f.runtime = d.runtime;
    f.errata = d.errata;
    f.debugger = d.debugger;
    f.pragmaconfig = d.pragmaconfig;
    f.reset_addr = zor_mem().reset_addr;
    f.range_removed = zor_mem().range_removed;
    f.codeoffset_given = zor_mem().codeoffset_given;
    f.checksum = d.checksum.text != nullptr;
    f.serial = d.serial_text != nullptr;
    f.reentrant = d.reentrant != 0;
    f.stack_sizes = d.stack_text;
    zor_write_startup_text(out, f);
}
