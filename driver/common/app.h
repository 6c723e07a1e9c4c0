// The pass runner: puts the options every pass shares ahead of a pass's own
// arguments, applies the per-pass option files, writes the response file
// and runs the pass from the installation's bin directory with "@file".
#pragma once
#include "arglist.h"
#include "vector.h"

// The program of a pass number (the family decides passes 3 and 4).
const char* pass_tool_name(uint32_t pass);
void app_setToolName(uint32_t pass, const char* name);
// 1 when the pass succeeded, was skipped or only recorded; 0 when it failed.
// Takes ownership of the list.
int run_pass(arglist* list);
const char* responsefile_name(const char* tool);
int arglist_collect_text(void* vector, void* entry);
