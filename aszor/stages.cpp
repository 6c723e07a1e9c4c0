// Placeholders of the passes that are not built yet (see stages.h).
#include "stages.h"

void coverage_prepare(asm_sym*) {}
bool pa_candidate(asm_sym*) { return false; }
void inline_psect(asm_sym*) {}
bool inline_was_copied(const asm_sym*) { return false; }
void cinit_optimise(asm_sym*) {}
bool merge_psects() { return false; }
void pa_run(const std::vector<asm_sym*>&, std::vector<asm_sym*>*) {}
void e14_finish(asm_sym*) {}
void write_listing() {}
