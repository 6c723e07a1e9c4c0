// Page splitting: a code psect larger than a page cannot be placed, so it
// is cut into pieces that each fit one, where control does not fall
// through and where as few jumps as possible cross the cut.
#pragma once
#include <cstdint>

#include "asmctx.h"

struct asm_node;
struct asm_sym;

struct SplitState {
    uint32_t split_no = 1;   // number of the next "_split_" psect
    uint32_t psplit_no = 0;  // number of the next "psplit$" symbol
    uint32_t sweeps = 0;     // sweeps of the last run
    uint32_t cuts = 0;       // psects cut in the last run
};

// Whether a cut may follow `node`; the first node after the cut in *after.
bool ccov_canSplit(asm_node* node, asm_node** after);
// Cuts every psect that needs it; the numbers of the pieces and of their
// symbols go on from those the context's split record holds.
void split_pages(AsmCtx& cx);
