// Placeholders of the passes that are not built yet (see stages.h).
#include "stages.h"

#include "node.h"

void cfg_make_psects() {}
void coverage_prepare(asm_sym*) {}
bool pa_candidate(asm_sym*) { return false; }
void inline_psect(asm_sym*) {}
bool inline_was_copied(const asm_sym*) { return false; }
void cinit_optimise(asm_sym*) {}
void optimise_psect(asm_sym*) {}
bool merge_psects() { return false; }
void pa_run(const std::vector<asm_sym*>&, std::vector<asm_sym*>*) {}
void e14_finish(asm_sym*) {}
void write_text_output() {}
// Until psects are cut at page boundaries, this step only sizes every
// psect (as the first sweep of the split does) so that output sees final
// offsets.
void split_pages() {
    for (psect_list* pl : node_state.ps_list) size_psect(pl->pl_sym);
}
void write_listing() {}
