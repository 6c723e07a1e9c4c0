// The optimisations the pass order runs outside the psect optimiser:
// inlining of routines whose psect carries the inline flag, the initializer
// fetch of the "cinit" psect and the clean-up of page selects nobody needs
// on enhanced 14-bit devices.
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "alert.h"
#include "asmctx.h"
#include "device.h"
#include "options.h"
#include "qvdebug.h"
#include "srcpos.h"
#include "node.h"
#include "opt_node.h"
#include "opt_track.h"
#include "sizing.h"
#include "stages.h"
#include "strcache.h"
#include "sym.h"

namespace {

bool starts_with(const char* s, const char* p) { return s && std::strncmp(s, p, std::strlen(p)) == 0; }

asm_sym* target_psect(const asm_node* c) {
    asm_node* t = opt_target(c);
    return t ? t->op_psect : nullptr;
}

// Whether a routine psect may be copied into its callers: straight code
// between its entry labels and its "__end_of" label, no data, no jump out
// to a global label, no return from interrupt, nothing that counts its own
// position or jumps by computing PCL. 1 yes, 2 no (cached per psect).
bool psect_inlinable(AsmCtx& cx, asm_sym* q, const char* name) {
    uint8_t& cache = cx.inl.inlinable[q];
    if (cache) return cache == 1;
    cache = 2;
    if (chip_is_12any(cx.dev) || (q->s_flags & SF_MACRO) || opt_position_dependent(q)) return false;
    asm_node* entry = nullptr;
    for (asm_node* n = q->s_psect.p_node->pl_head->op_next; n && n->op_type != 0; n = n->op_next) {
        if (nk_is_data(n) || n->op_type == K_DS || n->op_type == K_ORG || n->op_type == K_ALIGN ||
            n->op_type == K_TLABDEF || opt_writes_pcl(n) || n->op_type == K_BRW || n->op_type == K_CALLW ||
            (n->op_type == K_RETURN && n->op_subcode == SUB_RETFIE)) {
            break;
        }
        if (nk_is_jump(n)) {
            asm_node* t = opt_target(n);
            if (!t || (t->op_label && (t->op_label->s_flags & SF_GLOBAL))) break;
        }
        if (n->op_type != K_LABEL || !n->op_label) continue;
        const char* l = n->op_label->s_name;
        if (name && std::strcmp(l, name) == 0) entry = n;
        if (protected_name(cx.opts, l) || (n->op_label->s_flags & SF_GLOBAL)) q->s_psect.p_keep = 1;
        if (starts_with(l, "__end_of")) {
            if (!merge_candidate(q)) break;
            cache = 1;
            return true;
        }
    }
    if (q->s_psect.p_inline && name) {
        if (entry) {
            cx.pos.file = entry->op_srcfile;
            cx.pos.line = entry->op_srcline;
        }
        alert_raise(1433 /* "function \"%s\" could not be inlined" */, name);
    }
    return false;
}

// The call lands on the routine's first instruction: the labels before it.
bool enters_at_top(const asm_node* c, asm_sym* q) {
    asm_node* t = opt_target(c);
    for (asm_node* n = q->s_psect.p_node->pl_head->op_next; n && n->op_type != 0 && opt_is_label(n); n = n->op_next)
        if (n == t) return true;
    return false;
}

// Bytes of a call and its return on this device: what a copy of a routine
// may cost at most for -auto_inline to make it.
uint32_t inline_limit(const DevState& dev) { return opt_call_return_bytes(dev); }

// -auto_inline: a call of a small routine whose psect lacks the inline flag
// is copied too, when the copy costs no more than the call and return; the
// routine itself then stays (other callers may still call it).
bool auto_inline_ok(AsmCtx& cx, asm_sym* q) {
    if (!cx.opts.auto_inline || q->s_psect.p_inline) return false;
    if (!psect_inlinable(cx, q, nullptr) || !merge_candidate(q)) return false;
    size_psect(cx, q);
    const uint64_t size = q->s_psect.p_top ? q->s_psect.p_top - 1 : 0;
    if (size > inline_limit(cx.dev)) return false;
    q->s_psect.p_keep = 1;
    return true;
}

bool inline_wanted(AsmCtx& cx, asm_node* c) {
    if (!opt_is_call(c) || c->op_type == K_CALLW || opt_fixed(c) || opt_after_skip(c)) return false;
    asm_sym* q = target_psect(c);
    if (!q || q == c->op_psect || !merge_compatible(c->op_psect, q)) return false;
    if (!q->s_psect.p_inline) return enters_at_top(c, q) && auto_inline_ok(cx, q);
    const asm_sym* s = c->op_arg1.a_val.v_sym;
    return psect_inlinable(cx, q, s ? s->s_name : nullptr) && enters_at_top(c, q);
}

asm_node* copy_node(AsmCtx& cx, const asm_node* from, asm_node* after, const asm_node* call) {
    asm_node* n = new_node(cx);
    const uint32_t serial = n->op_serial;
    *n = *from;
    n->op_serial = serial;
    n->op_comment = nullptr;
    n->op_refs = nullptr;
    n->op_lstline = nullptr;
    n->op_flags = (from->op_flags & ~uint32_t(OP_SWITCH | OPF_TABLE)) | OPF_INLINED | OP_REACHED;
    n->op_callstack = call->op_callstack;
    n->op_next = n->op_prev = nullptr;
    node_insert_after(after, n);
    return n;
}

asm_node* new_label(AsmCtx& cx, const char* name, asm_node* after, const asm_node* call) {
    asm_node* l = new_node(cx);
    l->op_type = K_LABEL;
    asm_sym* s = sym_enter(cx, name, SYM_ORDINARY);
    if (s->s_node) s = sym_new_internal(cx);
    s->s_flags &= ~uint64_t(SF_UNDEF | SF_EXTRN);
    s->s_node = l;
    s->s_refcnt = 32767;
    s->s_val = asm_val{};
    s->s_val.v_rtype = RT_PSECT;
    s->s_val.v_sym = after->op_psect;
    l->op_label = s;
    l->op_flags = OP_REACHED | OPF_INLINED;
    l->op_callstack = call->op_callstack;
    node_insert_after(after, l);
    return l;
}

void point_at(asm_node* jump, asm_node* label) {
    jump->op_type = K_LJMP;
    jump->op_subcode = SUB_GOTO;
    jump->op_arg1 = asm_operand{ARG_CODE, asm_val{}};
    jump->op_arg1.a_val.v_rtype = RT_SYM;
    jump->op_arg1.a_val.v_sym = label->op_label;
    label_add_ref(jump, label);
}

// Replaces call C by a copy of its routine; returns the end label.
asm_node* inline_call(AsmCtx& cx, asm_node* c) {
    asm_sym* q = target_psect(c);
    const uint32_t n = ++cx.inl.copies;
    asm_node* start = new_label(cx, cache_sprintf("iL%u", opt_next_label_number(cx.opt)), c, c);
    asm_node* end = new_label(cx, cache_sprintf("iL%u", opt_next_label_number(cx.opt)), start, c);
    std::unordered_map<const asm_sym*, asm_node*> copied;     // routine label -> its copy
    std::vector<std::pair<asm_node*, const asm_sym*>> later;  // jumps to labels met later
    asm_node* at = start;
    for (asm_node* f = q->s_psect.p_node->pl_head->op_next; f && f->op_type != 0; f = f->op_next) {
        if (f->op_type == K_LABEL && f->op_label) {
            if (starts_with(f->op_label->s_name, "__end_of")) break;
            at = new_label(cx, cache_sprintf("i%lluL%s", (unsigned long long)n, f->op_label->s_name), at, c);
            copied[f->op_label] = at;
            continue;
        }
        if (nk_is_silent(f)) continue;
        if (opt_is_ret(f)) {
            at = copy_node(cx, f, at, c);
            point_at(at, end);
            continue;
        }
        if (f->op_type == K_RETLW) {
            at = copy_node(cx, f, at, c);
            at->op_type = K_MOVLW;
            at->op_subcode = SUB_MOVLW;
            at = copy_node(cx, f, at, c);
            point_at(at, end);
            continue;
        }
        at = copy_node(cx, f, at, c);
        if (nk_is_jump(f) || opt_is_call(f)) {
            asm_node* t = opt_target(f);
            if (nk_is_jump(f) && t && t->op_psect == q) {
                auto it = copied.find(t->op_label);
                if (it != copied.end())
                    point_at(at, it->second);
                else
                    later.emplace_back(at, t->op_label);
            } else if (t) {
                label_add_ref(at, t);
            }
        }
    }
    for (auto& [jump, sym] : later) {
        auto it = copied.find(sym);
        if (it != copied.end())
            point_at(jump, it->second);
        else
            db_assert("copied label", __FILE__, __LINE__);
    }
    if (const asm_sym* s = c->op_arg1.a_val.v_sym) inline_name_add(cx.sym, s, q, 1);
    cx.inl.copied.insert(q);
    opt_free(cx, c);
    return end;
}

bool fetch_call(const asm_node* n) {
    return n->op_type == K_FCALL && n->op_remark && std::strcmp(n->op_remark, ";fetch initializer") == 0 &&
           !opt_frozen(n);
}

}  // namespace

// A fetch through a call of a table entry `L: retlw k` loads k directly.
// The table entry itself stays: other reads may still index the table by
// position, and removing an entry would move every later one.
void opt_fetch_init(AsmCtx& cx, asm_sym* p) {
    psect_list* pl = p->s_psect.p_node;
    for (asm_node* n = pl->pl_head->op_next; n && n->op_type != 0; n = n->op_next) {
        if (!fetch_call(n)) continue;
        asm_node* label = opt_target(n);
        if (!label || !label->op_psect || std::strncmp(label->op_psect->s_name, "idata", 5) != 0) continue;
        asm_node* r = opt_next_real(label);
        if (!r || r->op_type != K_RETLW || r->op_psect != label->op_psect) continue;
        opt_drop_use(n);
        n->op_type = K_MOVLW;
        n->op_subcode = SUB_MOVLW;
        n->op_arg1 = r->op_arg1;
        n->op_arg1.a_kind = ARG_LITERAL;
        n->op_remark = nullptr;
        opt_changed(cx.node);
    }
}

void opt_e14_pagesel(AsmCtx& cx, asm_sym* p) {
    if (!chip_is_e14(cx.dev) || opt_position_dependent(p)) return;
    psect_list* pl = p->s_psect.p_node;
    for (asm_node* n = pl->pl_head->op_next; n && n->op_type != 0;) {
        asm_node* next = n->op_next;
        // a return hands the page to the caller, which may go on in it
        if (n->op_type == K_PAGESEL && !opt_fixed(n) && !opt_after_skip(n) && !live_after(cx, RES_PAGE_KEPT, n)) {
            // the transfers up to the next return or far transfer select
            // their page themselves from now on
            for (asm_node* m = next; m && m->op_type != 0; m = m->op_next) {
                m->op_flags |= OPF_REMOTE;
                if (nk_is_return(m) || m->op_type == K_LJMP || m->op_type == K_FCALL) break;
            }
            opt_free(cx, n);
        }
        n = next;
    }
}

void inline_psect(AsmCtx& cx, asm_sym* p) {
    if (!p || !p->s_psect.p_node || opt_position_dependent(p)) return;
    if ((p->s_psect.p_optim & PO_LIST) && !(p->s_psect.p_optim & PO_INLINE)) return;
    // a copy may itself call inlinable routines: walk again, a bounded
    // number of times (a routine that calls itself is never done)
    for (uint32_t round = 0; round < 16; ++round) {
        bool more = false;
        psect_list* pl = p->s_psect.p_node;
        for (asm_node* n = pl->pl_head->op_next; n && n->op_type != 0;) {
            if (inline_wanted(cx, n)) {
                n = inline_call(cx, n)->op_next;
                more = true;
            } else {
                n = n->op_next;
            }
        }
        if (!more) return;
    }
}

bool inline_was_copied(const InlineState& inl, const asm_sym* p) { return inl.copied.count(p) != 0; }

void cinit_optimise(AsmCtx& cx, asm_sym* p) { opt_fetch_init(cx, p); }
void e14_finish(AsmCtx& cx, asm_sym* p) { opt_e14_pagesel(cx, p); }
