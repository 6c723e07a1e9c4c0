// The compile pipeline: input classification and the stages every input
// goes through, from the first stage of each source to the image, the
// reports and the libraries.
#pragma once
#include <cstdint>

#include "fileid.h"

// Sorts one input into the driver lists by its kind; counts it.
FileKind classify_input(const char* path);
void compile_pipeline();
void first_stage_c(const char* source);
void first_stage_asm(const char* source, int flags);
int compile_extra_sources(int phase);
// Temporary names made by the driver set-up: the code generator's first-run
// assembly file and its function-data file.
void pipeline_makeTempNames();
const char* pipeline_firstRunAsm();
const char* pipeline_functionData();
void pipeline_reset();
