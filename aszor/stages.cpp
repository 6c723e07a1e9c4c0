// Placeholders of the passes that are not built yet (see stages.h).
#include "stages.h"

void coverage_prepare(asm_sym*) {}
void inline_psect(asm_sym*) {}
bool inline_was_copied(const asm_sym*) { return false; }
void cinit_optimise(asm_sym*) {}
bool merge_psects() { return false; }
void e14_finish(asm_sym*) {}
void write_listing() {}
