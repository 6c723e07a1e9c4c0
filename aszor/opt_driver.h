// The optimiser's entry points for the pass order: one code psect at a
// time, and the passes the driver repeats until nothing changes.
#pragma once

#include <cstdint>

struct AsmCtx;
struct asm_node;
struct asm_sym;

// The jump pass's record (AsmCtx::jump): which nodes the current walk has
// passed, so that cross-jumping pairs a jump only with jumps still ahead of
// it. A node carries the number of the walk that last passed it in
// op_work[3], which only procedural abstraction uses otherwise, and only
// within its own call (a stale value there at worst hides one candidate
// for one walk). Its construction is its reset.
struct JumpState {
    uint32_t walk = 0;  // number of the current walk (0: none yet)
    void pass(asm_node* n) const;
    bool visited(const asm_node* n) const;
};

// The jump pass leaves each coverage block's code in its block (no
// cross-jumping into a fall-through) while a coverage-information psect exists.
void optimise_psect(AsmCtx& cx, asm_sym* psect);
// Marks every node reachable from `node` with OP_REACHED (null is ignored).
void mark_reached(asm_node* node);
void opt_peephole(AsmCtx& cx, asm_sym* psect);
void opt_jumps(AsmCtx& cx, asm_sym* psect);
void opt_bank_zero(AsmCtx& cx, asm_sym* psect);
bool opt_bank_dups(AsmCtx& cx, asm_sym* psect);
