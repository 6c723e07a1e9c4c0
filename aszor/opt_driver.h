// The optimiser's entry points for the pass order: one code psect at a
// time, and the passes the driver repeats until nothing changes.
#pragma once

struct asm_node;
struct asm_sym;

// Empties the state of every optimiser module (tests, a second run).
void optimiser_reset();
// `coverage`: the coverage block labels count (a coverage-information
// psect exists), so the jump pass leaves each block's code in its block
// (no cross-jumping into a fall-through).
void optimise_psect(asm_sym* psect, bool coverage);
// Marks every node reachable from `node` with OP_REACHED (null is ignored).
void mark_reached(asm_node* node);
void opt_peephole(asm_sym* psect);
void opt_jumps(asm_sym* psect, bool coverage);
void opt_jumps_reset();
void opt_bank_zero(asm_sym* psect);
bool opt_bank_dups(asm_sym* psect);
