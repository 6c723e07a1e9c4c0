// The readers of the linker's output files (map, symbol file, CMF), the
// reports printed after a build, and the two input generators (linker
// scripts, USB descriptions) that the pipeline calls. The compile pipeline
// reaches them only through these functions.
#pragma once
#include <cstdint>
#include <cstdio>

#include "vector.h"

struct MemorySpace;
struct Metadata;
struct LinkerCommandFile;

// ---- map file and summary reports --------------------------------------------
void read_map_file(FILE* map, MemorySpace* spaces);
void write_usage_maps(MemorySpace* spaces, uint32_t file_bits);
void function_data_report(FILE* map, const char* function_data_path);
// ---- symbol file ----------------------------------------------------------------
void symt_reset();
int read_symbol_file(const char* path);
typedef int (*symt_filter_fn)(const char* name);
// 0 restarts (returns null); 1 gives the next accepted name or null.
const char* symt_iterate(int command);
void symt_set_filter(symt_filter_fn filter);
uint64_t symt_value(const char* name);
uint64_t symt_psect_size(const char* name);
int symt_has_symbol(const char* name);
Vector* symt_functions();
// ---- CMF ------------------------------------------------------------------------
int cmf_open(const char* path);
void cmf_free();
// ---- stack reports (appended to the map file) ------------------------------------
int stack_guidance_report(FILE* out, Metadata* md);
int stack_estimates_report(FILE* out, Metadata* md);
// ---- linker scripts ---------------------------------------------------------------
LinkerCommandFile* lkr_open(const char* path);
// ---- input generators -----------------------------------------------------------
int usb_write_descriptors(const char* description_path, const char* c_path);
