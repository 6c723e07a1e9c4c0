// A family module for the tests: the 18 family's option defaults and device
// listing lines, and range hooks that log each call instead of editing
// classes, so that tests see what the shared handlers hand the family.
#include <cstdio>
#include <cstdlib>

#include "support.h"

#include "chipinfo.h"
#include "drvstate.h"
#include "family.h"
#include "obopt.h"
#include "family_defaults.h"
#include "memclass.h"

void set_option_defaults() {
    family_common_defaults();
    option_set_value(option_find_by_id(option_table(), OPT_RUNTIME), 0xFFFFFFFFFF08FA5FULL);
    drv().elf_suboptions = 1;
}

void extend_help(option_desc*) {}
// One class per space, so that the memory options have ranges to edit.
void build_memory_model() {
    std::printf("hook build_memory_model\n");
    const struct {
        const char* space;
        const char* cls;
        uint32_t lo, hi;
    } classes[] = {{"code", "CODE", 0, 0x3FFF}, {"data", "RAM", 0, 0x2FF}, {"eedata", "EEDATA", 0xF00000, 0xF000FF}};
    for (const auto& c : classes) {
        MemorySpace* s = find_memory_space(drv().spaces, c.space);
        if (!s) continue;
        MemClass* k = add_class(s, c.cls, s->ms_unit, 0, 0, 0);
        add_class_range(k, MC_RANGES, c.lo, c.hi, 0);
    }
}
void add_memory_range(option_desc* row, uint32_t lo, uint32_t hi) {
    std::printf("hook add %u %X-%X\n", row->id, lo, hi);
}
void remove_memory_range(option_desc* row, uint32_t lo, uint32_t hi) {
    std::printf("hook remove %u %X-%X\n", row->id, lo, hi);
}
void codeoffset_option(option_desc*, uint64_t offset) {
    std::printf("hook codeoffset %llX\n", (unsigned long long)offset);
}
const char* default_fill_value() { return "0xFFFF"; }
void classes_from_chip() {}
void check_c99_libraries() {}
uint32_t checksum_algorithm() { return 0; }
void print_chip_list_header() { std::printf(";name:romsize:ramsize\n"); }
int skip_chip(ChipInfo*) { return 0; }
int print_chip_entry(void*, ChipInfo* chip) {
    std::printf("%s:%X:%X\n", chip->c_name, chip->c_chip.romtop + 1, chip->c_chip.ramsize);
    return 0;
}
void end_chip_list() {}
void irq_table_html(ChipInfo*) {}
void declare_psects() {}
int builtin_applies(const BuiltinQualifier*) { return 1; }
void before_exit(int status) {
    if (std::getenv("DRV_TEST_DUMP_AT_EXIT")) {
        std::printf("exit %d\n", status);
        dump_state();
    }
}

// What driver_main needs besides the option-time hooks. The exit hook dumps
// the driver state when a test asks for it, so that a whole run's
// reconciled words can be checked.
MemorySpace* add_memory_spaces() { return nullptr; }
void chip_value_hook(ChipInfo*, int, uint64_t) {}
void chip_range_hook(ChipInfo*, int, uint32_t, uint32_t) {}
void family_setup() {}
int reserve_object_range(const ObjectRange* r) {
    std::printf("hook reserve %s %s %llX %llX\n", r->name, r->class_name ? r->class_name : "-",
                (unsigned long long)r->start, (unsigned long long)r->size);
    return r->class_name ? 1 : 0;
}

// The pass, link and output hooks the builders call: nothing added, so that
// a builder's own arguments are what a test sees.
const char* library_name(const char* base) { return base; }
const char* link_library_name(const char* base) { return base; }
void define_asm_macros(const char*, arglist*) {}
void define_c_macros(const char*, arglist*) {}
const char* first_stage_suffix() { return "parq"; }
int accepts_linker_script() { return 0; }
void clang_options(arglist*) {}
void parser_options(arglist*) {}
void codegen_options(arglist*) {}
void assembler_options(arglist*, int, int) {}
Vector* leading_libraries() { return nullptr; }
Vector* trailing_libraries() { return nullptr; }
Vector* runtime_sources(int) { return nullptr; }
Vector* extra_link_objects() { return nullptr; }
Vector* trailing_link_libraries() { return nullptr; }
void hex_fill_option(arglist*, uint32_t) {}
void hex_finish_options(arglist*) {}
void debug_format_options(arglist*, uint64_t) {}
void absolute_psect_options(arglist*) {}
void linker_class_options(arglist*) {}
void final_link_options(arglist*) {}
void write_startup(FILE*, int) {}
void prepare_source(const char*) {}
void prepare_memory_summary() {}
void read_metadata_flags() {}
void after_link() {}
