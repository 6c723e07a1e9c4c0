// Temporary labels. The first walk over the program enters each definition;
// later walks (after tlab_rewind) meet the same definitions again and check
// that they come in the same order, so that sizing and encoding agree.
#include "tlab.h"

#include "alert.h"
#include "node.h"
#include "sym.h"
#include "token.h"

void tlab_rewind(TlabState& st) { st.position = 0; }

void tlab_define(TlabState& st, uint16_t number, asm_node* node) {
    if (st.position >= st.entries.size()) {
        st.entries.push_back({number, node});
    } else {
        const TlabEntry& e = st.entries[st.position];
        if (e.number != number || e.node != node) alert_raise(840 /* "phase error" */);
    }
    ++st.position;
}

namespace {

// Sizing walks the program several times: each reference is reported once.
asm_val undefined_label() {
    alert_raiseOnce(803 /* "undefined temporary label" */);
    return expr_const(65535);
}

asm_val relative_to(const asm_node* node) {
    asm_val v{};
    asm_sym* psect = node->op_psect;
    v.v_rtype = RT_PSECT;
    v.v_sym = psect;
    const uint8_t delta = psect ? psect->s_psect.p_delta : 0;
    v.v_offs = delta ? node->op_offs / delta : node->op_offs;
    return v;
}

}  // namespace

asm_val tlab_lookup(const TlabState& st, uint16_t number, uint32_t direction) {
    const size_t size = st.entries.size();
    if (size == 0) return undefined_label();
    if (direction == T_TLAB_FWD) {
        for (size_t i = st.position; i < size; ++i)
            if (st.entries[i].number == number) return relative_to(st.entries[i].node);
        return undefined_label();
    }
    // backward: the definitions already passed, the nearest first
    for (size_t i = st.position < size ? st.position : size; i-- > 0;)
        if (st.entries[i].number == number) return relative_to(st.entries[i].node);
    return undefined_label();
}
