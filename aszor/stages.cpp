// Placeholders of the passes that are not built yet (see stages.h).
#include "stages.h"

void coverage_prepare(asm_sym*) {}
void inline_psect(asm_sym*) {}
bool inline_was_copied(const asm_sym*) { return false; }
bool merge_psects() { return false; }
void write_listing() {}
