// The optimiser's driver: the preparation of one code psect (jump tables,
// reachability, operand simplification), the repeated peephole and jump
// passes, the two bank-selection clean-ups, and the bound that ends a psect
// that never settles.
#include "opt_driver.h"

#include "asmctx.h"

#include <cstring>
#include <vector>

#include "alert.h"
#include "device.h"
#include "expr.h"
#include "node.h"
#include "opt_node.h"
#include "opt_pa.h"
#include "opt_track.h"
#include "options.h"
#include "qvdebug.h"
#include "strcache.h"
#include "stages.h"
#include "sym.h"

namespace {

asm_node* first_node(asm_sym* p) { return p->s_psect.p_node->pl_head->op_next; }

// The entries of a computed jump (a write to PCL, or brw), with the labels
// among them, up to `opt_table_end`.
void mark_table(asm_node* jump) {
    const asm_node* end = opt_table_end(jump);
    for (asm_node* m = jump->op_next; m != end; m = m->op_next) m->op_flags |= OP_SWITCH | OPF_TABLE;
}

// Every computed jump keeps its place, with the label before it and its table.
void mark_jump_tables(asm_sym* p) {
    for (asm_node* n = first_node(p); n && n->op_type != 0; n = n->op_next) {
        if (!opt_writes_pcl(n) && n->op_type != K_BRW) continue;
        if (n->op_prev && n->op_prev->op_type == K_LABEL) n->op_prev->op_flags |= OP_SWITCH;
        n->op_flags |= OP_SWITCH | OPF_TABLE;
        mark_table(n);
    }
}

// Labels named by anything but a plain jump or call (a table of addresses,
// a `movlw low(L)`) must outlive the jumps to them.
void pin_labels(OptState& opt, asm_sym* p) {
    for (asm_node* n = first_node(p); n && n->op_type != 0; n = n->op_next) {
        if (n->op_type != K_LABEL || !n->op_label) continue;
        const asm_sym* s = n->op_label;
        const size_t refs = n->op_refs ? n->op_refs->size() : 0;
        if (s->s_refcnt > 1 + refs || (s->s_flags & (SF_GLOBAL | SF_GLOBAL_SEEN)) ||
            (n->op_flags & (OPF_VOLSFR | OPF_HASH)))
            opt_pin(opt, s);
    }
}

void mark_roots(const OptState& opt, asm_sym* p) {
    for (asm_node* n = first_node(p); n && n->op_type != 0; n = n->op_next) {
        if (n->op_type == K_TLABDEF) mark_reached(n);
        if (n->op_type != K_LABEL || !n->op_label) continue;
        const asm_sym* s = n->op_label;
        if ((s->s_flags & SF_GLOBAL) || s->s_refcnt >= 2 || opt_pinned(opt, s)) mark_reached(n);
    }
    mark_reached(first_node(p));
}

bool peep_on(const asm_sym* p) { return !(p->s_psect.p_optim & PO_LIST) || (p->s_psect.p_optim & PO_PEEP); }
bool jump_on(const asm_sym* p) { return !(p->s_psect.p_optim & PO_LIST) || (p->s_psect.p_optim & PO_JUMP); }

// Runs one pass until a run leaves the changed flag clear; false when the
// bound ended it first.
template <typename Pass> bool settle(NodeState& nodes, asm_sym* p, Pass pass, bool* any) {
    for (uint32_t i = 0; i < kOptMaxCycles; ++i) {
        nodes.changed = false;
        pass(p);
        if (!nodes.changed) return true;
        *any = true;
    }
    return false;
}

void report_bound(asm_sym* p) { opt_note_bound(p); }

}  // namespace

void mark_reached(asm_node* node) {
    std::vector<asm_node*> work;
    if (node) work.push_back(node);
    while (!work.empty()) {
        asm_node* n = work.back();
        work.pop_back();
        while (n && n->op_type != 0 && !(n->op_flags & OP_REACHED)) {
            n->op_flags |= OP_REACHED;
            if (opt_is_call(n)) {
                if (asm_node* t = opt_target(n)) work.push_back(t);
                n = n->op_next;
            } else if (nk_is_jump(n)) {
                n = opt_target(n);  // a computed target ends the path
            } else if (nk_is_skip(n)) {
                // the fall-through marks the skipped node; the node after it
                // is reached as well when the skipped node does not fall through
                if (asm_node* skipped = opt_next_real(n->op_next)) work.push_back(skipped->op_next);
                n = n->op_next;
            } else {
                n = n->op_next;
            }
        }
    }
}

void opt_bank_zero(AsmCtx& cx, asm_sym* p) {
    // the check below examines two bank bits: on any other device the
    // rewrite would change instructions it never looked at
    if (page_bits(cx.dev) != 2 || !chip_is_14(cx.dev)) return;
    asm_node* f = first_node(p);
    asm_node* r = nullptr;
    auto check = [&cx](asm_node* run) {
        // the run stands at a function's entry, which the parser marks as a
        // possible table: only frozen nodes are refused here
        if (!run || opt_frozen(run)) return false;
        bool seen[2] = {false, false};
        asm_node* n = run;
        for (int i = 0; i < 2; ++i, n = n->op_next) {
            int64_t bit;
            if (!n || n->op_type != K_BITOP || n->op_subcode != SUB_BCF || opt_after_skip(n) || opt_frozen(n) ||
                !opt_is_const_reg(n, 3) || !opt_plain_const(n->op_arg2, &bit) || bit < 5 || bit > 6 || seen[bit - 5])
                return false;
            seen[bit - 5] = true;
        }
        // clrf STATUS also clears the carry, the digit carry (asked with
        // the carry) and the indirect bank bit, and sets the zero flag
        asm_node* after = run->op_next;
        return !live_after(cx, RES_CARRY, after) && !live_after(cx, RES_ZERO, after) && !live_after(cx, RES_IRP, after);
    };
    if (f && f->op_type == K_LABEL && f->op_label && f->op_label->s_name[0] == '_' &&
        std::strcmp(f->op_label->s_name, "_main") != 0) {
        asm_node* n = f->op_next;
        while (n && n->op_type != 0 && (opt_is_label(n) || n->op_type == K_SET || n->op_type == K_EQU)) n = n->op_next;
        if (n && n->op_type == K_MOVLW) n = n->op_next;
        if (n && n->op_type != 0 && n->op_next && check(n)) r = n;
    }
    if (!r) {
        for (asm_node* n = f; n && n->op_type != 0; n = n->op_next) {
            if (opt_is_call(n)) continue;
            asm_node* m = n->op_next;
            if (!m || m->op_type == 0 || !m->op_next || !nk_is_return(m->op_next)) continue;
            const bool noted = (n->op_remark && std::strcmp(n->op_remark, ";carry unused") == 0) ||
                               (m->op_remark && std::strcmp(m->op_remark, ";carry unused") == 0);
            if (noted && check(n)) {
                r = n;
                break;
            }
        }
    }
    if (!r) return;
    asm_node* n = r->op_next;
    n->op_type = K_CLRF;
    n->op_subcode = SUB_CLRF;
    n->op_arg2 = asm_operand{};
    n->op_dest = DEST_TOKEN_F;
    n->op_remark = cache_string(";select bank 0");
    n->op_rp0 = n->op_rp1 = 2;
    trk_forget(cx.track, true);
    opt_free(cx, r);
}

bool opt_bank_dups(AsmCtx& cx, asm_sym* p) {
    if (!chip_is_14any(cx.dev)) return false;
    bool freed = false;
    for (asm_node* a = first_node(p); a && a->op_type != 0;) {
        asm_node* b = a->op_next;
        if (!b || b->op_type == 0) break;
        // only a select that sets nothing but the bank bit B sets again
        const bool both_movlb = a->op_type == K_MOVLB && b->op_type == K_MOVLB;
        int64_t ba, bb;
        const bool same_bit = !chip_is_e14(cx.dev) && a->op_type == K_BITOP && b->op_type == K_BITOP &&
                              opt_is_const_reg(a, 3) && opt_is_const_reg(b, 3) && opt_plain_const(a->op_arg2, &ba) &&
                              opt_plain_const(b->op_arg2, &bb) && ba == bb && ba >= 5 && ba <= 7;
        if ((both_movlb || same_bit) && !opt_fixed(a) && !opt_after_skip(a)) {
            opt_free(cx, a);
            freed = true;
        }
        a = b;
    }
    return freed;
}

void optimise_psect(AsmCtx& cx, asm_sym* p) {
    if (!p || !p->s_psect.p_node) return;
    asm_node* f = first_node(p);
    for (asm_node* n = f; n && n->op_type != 0 && (n->op_type == K_LABEL || n->op_type == K_RETLW); n = n->op_next)
        n->op_flags |= OP_SWITCH;
    for (asm_node* n = f; n && n->op_type != 0; n = n->op_next) {
        n->op_flags &= ~uint32_t(OP_REACHED);
        if (n->op_arg1.a_kind) expr_simplify(cx.expr, cx.sym, &n->op_arg1.a_val);
        if (n->op_arg2.a_kind) expr_simplify(cx.expr, cx.sym, &n->op_arg2.a_val);
    }
    if (opt_position_dependent(p)) return;
    mark_jump_tables(p);
    pin_labels(cx.opt, p);
    mark_roots(cx.opt, p);
    for (uint32_t cycle = 0;; ++cycle) {
        if (cycle == kOptMaxCycles) {
            report_bound(p);
            return;
        }
        bool any = false;
        if (peep_on(p) && !settle(cx.node,
                              p,
                              [&cx](asm_sym* q) {
                                  trk_reset(cx.track);
                                  opt_peephole(cx, q);
                              },
                              &any)) {
            report_bound(p);
            return;
        }
        if (jump_on(p) && !settle(cx.node, p, [&cx](asm_sym* q) { opt_jumps(cx, q); }, &any)) {
            report_bound(p);
            return;
        }
        if (!cx.opts.no_bankop && !chip_is_12any(cx.dev)) {
            cx.node.changed = false;
            opt_bank_zero(cx, p);
            any = any || cx.node.changed;
        }
        const bool dup = opt_bank_dups(cx, p);
        if (!any && !dup) return;
    }
}
