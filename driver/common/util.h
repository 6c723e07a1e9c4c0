// The driver's file names (per-source and output-based), its own register of
// files to remove at exit, its temporary names, and the filter that lets the
// user's own linker options override the driver's.
#pragma once
#include <cstdint>

#include "arglist.h"
#include "vector.h"

struct MemorySpace;

// One unused range that the linker reported for a class (filled by the CMF
// reader, walked by for_each_unused_range).
struct UnusedRange {
    const char* class_name;
    uint32_t lo, hi;
    int32_t delta;
};

typedef void (*unused_range_fn)(const char* class_name, uint32_t lo, uint32_t hi, int32_t delta);

const char* util_registerTemp(const char* path);
// The path of a file the driver writes, once it is known to be none of the
// user's inputs (else fatal 1296).
const char* util_checkOutput(const char* path);
// The same for the file a linker option of the user's names as an output
// (-o, -M, -h+, --cmf=); other options are left alone.
void util_checkLinkerOutput(const char* option);
const char* util_tempFile();
// A name for a file that a pass will create: made inside the run's private
// temporary directory, so that nothing can be planted at it beforehand.
const char* util_tempWithExt(const char* ext);
// The run's private temporary directory (made on first use; removed at exit).
const char* util_privateDir();
const char* src_output_name(const char* path, const char* ext);
const char* out_output_name(const char* ext);
void util_removeTemps();
void util_removeFile(const char* path);
int is_asm_name(const char* name);
void add_link_option(arglist* list, const char* text);
void add_link_optionf(arglist* list, const char* format, ...) __attribute__((format(printf, 2, 3)));
void linker_option_filter(arglist* list, const char* text);
void add_class_options(MemorySpace* space, arglist* list);
void util_addUnusedRange(const char* class_name, uint32_t lo, uint32_t hi, int32_t delta);
void for_each_unused_range(unused_range_fn fn);
// Forgets the ranges of an earlier CMF reading (each reading starts afresh).
void util_clearUnusedRanges();
// Records whose first member is their name.
void* strprefix_lookup(Vector* records, const char* text);
void util_reset();
