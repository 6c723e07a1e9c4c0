// Psect sizing: offsets of every node and the size of each psect, run to a
// fixed point because page and FSR selects depend on the offsets; and the
// resolver of the conditional blocks left in the psect lists.
#pragma once
#include <cstdint>
#include <unordered_map>

struct asm_sym;

struct SizeState {
    bool tlab_built = false;  // the temporary-label table holds every definition
    uint32_t passes = 0;      // passes of the last size_psect (tests)
    std::unordered_map<const asm_sym*, uint32_t> tlab_base;  // definitions before each psect
};
extern SizeState size_state;
void size_reset();

void size_psect(asm_sym* psect);
// Definitions of temporary labels in psects before `psect` (the lookup's
// starting position for a walk over it).
uint32_t size_tlab_base(const asm_sym* psect);
void check_if_balance();
