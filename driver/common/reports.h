// The readers of the linker's output files (map, symbol file, CMF), the
// reports printed after a build, and the two input generators (linker
// scripts, USB descriptions) that the pipeline calls. The compile pipeline
// reaches them only through these functions.
#pragma once
#include <cstdint>
#include <cstdio>

#include "lkrfile.h"
#include "trelvo/stackguide.h"
#include "vector.h"

struct MemorySpace;
struct Metadata;
struct LinkerCommandFile;

// ---- map file and summary reports (mapinfo) -----------------------------------
void read_map_file(FILE* map, MemorySpace* spaces);
// The same where the list may be empty: the space "OTHER" for classes the
// device does not define is then made as the list's first space.
void read_map_file(FILE* map, MemorySpace** spaces);
void psect_usage_map(FILE* out, MemorySpace* spaces);
void memory_class_usage(FILE* out, MemorySpace* spaces);
void memory_overall_summary(FILE* out, MemorySpace* spaces);
void memory_summary(FILE* out, MemorySpace* spaces, int summary_only);
void hex_usage_map(FILE* out, FILE* log);
void hex_sha1_line(FILE* out, FILE* hex);
void hex_sha256_line(FILE* out, FILE* hex);
// One report line (a line feed added) to the stream, or through the message
// engine's raw print when the stream is null; nothing while the report-output
// switch is on.
void report_printf(FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One rule line: per width (the list ends with 0) the fill repeated, the runs
// joined by '|'.
void report_rule(FILE* out, int fill, ...);
// Heap copy (free() it) of the first line, searched from the file's start,
// whose first non-blank text begins with `prefix` and, when `word` is given,
// contains it; null when none.
char* map_find_line(FILE* map, const char* prefix, const char* word);
unsigned map_header_column(const char* header, const char* title);
// Heap copy (free() it) of the word at the 1-based column (0 and 1 both give
// the first word); null when the line has fewer words.
char* map_field(const char* line, unsigned column);
void mapinfo_reset();
// The unit table of the reports, by address-unit code: the word ("byte",
// "word", ...) and the divisor an amount is divided by before it is printed.
const char* report_unit_word(uint32_t unit);
uint32_t report_unit_divisor(uint32_t unit);

// ---- summary dispatcher (summary) ----------------------------------------------
// --summary bits that the dispatcher reads.
enum : uint32_t {
    SUMMARY_PSECT = 0x1, SUMMARY_MEM = 0x2, SUMMARY_HEX = 0x4, SUMMARY_FILE = 0x8, SUMMARY_CLASS = 0x10,
    SUMMARY_XML = 0x20, SUMMARY_XMLFULL = 0x40, SUMMARY_SHA1 = 0x80, SUMMARY_SHA256 = 0x100,
    SUMMARY_FILE_BITS = 0x68,
};
void write_usage_maps(MemorySpace* spaces, uint32_t file_bits);
void function_data_report(FILE* map, const char* function_data_path);

// ---- memory summary XML (memxml) ----------------------------------------------
// The file's path: "memory.xml" in the summary directory when that is one,
// the summary location itself when it is set otherwise, else in the current
// directory.
const char* memxml_path();
void write_memory_xml(uint64_t summary_bits);

// ---- symbol file (sym_table) ---------------------------------------------------
struct SymtSymbol {
    const char* name;   // interned
    uint64_t value;
    uint64_t load;
    const char* psect;  // interned, or null
};
struct SymtFunction {
    const char* name;    // the end label less "__end_of"
    const char* psect;   // the end label's psect field, or null
    const char* module;  // filled by the function data report
    uint64_t start;
    uint64_t load;
    uint64_t end;
};
typedef int (*symt_filter_fn)(const char* name);
void symt_reset();
int read_symbol_file(const char* path);
// 0 restarts (returns null); 1 gives the next accepted name or null.
const char* symt_iterate(int command);
void symt_set_filter(symt_filter_fn filter);
void symt_set_psect_filter(symt_filter_fn filter);
uint64_t symt_value(const char* name);
int symt_has_symbol(const char* name);
const SymtSymbol* symt_lookup(const char* name);
int symt_has_psect(const char* name);
uint64_t symt_psect_size(const char* name);
Vector* symt_functions();  // SymtFunction*, file order; owned by the module

// ---- CMF (cmf) -------------------------------------------------------------------
struct CmfRange {
    uint64_t low, high;
};
struct CmfUnused {
    const char* class_name;
    uint32_t delta;
    Vector* ranges;  // CmfRange*, input order
};
struct CmfSymbol {
    const char* label;
    uint64_t value;
    int64_t load_adjust;
    const char* class_name;
    uint32_t space;
    const char* psect;
    const char* object;
};
struct CmfPsect {
    const char* object;
    const char* name;
    const char* class_name;
    uint32_t space;
    uint64_t link, load, length;
    uint32_t delta;
    CmfPsect* split_next;
    CmfPsect* split_prev;
};
int cmf_open(const char* path);
int read_notes(FILE* in, const char* name);
void cmf_free();
Vector* cmf_unused_classes();                    // new vector of CmfUnused*
Vector* cmf_function_ranges(const char* label);  // new vector of CmfRange* (owned by the model)
uint64_t cmf_function_size(const char* label);
const CmfSymbol* cmf_symbol(const char* label);
CmfPsect* cmf_symbol_psect(const CmfSymbol* symbol);
// The bytes of a note psect and their count (null when there is none).
const uint8_t* cmf_note(const char* name, uint32_t* count);

// ---- stack reports (appended to the map file) and linker scripts -------------
// stack_guidance_report, stack_estimates_report: trelvo/stackguide.h
// lkr_open: lkrfile.h

// ---- input generators ------------------------------------------------------------
int usb_write_descriptors(const char* description_path, const char* c_path);
void usb_reset();
