// The optimiser's entry points for the pass order: one code psect at a
// time, and the passes the driver repeats until nothing changes.
#pragma once

struct AsmCtx;
struct asm_node;
struct asm_sym;

// Empties the state of every optimiser module (tests, a second run).
void optimiser_reset();
// The jump pass leaves each coverage block's code in its block (no
// cross-jumping into a fall-through) while a coverage-information psect exists.
void optimise_psect(AsmCtx& cx, asm_sym* psect);
// Marks every node reachable from `node` with OP_REACHED (null is ignored).
void mark_reached(asm_node* node);
void opt_peephole(AsmCtx& cx, asm_sym* psect);
void opt_jumps(AsmCtx& cx, asm_sym* psect);
void opt_jumps_reset();
void opt_bank_zero(AsmCtx& cx, asm_sym* psect);
bool opt_bank_dups(AsmCtx& cx, asm_sym* psect);
