// Node predicates and node makers shared by the optimiser's passes.
#include "opt_node.h"

#include "asmctx.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "device.h"
#include "expr.h"
#include "node.h"
#include "qvdebug.h"
#include "strcache.h"
#include "sym.h"
#include "token.h"

// Answers the questions optimiser passes ask about instruction nodes and psects, and keeps label
// references and use counts right when those passes edit code. The predicates build on one
// another: operand tests feed the register-write tests, and those feed the bank and page tests.
// Edits go through opt_retarget and opt_free, which both take the old use away with opt_drop_use
// before the operand is overwritten or the node freed, and set the shared changed flag. The pinned
// labels and the running label number live in OptState.
uint32_t opt_next_label_number(OptState& opt) { return ++opt.label_counter; }
void opt_pin(OptState& opt, const asm_sym* label) { opt.pinned.insert(label); }
bool opt_pinned(const OptState& opt, const asm_sym* label) { return opt.pinned.count(label) != 0; }

void opt_note_bound(const asm_sym* p) {
    tracef(__FILE__, __LINE__, "optimiser: psect %s did not settle after %u cycles", p->s_name, kOptMaxCycles);
}

bool opt_is_label(const asm_node* n) { return n && (n->op_type == K_LABEL || n->op_type == K_TLABDEF); }
bool opt_is_sentinel(const asm_node* n) { return !n || n->op_type == 0; }
bool opt_frozen(const asm_node* n) { return (n->op_flags & OPF_FROZEN) != 0; }
// OPF_FROZEN is a mask of two bits (0x1020), and either one is enough to freeze a node.
bool opt_fixed(const asm_node* n) { return (n->op_flags & (OPF_FROZEN | OP_SWITCH)) != 0; }

bool opt_is_call(const asm_node* n) {
    return n->op_type == K_CALL || n->op_type == K_LCALL || n->op_type == K_FCALL || n->op_type == K_CALLW;
}
// K_GOTO also carries the bra form, so the subcode has to be checked as well as the type.
bool opt_is_goto(const asm_node* n) { return n->op_type == K_GOTO && n->op_subcode == SUB_GOTO; }
// Judges the node by its kind alone. Right after a skip, such a transfer may still be passed over,
// so a caller that needs to know control stops here must also ask opt_after_skip.
bool opt_is_uncond(const asm_node* n) { return nk_is_jump(n) || nk_is_return(n); }
bool opt_is_ret(const asm_node* n) { return n->op_type == K_RETURN && n->op_subcode == SUB_RETURN; }

// Starts strictly before n, while opt_next_real may return the node it is given; pass n->op_next
// there to look past n. Reaching the sentinel gives null.
asm_node* opt_prev_real(const asm_node* n) {
    asm_node* p = n->op_prev;
    while (p && p->op_type != 0 && opt_is_label(p)) p = p->op_prev;
    return p && p->op_type != 0 ? p : nullptr;
}

bool opt_after_skip(const asm_node* n) {
    const asm_node* p = opt_prev_real(n);
    return p && nk_is_skip(p);
}

asm_node* opt_next_real(asm_node* n) {
    while (n && n->op_type != 0 && opt_is_label(n)) n = n->op_next;
    return n && n->op_type != 0 ? n : nullptr;
}

asm_node* opt_target(const asm_node* n) { return node_jump_target(n); }

// The kind of table is decided as the scan goes: transfers_only holds until an entry that is no
// unconditional transfer turns up, and targets collects the labels of the jumps seen so far.
// Labels before the first entry cannot end the table. After three gotos, a label followed by movlw
// ends it, but a label followed by another goto does not.
asm_node* opt_table_end(const asm_node* jump) {
    std::unordered_set<const asm_node*> targets;
    bool transfers_only = true;
    uint32_t entries = 0;
    asm_node* m = jump->op_next;
    for (; m && m->op_type != 0 && m->op_type != K_ORG && entries < 256; m = m->op_next) {
        if (nk_is_deleted(m)) continue;
        if (!opt_is_label(m)) {
            ++entries;
            transfers_only = transfers_only && opt_is_uncond(m);
            if (const asm_node* t = opt_target(m)) targets.insert(t);
        } else if (entries > 0) {
            const asm_node* r = opt_next_real(m);
            if (transfers_only ? !r || !opt_is_uncond(r) : targets.count(m) != 0) break;
        }
    }
    return m;
}

namespace {

// Kinds and nodes that opt_same_insn refuses outright. Attached data or text is not among the
// fields it compares, so such nodes cannot be called equal.
bool never_equal(const asm_node* n) {
    switch (n->op_type) {
    case K_DB:
    case K_DF:
    case K_MOVIW:
    case K_MOVWI:
    case K_ORG:
    case K_ALIGN:
    case K_INCLUDE:
    case K_TITLE:
    case K_LABEL:
    case K_TLABDEF:
    case 0:
        return true;
    default:
        return n->op_data != nullptr || n->op_text != nullptr;
    }
}

bool same_val(AsmCtx& cx, const asm_val& a, const asm_val& b) {
    // expr_equal takes pointers to mutable values, so it gets copies of the top-level records;
    // child expressions are still shared with the nodes.
    asm_val x = a, y = b;
    return expr_equal(cx.expr, cx.sym, &x, &y) != 0;
}

}  // namespace

bool opt_same_insn(AsmCtx& cx, const asm_node* a, const asm_node* b) {
    if (a->op_type != b->op_type || a->op_subcode != b->op_subcode || a->op_dest != b->op_dest) return false;
    if ((a->op_flags | b->op_flags) & OP_SWITCH) return false;
    // Stands before the identity test, so a node of these kinds does not even equal itself.
    if (never_equal(a) || never_equal(b)) return false;
    if (a == b) return true;
    if (a->op_arg1.a_kind != b->op_arg1.a_kind || a->op_arg2.a_kind != b->op_arg2.a_kind) return false;
    if (a->op_arg1.a_kind && !same_val(cx, a->op_arg1.a_val, b->op_arg1.a_val)) return false;
    if (a->op_arg2.a_kind && !same_val(cx, a->op_arg2.a_val, b->op_arg2.a_val)) return false;
    // a temporary-label operand names a different place from each node
    for (const asm_operand* o : {&a->op_arg1, &a->op_arg2}) {
        const uint8_t t = o->a_val.v_rtype;
        if (o->a_kind && (t == RT_LEAF35 || t == RT_LEAF36 || t == RT_LEAF37 || expr_shape(t) != SHAPE_LEAF))
            return false;
    }
    return true;
}

// Writes through value only on success, and value may be null when just the yes or no matters.
bool opt_plain_const(const asm_operand& o, int64_t* value) {
    if (o.a_val.v_rtype != RT_ABS || o.a_val.v_sym) return false;
    if (value) *value = o.a_val.v_offs;
    return true;
}

bool opt_is_const_reg(const asm_node* n, int64_t addr) {
    int64_t v;
    // The order matters: v is set only once opt_plain_const has succeeded.
    return n->op_arg1.a_kind == ARG_FILE && opt_plain_const(n->op_arg1, &v) && v == addr;
}

uint32_t opt_bank_reg(const DevState& dev) {
    if (chip_is_12e(dev) || chip_is_12ie(dev)) return 0;
    if (chip_is_12(dev)) return 4;
    if (chip_is_e14(dev)) return 8;
    if (chip_is_14any(dev)) return 3;
    return 0;
}

bool opt_dest_w(const asm_node* n) { return n->op_dest == DEST_TOKEN_W; }

namespace {

bool writes_bank_register(const DevState& dev, const asm_node* n) {
    const uint32_t r = opt_bank_reg(dev);
    // Zero from opt_bank_reg means there is no such register; without the test on r, a write to
    // file address 0 would count as a bank change.
    return r && n->op_arg1.a_kind == ARG_FILE && opt_is_const_reg(n, r) && opt_writes_file(n);
}

}  // namespace

// A movlb, a banksel or a write to the bank register counts for every b. The single-bit test below
// therefore decides only where the status address differs from the bank register, as on e14 (3
// against 8). There b = 1 matches bit 6.
bool opt_sets_bank_bit(const DevState& dev, const asm_node* n, int b) {
    if (n->op_type == K_MOVLB) return true;
    if (n->op_type == K_BANKSEL) return true;
    if (writes_bank_register(dev, n)) return true;
    if (n->op_type != K_BITOP) return false;
    const int64_t status = chip_is_12any(dev) ? 4 : 3;
    int64_t bit;
    if (!opt_is_const_reg(n, status) || !opt_plain_const(n->op_arg2, &bit) || bit != 5 + b) return false;
    // Bits 0 and 1 count only if page_bits exceeds b: with page_bits 1, b = 0 passes and b = 1
    // does not.
    return b >= 2 || page_bits(dev) > uint32_t(b);
}

bool opt_touches_bank(const DevState& dev, const asm_node* n) {
    return opt_sets_bank_bit(dev, n, 0) || opt_sets_bank_bit(dev, n, 1) || opt_sets_bank_bit(dev, n, 2);
}

bool opt_changes_page(const DevState& dev, const asm_node* n) {
    // With no page bits there is nothing to change, so even a movlp or pagesel answers false.
    if (page_bits(dev) == 0) return false;
    if (n->op_type == K_MOVLP || n->op_type == K_PAGESEL) return true;
    const int64_t pclath = chip_is_12any(dev) ? 2 : 10;
    return opt_is_const_reg(n, pclath) && opt_writes_file(n);
}

bool opt_special_register(const DevState& dev, const asm_node* n) {
    int64_t v;
    if (n->op_arg1.a_kind != ARG_FILE || !opt_plain_const(n->op_arg1, &v)) return false;
    if (chip_is_e14(dev)) return v >= 0 && v < 12;
    // Address 1 is left out because it names different registers in different banks. A symbolic
    // address has already answered false.
    return v == 0 || v == 2 || v == 3 || v == 4 || v == 10 || v == 11;
}

bool opt_writes_pcl(const asm_node* n) { return opt_is_const_reg(n, 2) && opt_writes_file(n); }

bool opt_file_kind(const asm_node* n) {
    switch (n->op_type) {
    case K_SUBWF:
    case K_BITOP:
    case K_MOVF:
    case K_SWAPF:
    case K_ROT:
    case K_BTFSC:
    case K_DECFSZ:
    case K_LOGIC:
    case K_INCDEC:
    case K_ADDWF:
    case K_SHIFT:
    case K_MOVWF:
    case K_CLRF:
        return true;
    default:
        return false;
    }
}

// A kind added to opt_file_kind counts as a write here unless its destination is W, so a new kind
// that only reads its register needs its own case, as K_BTFSC has.
bool opt_writes_file(const asm_node* n) {
    switch (n->op_type) {
    case K_MOVWF:
    case K_CLRF:
    case K_BITOP:
        return true;
    case K_BTFSC:
        return false;
    default:
        return opt_file_kind(n) && !opt_dest_w(n);
    }
}

asm_node* opt_label_before(AsmCtx& cx, asm_node* node) {
    asm_node* prev = node->op_prev;
    // Only an ordinary label directly before the node is reused; a temporary-label definition is
    // not.
    if (prev && prev->op_type == K_LABEL) return prev;
    asm_node* lbl = node_label_before(cx, node);
    lbl->op_psect = node->op_psect;
    return lbl;
}

// Does nothing for a node without a label target, so opt_free can call it on any instruction.
void opt_drop_use(asm_node* jump) {
    asm_node* old = opt_target(jump);
    if (!old) return;
    label_remove_ref(jump, old);
    // the label's use count follows its uses, so that a label nothing names
    // any more can go and one that a table still names stays
    asm_sym* s = old->op_label;
    // The count stays at 1 or above, and 32767 is a ceiling that is not counted down from: 3
    // becomes 2, while 1 and 32767 stay as they are.
    if (s && s->s_refcnt > 1 && s->s_refcnt < 32767) --s->s_refcnt;
}

void opt_retarget(NodeState& nodes, asm_node* jump, asm_node* label) {
    // Must come first, because the old label is found through the operand replaced below. The new
    // label node must have a symbol.
    opt_drop_use(jump);
    asm_val v{};
    v.v_rtype = RT_SYM;
    v.v_sym = label->op_label;
    jump->op_arg1.a_val = v;
    if (!jump->op_arg1.a_kind) jump->op_arg1.a_kind = ARG_CODE;
    label_add_ref(jump, label);
    if (label->op_label->s_refcnt < 32767) ++label->op_label->s_refcnt;
    opt_changed(nodes);
}

// Pins do not stop the deletion here; a caller that must respect them asks opt_pinned first. Null
// and sentinel nodes give 0 and leave the changed flag alone.
int opt_free(AsmCtx& cx, asm_node* n) {
    if (!n || n->op_type == 0) return 0;
    opt_changed(cx.node);
    if (n->op_type == K_LABEL) {
        if (n->op_label) cx.opt.pinned.erase(n->op_label);
        return delete_label(cx.node, n);
    }
    opt_drop_use(n);
    return node_free(cx.node, n);
}

void opt_changed(NodeState& nodes) { nodes.changed = true; }

bool opt_has_position(const asm_val* v) {
    if (!v->v_left && !v->v_right) return v->v_rtype == RT_LEAF37;  // most operands: no tree to walk
    // An explicit stack keeps deep expressions from using up the call stack; null children are
    // pushed too and dropped when popped.
    std::vector<const asm_val*> work{v};
    while (!work.empty()) {
        const asm_val* x = work.back();
        work.pop_back();
        if (!x) continue;
        if (x->v_rtype == RT_LEAF37) return true;
        work.push_back(x->v_left);
        work.push_back(x->v_right);
    }
    return false;
}

bool opt_position_dependent(asm_sym* p) {
    for (asm_node* n = p->s_psect.p_node->pl_head->op_next; n && n->op_type != 0; n = n->op_next) {
        // "pagesel $" names the psect's page, wherever in the psect it stands
        const asm_val& a = n->op_arg1.a_val;
        if (n->op_type == K_PAGESEL && a.v_rtype == RT_LEAF37 && !a.v_left && !a.v_right && !n->op_arg2.a_kind) continue;
        for (const asm_operand* o : {&n->op_arg1, &n->op_arg2})
            if (o->a_kind && opt_has_position(&o->a_val)) return true;
        for (asm_data* d = n->op_data; d; d = d->next)
            if (opt_has_position(&d->value)) return true;
        if (nk_is_jump(n) || opt_is_call(n)) {
            const asm_val& v = n->op_arg1.a_val;
            // With goto L+2, removing a node just after L would make the jump land on a different
            // instruction. A psect-relative target is refused even with offset 0.
            if (v.v_rtype == RT_PSECT || (v.v_rtype == RT_SYM && v.v_offs != 0)) return true;
        }
    }
    return false;
}

bool merge_compatible(const asm_sym* a, const asm_sym* b) {
    if (!a || !b) return false;
    const bool ga = (a->s_psect.p_optim & PO_GROUP) != 0, gb = (b->s_psect.p_optim & PO_GROUP) != 0;
    // Two psects outside any group are compatible without comparing p_group; one inside and one
    // outside never are.
    return ga == gb && (!ga || a->s_psect.p_group == b->s_psect.p_group);
}

bool mergeable_code_psect(const asm_sym* p) {
    const psect_info& ps = p->s_psect;
    return p->s_name && p->s_name[0] && !(p->s_flags & (SF_ABS | SF_OVRLD | SF_MACRO | 0x1000000)) && ps.p_reloc == 0 &&
           ps.p_class && ps.p_class->s_name && std::strcmp(ps.p_class->s_name, "CODE") == 0 && ps.p_merge;
}

bool merge_candidate(const asm_sym* p) {
    if (p->s_flags & SF_MACRO) return false;  // a note psect
    if ((p->s_psect.p_optim & PO_LIST) && !(p->s_psect.p_optim & PO_PA)) return false;
    // A p_split of 1 admits a psect that fails the mergeable test, but not one refused above.
    return mergeable_code_psect(p) || p->s_psect.p_split == 1;
}

bool opt_literal_kind(const asm_node* n) {
    switch (n->op_type) {
    case K_LITOP:
    case K_MOVLW:
    case K_MOVLB:
    case K_ADDFSR:
    case K_MOVIW:
    case K_MOVWI:
    case K_TRIS:
        return true;
    default:
        return false;
    }
}

bool opt_one_word(const asm_node* n) {
    // Skips such as btfsc are file kinds too, so they are taken out explicitly. Calls and gotos
    // fall through to false.
    if ((opt_file_kind(n) && !nk_is_skip(n)) || opt_literal_kind(n)) return true;
    switch (n->op_type) {
    case K_RETLW:
    case K_RETURN:
        return true;
    case K_NOARG:
        return n->op_subcode != 26;  // reset
    default:
        return false;
    }
}

// abstraction helpers
uint32_t opt_call_return_bytes(const DevState& dev) {
    static constexpr uint32_t family12[] = {8, 8, 10};
    // Indexed by page_bits: 3 gives 12 bytes, of which real_saving in opt_pa.cpp counts 2 for the
    // return and 10 for the call. Values past the end of the table give 6.
    static constexpr uint32_t family14[] = {8, 8, 10, 12, 14, 16};
    const uint32_t bits = page_bits(dev);
    if (chip_is_12any(dev)) return bits < 3 ? family12[bits] : 6;
    if (chip_is_e14(dev)) return 8;
    return bits < 6 ? family14[bits] : 6;
}
