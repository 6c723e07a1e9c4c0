// The 18-family module of zorc18: the family hooks the shared driver calls.
// This first cut carries the option defaults, the device listing and a
// plain memory model (one program class, one data class); the memory model,
// pass, link and startup hooks of the family are empty until their own
// modules land.
#include <cstdio>

#include "alert.h"
#include "chipinfo.h"
#include "drvstate.h"
#include "family.h"
#include "memclass.h"
#include "metadata.h"
#include "obopt.h"
#include "passes.h"
#include "qvt/pro/chip.h"
#include "reg.h"
#include "strcache.h"
#include "util.h"
#include "zor18_memory.h"
#include "zor18_macros.h"
#include "zor18_passes.h"
#include "zor18_setup.h"
#include "zor18_startup.h"


// ---- option time ------------------------------------------------------------

void set_option_defaults() {
    option_desc* t = option_table();
    DriverState& d = drv();
    option_set_value(option_find_by_id(t, OPT_OUTPUT), 0x4000);
    d.elf_suboptions = 1;
    option_set_value(option_find_by_id(t, OPT_RUNTIME), 0xFFFFFFFFFF08FA5FULL);
    option_set_value(option_find_by_id(t, OPT_DEBUGGER), 1);
    option_set_value(option_find_by_id(t, OPT_STACK), 1);
    option_set_value(option_find_by_id(t, OPT_PRAGMACONFIG), 2);
    if (d.std_ == 2) {
        option_set_value(option_find_by_id(t, OPT_FLOAT), 2);
        option_set_value(option_find_by_id(t, OPT_DOUBLE), 2);
    } else {
        option_set_value(option_find_by_id(t, OPT_FLOAT), 1);
        option_set_value(option_find_by_id(t, OPT_DOUBLE), 1);
        option_set_value(option_find_by_id(t, OPT_STD), 1);
    }
    d.checksum.algorithm = 1;
}

void extend_help(option_desc*) {}

MemorySpace* add_memory_spaces() {
    MemorySpace rec{};
    rec.ms_name = cache_string("config");
    rec.ms_number = 4;
    rec.ms_description = cache_string("Configuration bits");
    rec.ms_unit = MEM_UNIT_BYTE;
    return add_memory_space(&drv().spaces, &rec);
}

void chip_value_hook(ChipInfo*, int, uint64_t) {}
void chip_range_hook(ChipInfo*, int key, uint32_t first, uint32_t last) { zor18_noteDebugRange(key, first, last); }

void build_memory_model() {
    DriverState& d = drv();
    if (d.chip) zor18_build_memory_model(d.chip, &d.spaces, d.code_space, d.data_space, d.errata);
}

// Pieces of a user's range go to every class their region feeds; a part
// that lies outside every region is dropped, and a line tells the user so.
void place_user_range(option_desc* row, uint32_t first, uint32_t last, int list) {
    DriverState& d = drv();
    if (!d.chip) return;
    const int side = row->id == OPT_RAM ? SIDE_DATA : SIDE_PROGRAM;
    const bool dropped = zor18_add_range(d.chip, side, first, last, list);
    if (dropped && (row->id == OPT_ROM || row->id == OPT_RAM))
        alert_printf("%s range %X-%X lies partly outside the device's memory; that part is ignored",
                     option_display_name(row), first, last);
}

namespace {
// Under a former dialect a linker script owns the memory layout.
bool script_owns_memory() {
    const DriverState& d = drv();
    return (d.ccmode & 0x6) && (d.lkr_named || (d.linker_scripts && vec_size(d.linker_scripts)));
}
}  // namespace

void add_memory_range(option_desc* row, uint32_t first, uint32_t last) {
    if (script_owns_memory()) {
        alert_printf("RAM/ROM option ignored, linker script in use");
        return;
    }
    if (row->id == OPT_RAM || row->id == OPT_ROM) place_user_range(row, first, last, MC_RANGES);
}

void remove_memory_range(option_desc* row, uint32_t first, uint32_t last) {
    DriverState& d = drv();
    if (script_owns_memory()) {
        alert_printf("RAM/ROM/serial/checksum option ignored, linker script in use");
        return;
    }
    if (!d.chip) return;
    if (row->id == OPT_RAM) place_user_range(row, first, last, MC_USED);
    else if (row->id == OPT_ROM || row->id == OPT_SERIAL || row->id == OPT_CHECKSUM || row->id == OPT_CODEOFFSET)
        zor18_reserve_program(d.chip, first, last);
}

void codeoffset_option(option_desc* row, uint64_t offset) {
    DriverState& d = drv();
    if (script_owns_memory()) {
        alert_raise(1472 /* "--CODEOFFSET option ignored: %s" */, "linker script in use");
        return;
    }
    if (!d.chip) return;
    uint32_t first = 0, last = 0;
    if (zor18_codeOffset(d.chip, offset, &first, &last)) remove_memory_range(row, first, last);
    else alert_raise(1472 /* "--CODEOFFSET option ignored: %s" */, "duplicate or conflicting option");
}

const char* default_fill_value() { return "0xFFFF"; }

// ---- device listing -----------------------------------------------------------

void print_chip_list_header() { std::printf(";name:romsize:ramsize\n"); }
int skip_chip(ChipInfo* chip) { return chip_is18(chip) ? 0 : 1; }
int print_chip_entry(void*, ChipInfo* chip) {
    std::printf("%s:%X:%X\n", chip->c_name, chip->c_chip.romtop + 1, chip->c_chip.ramsize);
    return 0;
}
void end_chip_list() { std::fflush(stdout); }
void irq_table_html(ChipInfo*) {}

// ---- run time -----------------------------------------------------------------

void family_setup() {
    DriverState& d = drv();
    zor18_setup_options(d);
    if (!d.chip) return;
    zor18_check_plib(d);
    // A debugger that reserves resources also takes one hardware stack level.
    const int debugging = zor18_reserveDebugger(d.debugger);
    if (d.metadata) {
        const uint32_t depth = d.chip->c_chip.stackdepth;
        md_setGenAttr(d.metadata, "hwstk_size", debugging && depth ? depth - 1 : depth);
        md_setGenAttr(d.metadata, "debugger_hwstk", debugging ? 1 : 0);
    }
    zor18_finish_classes(d.chip, (d.runtime & 0x800) != 0, d.isa == 1);
}
void prepare_source(const char*) {}
const char* first_stage_suffix() { return zor18_first_stage_suffix(drv()); }
int accepts_linker_script() { return zor18_accepts_linker_script(drv()); }
void define_c_macros(const char* source, arglist* list) { zor18_define_macros(drv(), source, list, MACROS_FOR_CLANG); }
void define_asm_macros(const char* source, arglist* list) {
    zor18_define_macros(drv(), source, list, MACROS_FOR_MACROX);
}
// Of the two eeprom rows, the one with a message is for devices without
// EEPROM, the other for devices with it.
int builtin_applies(const BuiltinQualifier* row) {
    if (row->kind != 'E') return 1;
    const bool eeprom = find_memory_space(drv().spaces, "eedata") != nullptr;
    return (row->message != 0) != eeprom;
}
void clang_options(arglist*) {}
void parser_options(arglist* list) { zor18_parser_options(drv(), list); }
void codegen_options(arglist* list) { zor18_codegen_options(drv(), list); }
void assembler_options(arglist* list, int, int) { zor18_assembler_options(drv(), list); }
Vector* runtime_sources(int phase) { return zor18_runtime_sources(drv(), phase); }
Vector* leading_libraries() {
    Vector* v = vec_new();
    if (drv().runtime & 0x400000) vec_add(v, zor18_plib_path(drv()));
    return v;
}
Vector* trailing_libraries() { return nullptr; }
const char* library_name(const char* base) { return zor18_library_name(drv(), base); }
void read_metadata_flags() { zor18_read_metadata_flags(drv()); }
int reserve_object_range(const ObjectRange* range) { return zor18_reserve_object_range(drv().spaces, range); }
Vector* extra_link_objects() { return nullptr; }
const char* link_library_name(const char* base) { return zor18_link_library_name(drv(), base); }
Vector* trailing_link_libraries() { return nullptr; }
void absolute_psect_options(arglist*) {}
void linker_class_options(arglist* list) { add_class_options(drv().code_space, list); }
void final_link_options(arglist*) {}
void after_link() {}
void hex_fill_option(arglist* list, uint32_t flags) { zor18_hex_fill_option(drv(), list, flags); }
void hex_finish_options(arglist* list) { zor18_hex_finish_options(drv(), list); }
void debug_format_options(arglist* list, uint64_t bit) { zor18_debug_format_options(list, bit); }
void declare_psects() {
    const DriverState& d = drv();
    if (d.chip)
        zor18_declare_psects(chipinfo_isArch(d.chip, ARCH_ZOR18V) != 0, find_memory_space(d.spaces, "eedata") != nullptr);
}
void prepare_memory_summary() {}
void before_exit(int) {}

// The startup text depends only on the state at the time of the call, not
// on which link it is for.
void write_startup(FILE* out, int) {
    const DriverState& d = drv();
    if (!d.chip) return;
    const ChipInfo* chip = d.chip;
    StartupFacts f;
    f.chip_name = chip->c_name;
    const char* base = chip->c_alias && *chip->c_alias ? chip->c_alias : chip->c_name;
    const char* inc = reg_instdir(REG_INC);
    f.include_path = cache_sprintf("%s/proc/%s", inc ? inc : "", cache_toLower(base));
    const ChipDevice& c = chip->c_chip;
    f.has_extmem = !(c.extmem.lo == 0 && c.extmem.hi == 0);
    f.extmem_start = c.extmem.lo;
    f.arch_18v = chipinfo_isArch(chip, ARCH_ZOR18V) != 0;
    f.runtime = d.runtime;
    f.errata = d.errata;
    f.debugger = d.debugger;
    f.checksum = d.checksum.text != nullptr;
    f.serial = d.serial_text != nullptr;
    f.eeprom_space = find_memory_space(d.spaces, "eedata") != nullptr;
    f.comram_top = c.common.hi;
    f.software_stack = d.reentrant != 0;
    if (d.metadata) f.reported_interrupts = uint32_t(md_getGenAttr(d.metadata, "any_interrupts___"));
    f.stack_sizes = d.stack_text;  // the text after the stack model's ":"
    write_startup_text(out, f);
}
