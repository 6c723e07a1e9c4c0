// Node predicates shared by sizing, encoding, the page split and the
// optimiser.
#include "nodekind.h"

#include "node.h"

// Classifies nodes by token, subcode and flags, and uses those tests to walk back through a
// psect's list to the skips that govern a node.
bool nk_is_label(const asm_node* n) { return n->op_type == K_LABEL; }
bool nk_is_skip(const asm_node* n) { return n->op_type == K_BTFSC || n->op_type == K_DECFSZ; }
bool nk_is_jump(const asm_node* n) { return n->op_type == K_GOTO || n->op_type == K_LJMP; }
// K_RETURN counts only with subcode 5 or 6; K_RETLW counts whatever its subcode.
bool nk_is_return(const asm_node* n) {
    return n->op_type == K_RETLW || (n->op_type == K_RETURN && (n->op_subcode == 5 || n->op_subcode == 6));
}
bool nk_is_longcall(const asm_node* n) { return n->op_type == K_LCALL || n->op_type == K_FCALL; }
bool nk_is_data(const asm_node* n) { return n->op_type == K_DB || n->op_type == K_DF; }
bool nk_is_deleted(const asm_node* n) { return (n->op_flags & OPF_DELETED) != 0; }
bool nk_is_silent(const asm_node* n) {
    switch (n->op_type) {
    case K_LABEL: case K_TLABDEF: case K_ELSE: case K_ENDIF: case K_ENDM: case K_ELSIF: case K_EQU:
    case K_IF: case K_INCLUDE: case K_MESSG: case K_SET: case K_TITLE:
        return true;
    default:
        return false;
    }
}

// The walk ends at the head sentinel (op_type 0), so a node with no code before it yields null.
asm_node* nk_skipped_by(const asm_node* n) {
    asm_node* m = n->op_prev;
    while (m && m->op_type != 0 && (nk_is_deleted(m) || nk_is_silent(m))) m = m->op_prev;
    return m && m->op_type != 0 && nk_is_skip(m) ? m : nullptr;
}

// Given the second skip of btfsc, label, btfss, goto, it steps back over the label and returns the
// btfsc; a lone skip returns itself.
asm_node* nk_chain_start(asm_node* skip) {
    while (asm_node* before = nk_skipped_by(skip)) skip = before;
    return skip;
}
