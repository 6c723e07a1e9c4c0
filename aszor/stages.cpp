// Placeholders of the passes that are not built yet (see stages.h).
#include "stages.h"

#include <cstring>

#include "sym.h"

// A coverage-information note psect makes the coverage block labels of the
// code psects count: sizing then marks the psects that hold them, and the
// page split cuts those only between blocks.
void coverage_prepare(asm_sym* p) {
    if (!p || !(p->s_flags & SF_MACRO)) return;
    if (std::strcmp(p->s_name, "codecov_info") == 0 || std::strcmp(p->s_name, "codecov_info_hdr") == 0)
        size_state.ccov_run = true;
}
bool pa_candidate(asm_sym*) { return false; }
void inline_psect(asm_sym*) {}
bool inline_was_copied(const asm_sym*) { return false; }
void cinit_optimise(asm_sym*) {}
void optimise_psect(asm_sym*) {}
bool merge_psects() { return false; }
void pa_run(const std::vector<asm_sym*>&, std::vector<asm_sym*>*) {}
void e14_finish(asm_sym*) {}
