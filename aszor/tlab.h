// Temporary (numeric) labels: the definitions of a module in source order,
// and the lookup of "1f"/"1b" references relative to the definitions that
// the evaluating walk has passed.
#pragma once

#include <cstdint>
#include <vector>

#include "expr.h"

struct asm_node;

struct TlabEntry {
    uint16_t number;
    asm_node* node;
};

struct TlabState {
    std::vector<TlabEntry> entries;  // definitions in definition order
    uint32_t position = 0;           // definitions passed by the current walk
};

// A walk over the program starts again at its first definition.
void tlab_rewind(TlabState& st);
void tlab_define(TlabState& st, uint16_t number, asm_node* node);
// direction: T_TLAB_FWD or T_TLAB_BACK.
asm_val tlab_lookup(const TlabState& st, uint16_t number, uint32_t direction);
