// The passes that the fixed pass order calls, gathered in one place: the
// configuration words, sizing, the page split, coverage, the optimiser,
// inlining, merging, procedural abstraction and the writers. Each module
// keeps its record in the run's context; this header gives the pass order
// one view of them.
#pragma once

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "objout.h"
#include "pagesplit.h"
#include "sizing.h"
#include "opt_driver.h"
#include "opt_pa.h"

struct AsmCtx;
struct asm_sym;

void cfg_make_psects(AsmCtx& cx);
void coverage_prepare(SizeState& size, asm_sym* psect);
// Inlining: calls of routines whose psect has the inline flag become copies.
// Its record (AsmCtx::inl); its construction is its reset.
struct InlineState {
    uint32_t copies = 0;  // running number of the copies made (names of copied labels)
    std::unordered_map<const asm_sym*, uint8_t> inlinable;  // routine psect -> 1 yes, 2 no
    std::unordered_set<const asm_sym*> copied;              // routine psects copied at least once
};
void inline_psect(AsmCtx& cx, asm_sym* psect);
// Whether the inlining pass copied the psect's code into its callers.
bool inline_was_copied(const InlineState& inl, const asm_sym* psect);
// The initializer fetch of the "cinit" psect.
void cinit_optimise(AsmCtx& cx, asm_sym* psect);
void opt_fetch_init(AsmCtx& cx, asm_sym* psect);
// The merge rounds' record (AsmCtx::merge): psects sized during the current
// series of merge rounds and unchanged since, so a round sizes only what the
// last merge changed and a series stays linear in the program instead of
// sizing everything once per merge. Emptied when a series ends; its
// construction is its reset.
struct MergeState {
    std::unordered_set<const asm_sym*> sized;
    // weight of the references from a psect into each other psect, kept up
    // to date by every merge rather than rescanned
    std::unordered_map<const asm_sym*, std::unordered_map<asm_sym*, uint64_t>> refs;
    std::unordered_map<const asm_sym*, bool> position;  // opt_position_dependent, per psect
};
// One merge round; true when it changed something.
bool merge_psects(AsmCtx& cx);
// The page-select clean-up of enhanced 14-bit devices.
void e14_finish(AsmCtx& cx, asm_sym* psect);
void opt_e14_pagesel(AsmCtx& cx, asm_sym* psect);
void write_text_output(AsmCtx& cx);
