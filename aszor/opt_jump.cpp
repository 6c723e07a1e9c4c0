// The jump pass: unreachable code and unused labels go, chains of jumps are
// shortened, a skip over a jump becomes the inverted skip, a jump to a
// return becomes the return, and two places that end with the same
// instructions and a jump to one place share one copy (cross-jumping).
#include <cstring>

#include "device.h"
#include "node.h"
#include "opt_driver.h"
#include "opt_node.h"
#include "sizing.h"
#include "sym.h"

namespace {

bool changeable(const asm_node* n) { return n && n->op_type != 0 && !opt_fixed(n); }

// Instructions whose removal changes nothing but what they compute: the
// nodes the unreachable-code rule may free.
bool plain_insn(const asm_node* n) {
    return opt_one_word(n) || nk_is_jump(n) || opt_is_call(n) || nk_is_skip(n) || n->op_type == K_PAGESEL ||
           n->op_type == K_BANKSEL || n->op_type == K_MOVLP || n->op_type == K_BRW || n->op_type == K_NOARG;
}

// Whether `label` is one of the labels standing right after `n`.
bool label_follows(const asm_node* n, const asm_node* label) {
    for (const asm_node* m = n->op_next; m && opt_is_label(m); m = m->op_next)
        if (m == label) return true;
    return false;
}

bool label_unused(const asm_node* l) {
    if (l->op_type != K_LABEL || !l->op_label || opt_frozen(l)) return false;
    if (l->op_refs && !l->op_refs->empty()) return false;
    if (opt_pinned(l->op_label) || l->op_label->s_refcnt > 1) return false;
    const char* name = l->op_label->s_name;
    return !(std::strncmp(name, "__end_of", 8) == 0 || std::strncmp(name, "__ccov", 6) == 0);
}

// Frees the unreachable nodes after an unconditional transfer.
void free_tail(asm_node* c) {
    for (asm_node* n = c->op_next; n && n->op_type != 0 && !opt_is_label(n);) {
        asm_node* next = n->op_next;
        if (n->op_flags & OP_SWITCH) break;
        if (!plain_insn(n)) break;
        if (!opt_frozen(n)) opt_free(n);
        n = next;
    }
}

// Two bit tests of the same bit of the same register.
bool same_bit(const asm_node* a, const asm_node* b) {
    int64_t fa, fb, ba, bb;
    return opt_plain_const(a->op_arg1, &fa) && opt_plain_const(b->op_arg1, &fb) && fa == fb &&
           opt_plain_const(a->op_arg2, &ba) && opt_plain_const(b->op_arg2, &bb) && ba == bb;
}

// A bit that reads the same when tested twice in a row: a STATUS flag or
// a bit of general-purpose memory, never a port or other hardware
// register.
bool stable_bit(const asm_node* skip) {
    int64_t f;
    if ((skip->op_flags & OPF_VOLATILE) || skip->op_arg1.a_kind != ARG_FILE || !opt_plain_const(skip->op_arg1, &f))
        return false;
    if (opt_is_const_reg(skip, 3)) return true;
    const int64_t mask = (int64_t(1) << bank_bits()) - 1;
    return (f & mask) >= (chip_is_12any() ? 0x10 : 0x20);
}

void invert(asm_node* skip) {
    skip->op_subcode ^= 1;
    opt_changed();
}

// btfsc b; return; bcf b; return: the bit is already clear where the bcf
// stands (likewise btfss and bsf), so the bcf goes. Nothing may jump in
// between, and the bit must be one no hardware changes.
void drop_known_bit(asm_node* c) {
    asm_node* r = c->op_next;
    if (!r || r->op_type == 0 || !nk_is_return(r)) return;
    asm_node* b = r->op_next;
    if (!b || b->op_type != K_BITOP || opt_fixed(b) || (b->op_flags & OPF_VOLATILE)) return;
    if (b->op_subcode != (c->op_subcode == SUB_BTFSC ? SUB_BCF : SUB_BSF) || !same_bit(c, b) || !stable_bit(c)) return;
    asm_node* r2 = opt_next_real(b->op_next);
    if (r2 && opt_same_insn(r, r2)) {
        opt_free(b);
        opt_changed();
    }
}

// btfsc/btfss rules; true when C is gone (the walk resumes at *resume).
bool skip_rules(asm_node* c, asm_node** resume) {
    if (c->op_type != K_BTFSC || !changeable(c) || opt_after_skip(c)) return false;
    drop_known_bit(c);
    asm_node* j = c->op_next;
    if (!j || !opt_is_goto(j) || !changeable(j)) return false;
    asm_node* l = opt_target(j);
    if (!l) return false;
    // a skip over a jump to the next instruction does nothing
    if (label_follows(j, l) && !(c->op_flags & OPF_VOLATILE)) {
        *resume = j->op_next;
        opt_free(j);
        opt_free(c);
        return true;
    }
    asm_node* x = j->op_next;
    if (!x || x->op_type == 0 || opt_is_label(x) || opt_fixed(x)) return false;
    // skip; goto L; X; L:  ->  inverted skip; X
    if (opt_one_word(x) && label_follows(x, l)) {
        opt_free(j);
        invert(c);
        return false;
    }
    // skip; goto L; goto K; L:  ->  inverted skip; goto K
    if (opt_is_goto(x) && opt_target(x) && opt_next_real(l) && opt_next_real(l) == opt_next_real(x->op_next)) {
        opt_free(j);
        invert(c);
        return false;
    }
    // skip; goto L; skip2; goto L  ->  inverted skip; skip2; goto L (when
    // the first test sends control to L, the inverted skip now jumps over
    // the second test straight onto its jump)
    asm_node* y = x->op_next;
    if (nk_is_skip(x) && y && opt_is_goto(y) && !opt_fixed(y) && opt_target(y) == l) {
        opt_free(j);
        invert(c);
        return false;
    }
    // skip; goto L; X; opposite skip of the same bit; Y; L:  ->  inverted
    // skip; X; opposite skip; Y: when the bit sends control to L, the
    // inverted skip jumps over X and the second test, meeting the bit
    // unchanged, jumps over Y
    if (opt_one_word(x) && y && y->op_type == K_BTFSC && !opt_fixed(y) && y->op_subcode == (c->op_subcode ^ 1) &&
        same_bit(c, y) && stable_bit(c) && y->op_next && opt_one_word(y->op_next) && !opt_fixed(y->op_next) &&
        label_follows(y->op_next, l)) {
        opt_free(j);
        invert(c);
    }
    return false;
}

// The end of a chain of jumps from `label`, or null when it loops.
asm_node* chain_end(asm_node* jump) {
    asm_node* label = opt_target(jump);
    for (int i = 0; i < 16 && label; ++i) {
        asm_node* t = opt_next_real(label);
        if (!t || t->op_type != jump->op_type || t->op_subcode != jump->op_subcode || t == jump) return label;
        if (t->op_remark && std::strncmp(t->op_remark, ";#", 2) == 0) return label;
        asm_node* next = opt_target(t);
        if (!next) return label;
        label = next;
    }
    return nullptr;
}

// goto and ljmp rules; true when C is gone (the walk resumes at *resume).
bool jump_rules(asm_node* c, asm_node** resume) {
    if (!nk_is_jump(c) || !changeable(c)) return false;
    asm_node* l = opt_target(c);
    if (!l) return false;
    // a jump to the next instruction
    if (label_follows(c, l) && !(l->op_flags & OP_SWITCH) && !opt_after_skip(c)) {
        *resume = c->op_next;
        return opt_free(c) != 0;
    }
    asm_node* t = opt_next_real(l);
    // a jump to a return is the return
    if (opt_is_goto(c) && t && nk_is_return(t) && t->op_type != 0) {
        opt_drop_use(c);
        c->op_type = t->op_type;
        c->op_subcode = t->op_subcode;
        c->op_arg1 = t->op_arg1;
        c->op_arg2 = t->op_arg2;
        c->op_dest = t->op_dest;
        opt_changed();
        return false;
    }
    // a jump to a jump
    if (t && t->op_type == c->op_type && t->op_subcode == c->op_subcode && t != c) {
        asm_node* end = chain_end(c);
        if (end && end != l && end->op_type == K_LABEL) {
            opt_retarget(c, end);
            return false;
        }
    }
    // a target followed by more labels: the last one, so the others may go
    asm_node* last = l;
    while (last->op_next && last->op_next->op_type == K_LABEL && !(last->op_next->op_flags & OP_SWITCH))
        last = last->op_next;
    if (last != l && last->op_label) opt_retarget(c, last);
    return false;
}

bool cross_ok(const asm_node* n) {
    return n && n->op_type != 0 && !opt_is_label(n) && !opt_fixed(n) && !opt_changes_page(n) && n->op_type != K_LCALL &&
           n->op_type != K_FCALL && !nk_is_data(n);
}

// A copy of jump C, placed before `at`, that goes to a label before `to`
// (the copy that stays of two equal runs).
asm_node* jump_before(asm_node* at, const asm_node* c, asm_node* to) {
    asm_node* m = opt_label_before(to);
    asm_node* jump = new_node();
    const uint32_t serial = jump->op_serial;
    *jump = *c;
    jump->op_comment = nullptr;
    jump->op_refs = nullptr;
    jump->op_lstline = nullptr;
    jump->op_next = jump->op_prev = nullptr;
    jump->op_serial = serial;
    node_insert_after(at->op_prev, jump);
    jump->op_arg1.a_val = asm_val{};
    opt_retarget(jump, m);
    return jump;
}

// Cross-jumping: C and another jump X to the same label end two equal runs
// of instructions; C's run becomes a jump to X's copy. Returns the node
// the walk resumes at, or null when nothing changed.
asm_node* cross_jump(asm_node* c) {
    if (!opt_is_goto(c) || !changeable(c) || opt_after_skip(c)) return nullptr;
    asm_node* l = opt_target(c);
    if (!l || !l->op_refs) return nullptr;
    for (asm_node* x : *l->op_refs) {
        if (x == c || x->op_psect != c->op_psect || !opt_same_insn(x, c) || opt_after_skip(x) ||
            (x->op_flags & OP_SWITCH))
            continue;
        asm_node* a = c->op_prev;
        asm_node* b = x->op_prev;
        asm_node* first_a = nullptr;
        asm_node* first_b = nullptr;
        while (cross_ok(a) && cross_ok(b) && a != x && b != c && a != b && opt_same_insn(a, b)) {
            first_a = a, first_b = b;
            a = a->op_prev, b = b->op_prev;
        }
        if (!first_a || opt_after_skip(first_a)) continue;
        // the run on C's side must not hold a node the run on X's side is
        for (asm_node* m = first_a; m != c; m = m->op_next)
            if (m == x || m == first_b) return nullptr;
        asm_node* jump = jump_before(first_a, c, first_b);
        for (asm_node* n = first_a; n && n->op_type != 0 && !opt_is_label(n);) {
            asm_node* next = n->op_next;
            if (opt_frozen(n)) break;
            opt_free(n);
            if (n == c) break;
            n = next;
        }
        free_tail(jump);
        return jump->op_next;
    }
    return nullptr;
}

// Cross-jumping into the fall-through: the instructions before C equal
// those that fall into C's target; C's copy becomes a jump into the other.
// Returns the node the walk resumes at, or null when nothing changed.
asm_node* cross_fall(asm_node* c) {
    if (!opt_is_goto(c) || !changeable(c) || opt_after_skip(c) || size_state.ccov_run) return nullptr;
    asm_node* l = opt_target(c);
    if (!l || l->op_type != K_LABEL || l->op_psect != c->op_psect || c->op_arg1.a_val.v_rtype != RT_SYM) return nullptr;
    asm_node* a = c->op_prev;
    asm_node* b = l->op_prev;
    asm_node* first_a = nullptr;
    asm_node* first_b = nullptr;
    for (;;) {
        while (b && b->op_type == K_LABEL && !opt_fixed(b)) b = b->op_prev;
        if (!cross_ok(a) || !cross_ok(b) || a == b || b == c || !opt_same_insn(a, b)) break;
        first_a = a, first_b = b;
        a = a->op_prev, b = b->op_prev;
    }
    if (!first_a || opt_after_skip(first_a) || (first_a->op_flags & (uint32_t(OP_SWITCH) | OPF_REMOTE | OPF_VOLSFR)))
        return nullptr;
    // the two runs must not overlap
    for (asm_node* m = first_a; m != c; m = m->op_next)
        if (m == first_b || m == l) return nullptr;
    for (asm_node* m = first_b; m && m != l; m = m->op_next)
        if (m == c) return nullptr;
    jump_before(first_a, c, first_b);
    asm_node* const after = c->op_next;
    for (asm_node* n = first_a; n && n != after;) {
        asm_node* next = n->op_next;
        opt_free(n);
        n = next;
    }
    opt_changed();
    return after;
}

}  // namespace

void opt_jumps(asm_sym* p) {
    if ((p->s_psect.p_optim & PO_LIST) && !(p->s_psect.p_optim & PO_JUMP)) return;
    psect_list* pl = p->s_psect.p_node;
    // unreached nodes at the head of the psect
    for (asm_node* n = pl->pl_head->op_next; n && n->op_type != 0 && !(n->op_flags & OP_REACHED);) {
        asm_node* next = n->op_next;
        if (n->op_type == K_ORG) {
            mark_reached(n);
            break;
        }
        if (n->op_type == K_LABEL && !label_unused(n)) break;
        if (!opt_frozen(n) && (plain_insn(n) || n->op_type == K_LABEL))
            opt_free(n);
        else
            break;
        n = next;
    }
    for (asm_node* c = pl->pl_head->op_next; c && c != pl->pl_tail;) {
        asm_node* next = c->op_next;
        if (c->op_type == K_LABEL) {
            if (label_unused(c)) {
                if (c->op_label) c->op_label->s_node = nullptr;
                opt_free(c);
            }
            c = next;
            continue;
        }
        asm_node* resume = nullptr;
        if (skip_rules(c, &resume) || jump_rules(c, &resume)) {
            c = resume;
            continue;
        }
        if (opt_is_uncond(c) && !opt_after_skip(c) && !(c->op_flags & OP_SWITCH)) free_tail(c);
        if (asm_node* r = cross_jump(c)) {
            c = r;
            continue;
        }
        if (asm_node* r = cross_fall(c)) {
            c = r;
            continue;
        }
        c = c->op_next;
    }
}
