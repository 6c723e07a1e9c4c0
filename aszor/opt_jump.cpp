// The jump pass: unreachable code and unused labels go, chains of jumps are
// shortened, a skip over a jump becomes the inverted skip, a jump to a
// return becomes the return, blocks are moved so that a jump falls away,
// and two places that end with the same instructions and a jump to one
// place share one copy (cross-jumping).
#include <cstring>

#include "asmctx.h"
#include "device.h"
#include "node.h"
#include "opt_driver.h"
#include "opt_node.h"
#include "sizing.h"
#include "sym.h"

void JumpState::pass(asm_node* n) const { n->op_work[3] = walk; }
bool JumpState::visited(const asm_node* n) const { return n->op_work[3] == walk; }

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

bool label_unused(const OptState& opt, const asm_node* l) {
    if (l->op_type != K_LABEL || !l->op_label || opt_frozen(l)) return false;
    if (l->op_refs && !l->op_refs->empty()) return false;
    if (opt_pinned(opt, l->op_label) || l->op_label->s_refcnt > 1) return false;
    const char* name = l->op_label->s_name;
    return !(std::strncmp(name, "__end_of", 8) == 0 || std::strncmp(name, "__ccov", 6) == 0);
}

// Frees the unreachable nodes after an unconditional transfer.
void free_tail(AsmCtx& cx, asm_node* c) {
    for (asm_node* n = c->op_next; n && n->op_type != 0 && !opt_is_label(n);) {
        asm_node* next = n->op_next;
        if (n->op_flags & OP_SWITCH) break;
        if (!plain_insn(n)) break;
        if (!opt_frozen(n)) opt_free(cx, n);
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
bool stable_bit(const DevState& dev, const asm_node* skip) {
    int64_t f;
    if ((skip->op_flags & OPF_VOLATILE) || skip->op_arg1.a_kind != ARG_FILE || !opt_plain_const(skip->op_arg1, &f))
        return false;
    if (opt_is_const_reg(skip, 3)) return true;
    const int64_t mask = (int64_t(1) << bank_bits(dev)) - 1;
    return (f & mask) >= (chip_is_12any(dev) ? 0x10 : 0x20);
}

void invert(AsmCtx& cx, asm_node* skip) {
    skip->op_subcode ^= 1;
    opt_changed(cx.node);
}

// btfsc b; return; bcf b; return: the bit is already clear where the bcf
// stands (likewise btfss and bsf), so the bcf goes. Nothing may jump in
// between, and the bit must be one no hardware changes.
void drop_known_bit(AsmCtx& cx, asm_node* c) {
    asm_node* r = c->op_next;
    if (!r || r->op_type == 0 || !nk_is_return(r)) return;
    asm_node* b = r->op_next;
    if (!b || b->op_type != K_BITOP || opt_fixed(b) || (b->op_flags & OPF_VOLATILE)) return;
    if (b->op_subcode != (c->op_subcode == SUB_BTFSC ? SUB_BCF : SUB_BSF) || !same_bit(c, b) || !stable_bit(cx.dev, c)) return;
    asm_node* r2 = opt_next_real(b->op_next);
    if (r2 && opt_same_insn(cx, r, r2)) {
        opt_free(cx, b);
        opt_changed(cx.node);
    }
}

// The skip-over-a-jump rewrite is kept for code after a backward jump: when
// a goto stands two (or else three) nodes before the skip, its target must
// lie before the skip by the last sizing.
bool after_backward_jump(const asm_node* c) {
    const asm_node* g = c->op_prev ? c->op_prev->op_prev : nullptr;
    if (g && g->op_type != 0 && !opt_is_goto(g)) g = g->op_prev;
    if (!g || g->op_type == 0 || !opt_is_goto(g)) return true;
    asm_node* l = opt_target(g);
    const asm_node* t = l ? opt_next_real(l) : nullptr;
    return t && t->op_psect == c->op_psect && t->op_offs < c->op_offs;
}

// skip b; goto L ... L: bsf b (btfsc) or bcf b (btfss): the jump is taken
// only when the bit already has the value the instruction gives it, so the
// jump goes past it.
bool skip_known_at_target(AsmCtx& cx, asm_node* c, asm_node* j, asm_node* l) {
    asm_node* b = opt_next_real(l);
    if (!b || b->op_type != K_BITOP || opt_frozen(b) || (b->op_flags & OPF_VOLATILE) || b->op_psect != j->op_psect)
        return false;
    if (b->op_subcode != (c->op_subcode == SUB_BTFSC ? SUB_BSF : SUB_BCF) || !same_bit(c, b) || !stable_bit(cx.dev, c))
        return false;
    asm_node* after = b->op_next;
    if (!after || after->op_type == 0 || (after->op_flags & OP_SWITCH)) return false;
    opt_retarget(cx.node, j, after->op_type == K_LABEL ? after : opt_label_before(cx, after));
    return true;
}

// A bank selection: a bank bit of STATUS, or movlb on the enhanced family.
bool bank_select(const DevState& dev, const asm_node* n, int64_t* bit) {
    if (chip_is_12any(dev) || opt_fixed(n)) return false;
    if (n->op_type == K_MOVLB) {
        *bit = -1;
        return chip_is_e14(dev);
    }
    return n->op_type == K_BITOP && !chip_is_e14(dev) && opt_is_const_reg(n, 3) && opt_plain_const(n->op_arg2, bit) &&
           *bit >= 5;
}

// skip r; goto L; select; Y; L: select again  ->  select; skip r; goto L;
// Y: the test reads a core register, which no bank selection changes, and
// the jump's path sets the same selection again before anything reads it,
// so the selection may run on both paths (a skip over Y then follows).
void hoist_bank_select(AsmCtx& cx, asm_node* c, asm_node* j, asm_node* l) {
    asm_node* x = j->op_next;
    int64_t bit, again, reg, tested;
    if (!bank_select(cx.dev, x, &bit)) return;
    asm_node* y = x->op_next;
    if (!y || y->op_type == 0 || opt_is_label(y) || opt_fixed(y) || y->op_type == K_BRW || opt_is_uncond(y) ||
        bank_select(cx.dev, y, &again) || !label_follows(y, l))
        return;
    asm_node* t = opt_next_real(l);
    if (!t || !bank_select(cx.dev, t, &again) || again != bit) return;
    if (!opt_special_register(cx.dev, c) || !opt_plain_const(c->op_arg1, &reg) || reg == 0 || reg == 1) return;
    if (!opt_plain_const(c->op_arg2, &tested) || (bit < 0 ? reg == 8 : reg == 3 && tested == bit)) return;
    node_insert_after(c->op_prev, node_unlink(x));
    opt_changed(cx.node);
}

// btfsc/btfss rules; true when C is gone (the walk resumes at *resume).
bool skip_rules(AsmCtx& cx, asm_node* c, asm_node** resume) {
    if (c->op_type != K_BTFSC || !changeable(c) || opt_after_skip(c)) return false;
    drop_known_bit(cx, c);
    asm_node* j = c->op_next;
    if (!j || !opt_is_goto(j) || !changeable(j)) return false;
    asm_node* l = opt_target(j);
    if (!l) return false;
    // a skip over a jump to the next instruction does nothing
    if (label_follows(j, l) && !(c->op_flags & OPF_VOLATILE)) {
        *resume = j->op_next;
        opt_free(cx, j);
        opt_free(cx, c);
        return true;
    }
    asm_node* x = j->op_next;
    if (!x || x->op_type == 0 || opt_is_label(x) || opt_fixed(x)) return false;
    // skip; goto L; X; L:  ->  inverted skip; X
    if (opt_one_word(x) && label_follows(x, l) && after_backward_jump(c)) {
        opt_free(cx, j);
        invert(cx, c);
        return false;
    }
    // skip; goto L; goto K; L:  ->  inverted skip; goto K
    if (opt_is_goto(x) && opt_target(x) && opt_next_real(l) && opt_next_real(l) == opt_next_real(x->op_next)) {
        opt_free(cx, j);
        invert(cx, c);
        return false;
    }
    // skip; goto L; skip2; goto L  ->  inverted skip; skip2; goto L (when
    // the first test sends control to L, the inverted skip now jumps over
    // the second test straight onto its jump)
    asm_node* y = x->op_next;
    if (nk_is_skip(x) && y && opt_is_goto(y) && !opt_fixed(y) && opt_target(y) == l) {
        opt_free(cx, j);
        invert(cx, c);
        return false;
    }
    // skip; goto L; X; opposite skip of the same bit; Y; L:  ->  inverted
    // skip; X; opposite skip; Y: when the bit sends control to L, the
    // inverted skip jumps over X and the second test, meeting the bit
    // unchanged, jumps over Y
    if (opt_one_word(x) && y && y->op_type == K_BTFSC && !opt_fixed(y) && y->op_subcode == (c->op_subcode ^ 1) &&
        same_bit(c, y) && stable_bit(cx.dev, c) && y->op_next && opt_one_word(y->op_next) && !opt_fixed(y->op_next) &&
        label_follows(y->op_next, l)) {
        opt_free(cx, j);
        invert(cx, c);
        return false;
    }
    // skip; goto L; return  ->  inverted skip; return; goto L
    if ((opt_is_ret(x) || x->op_type == K_RETLW) && !opt_frozen(x)) {
        node_insert_after(c, node_unlink(x));
        invert(cx, c);
        return false;
    }
    if (skip_known_at_target(cx, c, j, l)) return false;
    hoist_bank_select(cx, c, j, l);
    return false;
}

// A skip that may be freed or retargeted round on its own.
bool plain_skip(const asm_node* s) { return s && s->op_type == K_BTFSC && !opt_fixed(s) && !opt_after_skip(s); }

// skip b; goto L; goto T ... opposite skip b; goto T; L:  ->  goto to the
// second test: both tests of the bit send control the same way, so the
// first one and the jump that followed it fall away.
void merge_opposite_tests(AsmCtx& cx, asm_node* c, asm_node* l) {
    asm_node* s1 = c->op_prev;
    asm_node* n = c->op_next;
    asm_node* p = opt_prev_real(l);
    if (!plain_skip(s1) || !n || n->op_type == 0 || !opt_is_goto(n) || !p || !opt_is_goto(p) || p == c || p == n)
        return;
    asm_node* s2 = p->op_prev;
    asm_node* t = opt_target(n);
    if (!t || opt_target(p) != t || !plain_skip(s2) || s2->op_subcode != (s1->op_subcode ^ 1) ||
        s1->op_dest != s2->op_dest || !same_bit(s1, s2) || !stable_bit(cx.dev, s1) || s2->op_psect != c->op_psect)
        return;
    opt_retarget(cx.node, c, opt_label_before(cx, s2));
    opt_free(cx, s1);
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

// Jump J becomes the instruction `from` (kind, sub-code and operands).
void become_copy(AsmCtx& cx, asm_node* j, const asm_node* from) {
    opt_drop_use(j);
    j->op_type = from->op_type;
    j->op_subcode = from->op_subcode;
    j->op_arg1 = from->op_arg1;
    j->op_arg2 = from->op_arg2;
    j->op_dest = from->op_dest;
    j->op_flags |= from->op_flags & OPF_HANDS_FLAGS;
    opt_changed(cx.node);
}

// goto and ljmp rules; true when C is gone (the walk resumes at *resume).
bool jump_rules(AsmCtx& cx, asm_node* c, asm_node** resume) {
    if (!nk_is_jump(c) || !changeable(c)) return false;
    asm_node* l = opt_target(c);
    if (!l) return false;
    // a jump to the next instruction
    if (label_follows(c, l) && !(l->op_flags & OP_SWITCH) && !opt_after_skip(c)) {
        *resume = c->op_next;
        return opt_free(cx, c) != 0;
    }
    asm_node* t = opt_next_real(l);
    // a jump to a return is the return
    if (opt_is_goto(c) && t && nk_is_return(t) && t->op_type != 0) {
        become_copy(cx, c, t);
        return false;
    }
    // a jump to a jump
    if (t && t->op_type == c->op_type && t->op_subcode == c->op_subcode && t != c) {
        asm_node* end = chain_end(c);
        if (end && end != l && end->op_type == K_LABEL) {
            opt_retarget(cx.node, c, end);
            return false;
        }
    }
    // a target followed by more labels: the last one, so the others may go
    asm_node* last = l;
    while (last->op_next && last->op_next->op_type == K_LABEL && !(last->op_next->op_flags & OP_SWITCH))
        last = last->op_next;
    if (last != l && last->op_label) {
        opt_retarget(cx.node, c, last);
        return false;
    }
    merge_opposite_tests(cx, c, l);
    return false;
}

// The ";switch padding" jump of a table that a compiler filled to a fixed
// size, after another jump of the table: the jump before it becomes a nop
// when both go to one place, or the one instruction its own target runs
// before jumping where the padding jump goes. The table keeps its size.
bool switch_padding(AsmCtx& cx, asm_node* c) {
    if (!opt_is_goto(c) || opt_frozen(c) || !c->op_remark || std::strcmp(c->op_remark, ";switch padding") != 0)
        return false;
    asm_node* p = c->op_prev;
    if (!p || p->op_type == 0 || !opt_is_goto(p) || opt_frozen(p)) return false;
    asm_node* lp = opt_target(p);
    asm_node* lc = opt_target(c);
    if (!lp || !lc) return false;
    if (lp == lc || (opt_next_real(lp) && opt_next_real(lp) == opt_next_real(lc))) {
        opt_drop_use(p);
        p->op_type = K_NOARG;
        p->op_subcode = SUB_NOP;
        p->op_arg1 = p->op_arg2 = asm_operand{};
        p->op_dest = 0;
        p->op_remark = c->op_remark;
        c->op_remark = nullptr;
        opt_changed(cx.node);
        return true;
    }
    asm_node* x = lp->op_next;
    if (!x || x->op_type == 0 || opt_is_label(x) || nk_is_skip(x) || !opt_one_word(x) || opt_fixed(x) ||
        opt_writes_pcl(x) || opt_is_uncond(x))
        return false;
    asm_node* g = x->op_next;
    if (!g || g->op_type == 0 || !opt_is_goto(g) || opt_target(g) != lc) return false;
    become_copy(cx, p, x);
    c->op_remark = nullptr;
    // the original and its jump go when nothing else reaches them: no other
    // jump names the label and no instruction falls into it
    const asm_node* before = lp->op_prev;
    if (label_unused(cx.opt, lp) && before->op_type != 0 && opt_is_uncond(before) && !opt_after_skip(before) && !opt_fixed(x) &&
        !opt_fixed(g)) {
        opt_free(cx, g);
        opt_free(cx, x);
    }
    return true;
}

// ---- block moves -------------------------------------------------------

// Longest block a move takes, so that the walks stay linear.
constexpr int kMaxBlock = 256;

// A node that may travel with a moved block.
bool movable(const asm_node* n) {
    if (!n || n->op_type == 0 || opt_fixed(n) || n->op_type == K_ORG || n->op_type == K_ALIGN || nk_is_data(n))
        return false;
    return n->op_type == K_LABEL || plain_insn(n);
}

// Links the nodes first..last (in list order) after `pos`.
void move_range(AsmCtx& cx, asm_node* first, asm_node* last, asm_node* pos) {
    first->op_prev->op_next = last->op_next;
    last->op_next->op_prev = first->op_prev;
    asm_node* after = pos->op_next;
    pos->op_next = first;
    first->op_prev = pos;
    last->op_next = after;
    after->op_prev = last;
    opt_changed(cx.node);
}

// goto L; M: body; L: test; goto M  ->  goto L; L: test; M: body; goto L:
// the loop's test now stands at its top, and the first jump goes to the
// next node (and then away).
bool rotate_loop(AsmCtx& cx, asm_node* c, asm_node* l) {
    if (label_follows(c, l)) return false;
    asm_node* j = nullptr;
    asm_node* n = l;
    for (int steps = 0; steps < kMaxBlock && n; ++steps) {
        if (n == c || !movable(n)) return false;
        if (nk_is_jump(n)) {
            j = n;
            break;
        }
        if (nk_is_skip(n)) {
            // the skipped node travels with its skip
            asm_node* skipped = opt_next_real(n->op_next);
            if (!skipped || skipped == c) return false;
            for (asm_node* m = n->op_next; m != skipped; m = m->op_next)
                if (!movable(m)) return false;
            if (!movable(skipped)) return false;
            n = skipped;
            if (nk_is_skip(n)) continue;  // a skipped skip takes its own node too
        }
        n = n->op_next;
    }
    if (!j || !(opt_is_goto(j) || j->op_type == K_LJMP)) return false;
    asm_node* m = opt_target(j);
    if (!m || m == l || m->op_psect != c->op_psect || opt_prev_real(m) != c) return false;
    move_range(cx, l, j->op_prev, c);
    opt_retarget(cx.node, j, l);
    return true;
}

// goto L, where L's block is reached only by jumps and ends in a transfer:
// the block moves to where the jump stands and the jump goes.
bool move_block(AsmCtx& cx, asm_node* c, asm_node* l) {
    asm_node* t = opt_prev_real(l);
    if (!t || !(opt_is_goto(t) || t->op_type == K_LJMP || nk_is_return(t)) || opt_after_skip(t)) return false;
    asm_node* first = t->op_next;
    if (first->op_flags & OP_SWITCH) return false;
    asm_node* last = nullptr;
    int count = 0;
    for (asm_node* n = first;; n = n->op_next) {
        if (!n || n->op_type == 0) break;
        if (n != first && n->op_type == K_LABEL && (opt_is_goto(n->op_prev) || nk_is_return(n->op_prev))) break;
        if ((n->op_flags & OP_SWITCH) != (first->op_flags & OP_SWITCH)) break;
        if (n == c || !movable(n) || ++count > kMaxBlock) return false;
        last = n;
    }
    if (!last || count < 2 || last == c || !(opt_is_goto(last) || nk_is_return(last)) || opt_after_skip(last))
        return false;
    move_range(cx, first, last, c);
    opt_free(cx, c);
    return true;
}

// Whether the psect holds what block moves must not cross: short relative
// branches (a move may put their target out of reach) and numbered
// temporary labels (a move changes which one a reference finds).
bool blocks_pinned(asm_sym* p) {
    for (asm_node* n = p->s_psect.p_node->pl_head->op_next; n && n->op_type != 0; n = n->op_next)
        if (n->op_type == K_TLABDEF || (n->op_type == K_GOTO && n->op_subcode == SUB_BRA)) return true;
    return false;
}

// Block moves for goto C; true when they changed the list (the walk
// resumes at *resume).
bool block_moves(AsmCtx& cx, asm_node* c, asm_node** resume) {
    if (!opt_is_goto(c) || !changeable(c) || opt_after_skip(c)) return false;
    asm_node* l = opt_target(c);
    if (!l || l->op_psect != c->op_psect || opt_fixed(l)) return false;
    if (rotate_loop(cx, c, l)) {
        *resume = c;
        return true;
    }
    asm_node* before = c->op_prev;
    if (move_block(cx, c, l)) {
        *resume = before->op_next;
        return true;
    }
    return false;
}

bool cross_ok(const DevState& dev, const asm_node* n) {
    return n && n->op_type != 0 && !opt_is_label(n) && !opt_fixed(n) && !opt_changes_page(dev, n) && n->op_type != K_LCALL &&
           n->op_type != K_FCALL && !nk_is_data(n);
}

// A copy of jump C, placed before `at`, that goes to a label before `to`
// (the copy that stays of two equal runs).
asm_node* jump_before(AsmCtx& cx, asm_node* at, const asm_node* c, asm_node* to) {
    asm_node* m = opt_label_before(cx, to);
    asm_node* jump = new_node(cx);
    const uint32_t serial = jump->op_serial;
    *jump = *c;
    jump->op_comment = nullptr;
    jump->op_refs = nullptr;
    jump->op_lstline = nullptr;
    jump->op_next = jump->op_prev = nullptr;
    jump->op_serial = serial;
    node_insert_after(at->op_prev, jump);
    jump->op_arg1.a_val = asm_val{};
    opt_retarget(cx.node, jump, m);
    return jump;
}

// Whether the code before a matched run is reached: walking back, a label,
// the head or a table comes before an unconditional transfer, or the
// transfer met is itself skipped.
bool run_reached(const asm_node* first) {
    int steps = 0;
    for (const asm_node* n = first->op_prev; n && ++steps <= kMaxBlock; n = n->op_prev) {
        if (n->op_type == 0 || opt_is_label(n) || (n->op_flags & OP_SWITCH)) return true;
        if (opt_is_goto(n) || nk_is_return(n)) return opt_after_skip(n);
    }
    return false;
}

// The matched runs before C and before an equal jump X: the earliest node
// of each, or nulls when no pair matched.
struct Match {
    asm_node* first_c = nullptr;
    asm_node* first_x = nullptr;
};

Match match_back(AsmCtx& cx, asm_node* c, asm_node* x) {
    Match m;
    asm_node* a = c->op_prev;
    asm_node* b = x->op_prev;
    while (cross_ok(cx.dev, a) && cross_ok(cx.dev, b) && a != x && b != c && a != b && opt_same_insn(cx, a, b)) {
        m.first_c = a, m.first_x = b;
        a = a->op_prev, b = b->op_prev;
    }
    return m;
}

// Cross-jumping: C and a later jump X to the same label end two equal runs
// of instructions; C's run becomes a jump to X's copy. The candidates come
// from the label's references (the jumps to it), not from a scan of every
// later node; of those that qualify the one placed first by the last
// sizing is taken.
// Returns the node the walk resumes at, or null when nothing changed.
asm_node* cross_jump(AsmCtx& cx, asm_node* c) {
    if (!opt_is_goto(c) || !changeable(c) || opt_after_skip(c)) return nullptr;
    asm_node* l = opt_target(c);
    if (!l || !l->op_refs) return nullptr;
    asm_node* best = nullptr;
    Match chosen;
    for (asm_node* x : *l->op_refs) {
        if (x == c || x->op_psect != c->op_psect || cx.jump.visited(x) || !opt_same_insn(cx, x, c) ||
            opt_after_skip(x) || (x->op_flags & OP_SWITCH))
            continue;
        if (best && x->op_offs >= best->op_offs) continue;
        const Match m = match_back(cx, c, x);
        if (!m.first_c || opt_after_skip(m.first_c) || (m.first_c->op_flags & OPF_REMOTE)) continue;
        // the run on C's side must not hold a node the run on X's side is
        bool overlap = false;
        for (asm_node* n = m.first_c; n != c && !overlap; n = n->op_next) overlap = n == x || n == m.first_x;
        if (overlap || !run_reached(m.first_c) || !run_reached(m.first_x)) continue;
        best = x, chosen = m;
    }
    if (!best) return nullptr;
    asm_node* jump = jump_before(cx, chosen.first_c, c, chosen.first_x);
    for (asm_node* n = chosen.first_c; n && n->op_type != 0 && !opt_is_label(n);) {
        asm_node* next = n->op_next;
        if (opt_frozen(n)) break;
        opt_free(cx, n);
        if (n == c) break;
        n = next;
    }
    free_tail(cx, jump);
    return jump->op_next;
}

// Cross-jumping into the fall-through: the instructions before C equal
// those that fall into C's target; C's copy becomes a jump into the other.
// Returns the node the walk resumes at, or null when nothing changed.
asm_node* cross_fall(AsmCtx& cx, asm_node* c) {
    if (!opt_is_goto(c) || !changeable(c) || opt_after_skip(c) || cx.size.ccov_run) return nullptr;
    asm_node* l = opt_target(c);
    if (!l || l->op_type != K_LABEL || l->op_psect != c->op_psect || c->op_arg1.a_val.v_rtype != RT_SYM) return nullptr;
    asm_node* a = c->op_prev;
    asm_node* b = l->op_prev;
    asm_node* first_a = nullptr;
    asm_node* first_b = nullptr;
    for (;;) {
        while (b && b->op_type == K_LABEL && !opt_fixed(b)) b = b->op_prev;
        if (!cross_ok(cx.dev, a) || !cross_ok(cx.dev, b) || a == b || b == c || !opt_same_insn(cx, a, b)) break;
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
    jump_before(cx, first_a, c, first_b);
    asm_node* const after = c->op_next;
    for (asm_node* n = first_a; n && n != after;) {
        asm_node* next = n->op_next;
        opt_free(cx, n);
        n = next;
    }
    opt_changed(cx.node);
    return after;
}

}  // namespace

void opt_jumps(AsmCtx& cx, asm_sym* p) {
    if ((p->s_psect.p_optim & PO_LIST) && !(p->s_psect.p_optim & PO_JUMP)) return;
    psect_list* pl = p->s_psect.p_node;
    // unreached nodes at the head of the psect
    for (asm_node* n = pl->pl_head->op_next; n && n->op_type != 0 && !(n->op_flags & OP_REACHED);) {
        asm_node* next = n->op_next;
        if (n->op_type == K_ORG) {
            mark_reached(n);
            break;
        }
        if (n->op_type == K_LABEL && !label_unused(cx.opt, n)) break;
        if (!opt_frozen(n) && (plain_insn(n) || n->op_type == K_LABEL))
            opt_free(cx, n);
        else
            break;
        n = next;
    }
    const bool pinned = blocks_pinned(p);
    if (++cx.jump.walk == 0) cx.jump.walk = 1;
    for (asm_node* c = pl->pl_head->op_next; c && c != pl->pl_tail;) {
        cx.jump.pass(c);
        asm_node* next = c->op_next;
        if (switch_padding(cx, c)) {
            c = c->op_next;
            continue;
        }
        if (c->op_type == K_LABEL) {
            if (label_unused(cx.opt, c)) {
                if (c->op_label) c->op_label->s_node = nullptr;
                opt_free(cx, c);
            }
            c = next;
            continue;
        }
        asm_node* resume = nullptr;
        if (skip_rules(cx, c, &resume) || jump_rules(cx, c, &resume)) {
            c = resume;
            continue;
        }
        if (opt_is_uncond(c) && !opt_after_skip(c) && !(c->op_flags & OP_SWITCH)) free_tail(cx, c);
        if (!pinned && block_moves(cx, c, &resume)) {
            c = resume;
            continue;
        }
        if (asm_node* r = cross_jump(cx, c)) {
            c = r;
            continue;
        }
        if (asm_node* r = cross_fall(cx, c)) {
            c = r;
            continue;
        }
        c = c->op_next;
    }
}
