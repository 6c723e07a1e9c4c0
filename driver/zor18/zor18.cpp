// The 18-family module of zorc18: the family hooks the shared driver calls,
// each a thin call into the family's modules (memory model, set-up, passes,
// link options, startup writer, configuration words, device pages).
#include <cstdio>

#include "alert.h"
#include "chipinfo.h"
#include "drvstate.h"
#include "family.h"
#include "family_defaults.h"
#include "memclass.h"
#include "metadata.h"
#include "obopt.h"
#include "passes.h"
#include "qvt/pro/chip.h"
#include "reg.h"
#include "strcache.h"
#include "util.h"
#include "zor18_irqpage.h"
#include "zor18_link.h"
#include "zor18_memory.h"
#include "zor18_macros.h"
#include "zor18_passes.h"
#include "zor18_setup.h"
#include "zor18_startup.h"


// ---- option time ------------------------------------------------------------

void set_option_defaults() { zor18_set_option_defaults(); }

void extend_help(option_desc*) {}

MemorySpace* add_memory_spaces() { return family_add_space(&drv().spaces, "config", 4, "Configuration bits"); }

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
void classes_from_chip() {}
void check_c99_libraries() {}
uint32_t checksum_algorithm() { return 0; }

// ---- device listing -----------------------------------------------------------

void print_chip_list_header() { std::printf(";name:romsize:ramsize\n"); }
int skip_chip(ChipInfo* chip) { return chip_is18(chip) ? 0 : 1; }
int print_chip_entry(void*, ChipInfo* chip) {
    std::printf("%s:%X:%X\n", chip->c_name, chip->c_chip.romtop + 1, chip->c_chip.ramsize);
    return 0;
}
void end_chip_list() { std::fflush(stdout); }
void irq_table_html(ChipInfo* chip) { zor18_irq_table_html(chip); }

// ---- run time -----------------------------------------------------------------

void family_setup() { zor18_family_setup(drv()); }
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
void absolute_psect_options(arglist* list) { zor18_absolute_psect_options(drv(), previous_link(), list); }
void linker_class_options(arglist* list) { zor18_linker_class_options(drv(), previous_link(), list); }
void final_link_options(arglist* list) { zor18_final_link_options(drv(), previous_link(), list); }
void after_link() {}
void hex_fill_option(arglist* list, uint32_t flags) { zor18_hex_fill_option(drv(), list, flags); }
void hex_finish_options(arglist* list) { zor18_hex_finish_options(drv(), list); }
void debug_format_options(arglist* list, uint64_t bit) { zor18_debug_format_options(list, bit); }
// --memmap declares the psects before the set-up made the stack space.
void declare_psects() {
    DriverState& d = drv();
    if (d.chip)
        zor18_declare_psects(zor18_make_stack_space(&d.spaces), chipinfo_isArch(d.chip, ARCH_ZOR18V) != 0,
                             find_memory_space(d.spaces, "eedata") != nullptr);
}
void prepare_memory_summary() { zor18_prepare_memory_summary(drv()); }
void before_exit(int) {}

// The startup text depends only on the state at the time of the call, not
// on which link it is for.
void write_startup(FILE* out, int) {
    if (drv().chip) write_startup_text(out, zor18_startup_facts(drv(), previous_link()));
}
