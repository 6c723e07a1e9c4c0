// 18-family pass options and library names, as functions of the run's
// option words so that the family hooks stay one-line wrappers.
#pragma once
#include <cstdint>

#include "arglist.h"
#include "vector.h"

struct DriverState;

const char* zor18_library_name(const DriverState& d, const char* base);
const char* zor18_link_library_name(const DriverState& d, const char* base);
void zor18_codegen_options(const DriverState& d, arglist* list);
void zor18_assembler_options(const DriverState& d, arglist* list);
void zor18_hex_fill_option(const DriverState& d, arglist* list, uint32_t flags);
void zor18_debug_format_options(arglist* list, uint64_t format_bit);

void zor18_parser_options(const DriverState& d, arglist* list);
void zor18_hex_finish_options(const DriverState& d, arglist* list);
// The runtime sources of a phase (RuntimeSource*, new vector); phase 0 may set -P.
Vector* zor18_runtime_sources(DriverState& d, int phase);
// Takes the metadata's errata and setjmp facts.
void zor18_read_metadata_flags(DriverState& d);
const char* zor18_first_stage_suffix(const DriverState& d);
int zor18_accepts_linker_script(const DriverState& d);
void zor18_passes_reset();
