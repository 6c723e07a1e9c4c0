// The family hook interface: the fixed set of functions that a family module
// (the 18 family of zorc18, the 10/12/14/16 families of zorc) defines and
// that the shared driver modules call at fixed points. Each program links
// exactly one family module; a hook a family does not need is empty.
#pragma once
#include <cstdint>
#include <cstdio>

#include "arglist.h"
#include "obopt.h"
#include "vector.h"

struct ChipInfo;
struct MemorySpace;

// A runtime source the pipeline compiles into the program.
struct RuntimeSource {
    // Absolute, or relative to the installation's runtime-source directory
    // (the pipeline makes such a path absolute; an absolute one is used as
    // it stands).
    const char* path;
    uint32_t flag;
};

// An absolute range of an input object.
struct ObjectRange {
    const char* name;
    const char* class_name;
    uint32_t flags;
    uint64_t start;
    uint64_t size;
};

struct ConfigRegister;
struct BuiltinQualifier;

// ---- option time ------------------------------------------------------------
void set_option_defaults();
void extend_help(option_desc* table);
MemorySpace* add_memory_spaces();
void chip_value_hook(ChipInfo* chip, int index, uint64_t value);
void chip_range_hook(ChipInfo* chip, int index, uint32_t first, uint32_t last);
void build_memory_model();
void add_memory_range(option_desc* row, uint32_t first, uint32_t last);
void remove_memory_range(option_desc* row, uint32_t first, uint32_t last);
void codeoffset_option(option_desc* row, uint64_t offset);
// The --chip handler's call once the chip is read: the family's classes.
void classes_from_chip();
// Right after option parsing: libraries of the C standard the device has.
void check_c99_libraries();
const char* default_fill_value();
// The code byte of the HEX merge's checksum specification; 0 for none.
uint32_t checksum_algorithm();
// ---- device listing -----------------------------------------------------------
void print_chip_list_header();
int skip_chip(ChipInfo* chip);
int print_chip_entry(void* ignored, ChipInfo* chip);
void end_chip_list();
void irq_table_html(ChipInfo* chip);
// ---- run time -----------------------------------------------------------------
void family_setup();
void prepare_source(const char* source);
const char* first_stage_suffix();
int accepts_linker_script();
void define_c_macros(const char* source, arglist* list);
void define_asm_macros(const char* source, arglist* list);
// Whether a builtin qualifier row applies to the device (the front ends get
// only the rows that do).
int builtin_applies(const BuiltinQualifier* row);
void clang_options(arglist* list);
void parser_options(arglist* list);
void codegen_options(arglist* list);
void assembler_options(arglist* list, int flag1, int flag2);
Vector* runtime_sources(int phase);
Vector* leading_libraries();
Vector* trailing_libraries();
const char* library_name(const char* base);
void read_metadata_flags();
int reserve_object_range(const ObjectRange* range);
Vector* extra_link_objects();
const char* link_library_name(const char* base);
Vector* trailing_link_libraries();
void absolute_psect_options(arglist* list);
void write_startup(FILE* out, int stage);
void linker_class_options(arglist* list);
void final_link_options(arglist* list);
void write_config_word(FILE* out, uint64_t address, uint64_t mask, uint64_t value);
void write_padding_word(FILE* out, uint64_t address);
void set_config_layout(ConfigRegister* reg);
void after_link();
void hex_fill_option(arglist* list, uint32_t flags);
void hex_finish_options(arglist* list);
void debug_format_options(arglist* list, uint64_t format_bit);
void declare_psects();
void prepare_memory_summary();
void before_exit(int status);
