// The coverage step of the run: whether the coverage block labels count.
#include "stages.h"

#include <cstring>

#include "sym.h"

// A coverage-information note psect makes the coverage block labels of the
// code psects count: sizing then marks the psects that hold them, and the
// page split cuts those only between blocks.
void coverage_prepare(SizeState& size, asm_sym* p) {
    if (!p || !(p->s_flags & SF_MACRO)) return;
    if (std::strcmp(p->s_name, "codecov_info") == 0 || std::strcmp(p->s_name, "codecov_info_hdr") == 0)
        size.ccov_run = true;
}
