// Psect sizing: offsets of every node and the size of each psect, run to a
// fixed point because page and FSR selects depend on the offsets; and the
// resolver of the conditional blocks left in the psect lists.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "asmctx.h"

struct EncState;
struct SymState;
struct asm_node;
struct asm_sym;

struct SizeState {
    bool tlab_built = false;  // the temporary-label table holds every definition
    uint32_t passes = 0;      // passes of the last size_psect (tests)
    std::unordered_map<const asm_sym*, uint32_t> tlab_base;  // definitions before each psect
    std::unordered_map<const asm_sym*, uint64_t> start;      // lowest byte location holding code or data
    // per psect: page selects its jumps and long calls need, by target psect
    std::unordered_map<const asm_sym*, std::unordered_map<const asm_sym*, uint32_t>> select_counts;
    // per label node: the psect whose page its routine is known to return
    // with (null: not known); the fixed point of each psect's sizing
    std::unordered_map<const asm_node*, const asm_sym*> returns_with;
    bool known_off = false;  // sizing without the known page (the page split's sweeps)
    bool ccov_run = false;  // a coverage-information note psect exists
    std::unordered_set<const asm_sym*> ccov_blocks;  // psects found holding coverage block labels
};

void size_psect(AsmCtx& cx, asm_sym* psect);
// The psect a jump or call goes to (null: not known here); a temporary
// label is looked up from the walk's position.
asm_sym* size_target_psect(const EncState& enc, const asm_node* n);
// Whether a jump or long call of psect p selects its target's page before
// it (the selects of the fixed point, the known page aside).
bool size_selects_first(AsmCtx& cx, asm_sym* p, const asm_node* n);
// Gives a psect without a delta its bytes per address unit.
void size_default_delta(const SymState& syms, asm_sym* psect);
// Definitions of temporary labels in psects before `psect` (the lookup's
// starting position for a walk over it).
uint32_t size_tlab_base(const SizeState& st, const asm_sym* psect);
// The same for a psect made after the table was built (a piece of a cut
// psect, which takes the definitions that follow the rest of its psect).
void size_set_tlab_base(SizeState& st, const asm_sym* psect, uint32_t base);
void check_if_balance(AsmCtx& cx);
// Start address of a sized psect in address units (0 when it holds nothing).
uint64_t size_start(const SizeState& st, const asm_sym* psect);
// Page selects that the sized psect's jumps and long calls into `target` need.
uint32_t size_select_count(const SizeState& st, const asm_sym* psect, const asm_sym* target);
// Whether a name is "__ccov" digits `mid` digits (a coverage block label).
bool ccov_block_name(const char* name, const char* mid);
// Whether sizing found coverage block labels in the psect (only while a
// coverage-information psect exists).
bool size_has_ccov_blocks(const SizeState& st, const asm_sym* psect);
// Puts coverage start-block labels after the ordinary labels of their run.
void ccov_rearrange_labels(asm_sym* psect);
