// Page splitting of code psects.
#include "pagesplit.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "alert.h"
#include "asmmain.h"
#include "device.h"
#include "encode.h"
#include "node.h"
#include "qvdebug.h"
#include "nodekind.h"
#include "options.h"
#include "sizing.h"
#include "strcache.h"
#include "sym.h"
#include "tlab.h"
#include "opt_node.h"


namespace {

// Sweeps beyond two for each cut (one to put a jump into straight-line
// code, one to cut after it): a psect of many pages takes as many sweeps as
// it has pages, and only sweeps that cut nothing can go on for ever.
constexpr uint32_t kMaxSweeps = 1024;
constexpr size_t kMaxCandidates = 11;

bool starts(const char* s, const char* p) { return std::strncmp(s, p, std::strlen(p)) == 0; }

// A line of the trace file, at the place of the call, when tracing is on.
#define split_trace(...)                                                   \
    do {                                                                   \
        if (qvdebug_flags()) tracef(__FILE__, __LINE__, __VA_ARGS__);      \
    } while (0)

enum LabelClass { LC_ORDINARY, LC_END_OF, LC_CCOV_START, LC_CCOV_END };

LabelClass label_class(const asm_node* n) {
    const char* s = n->op_label && n->op_label->s_name ? n->op_label->s_name : "";
    if (starts(s, "__end_of_")) return LC_END_OF;
    if (ccov_block_name(s, "_start_blk")) return LC_CCOV_START;
    if (ccov_block_name(s, "_end_blk")) return LC_CCOV_END;
    return LC_ORDINARY;
}

bool sym_enter_existing_psect(const NodeState& nodes, const char* name) {
    for (psect_list* pl : nodes.ps_list)
        if (std::strcmp(pl->pl_sym->s_name, name) == 0) return true;
    return false;
}

bool live(const asm_node* n) { return n && n->op_type != 0; }

asm_node* next_live(asm_node* n) {
    for (n = n->op_next; live(n) && nk_is_deleted(n); n = n->op_next) {
    }
    return n;
}

bool ends_flow(const asm_node* n) { return (nk_is_jump(n) && !(n->op_flags & OP_CJMP)) || nk_is_return(n); }

// The label a jump goes to, when it is a label of psect p.
asm_node* jump_target_in(const asm_node* j, const asm_sym* p) {
    const asm_val& v = j->op_arg1.a_val;
    if (v.v_rtype != RT_SYM || !v.v_sym || !v.v_sym->s_node) return nullptr;
    asm_node* t = v.v_sym->s_node;
    return t->op_psect == p ? t : nullptr;
}

// A label node defining a fresh internal label.
asm_node* label_node(AsmCtx& cx) {
    asm_sym* s = sym_new_internal(cx);
    s->s_flags &= ~SF_UNDEF;
    asm_node* l = new_node(cx);
    l->op_type = K_LABEL;
    l->op_label = s;
    s->s_node = l;
    return l;
}

asm_node* make_label_before(AsmCtx& cx, asm_node* n) {
    asm_node* prev = n->op_prev;
    if (live(prev) && nk_is_label(prev) && prev->op_label) return prev;
    asm_node* l = label_node(cx);
    node_insert_after(prev, l);
    return l;
}

asm_node* make_jump(AsmCtx& cx, uint32_t type, asm_node* label) {
    asm_node* j = new_node(cx);
    j->op_type = type;
    asm_val v{};
    v.v_rtype = RT_SYM;
    v.v_sym = label->op_label;
    j->op_arg1 = {ARG_CODE, v};
    return j;
}

void redirect(asm_node* j, asm_node* label) {
    j->op_arg1.a_val = asm_val{};
    j->op_arg1.a_val.v_rtype = RT_SYM;
    j->op_arg1.a_val.v_sym = label->op_label;
}

struct Candidate {
    asm_node* node;
    uint64_t before, after, total;
};

uint64_t cost_unit(const DevState& dev, const asm_sym* p) {
    const uint64_t d = p->s_psect.p_delta;
    if (chip_is_e14(dev)) return page_bits(dev) ? d * 2 : d;
    return d * (page_bits(dev) + 1);
}

bool in_window(uint64_t o, uint64_t top, uint64_t T, bool jump) {
    const uint64_t edge = jump ? T / 8 : T / 16;
    if (o > T && o + T < top) return false;
    return o >= edge && o + edge <= top;
}

bool computed_jump(const asm_node* m) { return m->op_type == K_BRW || m->op_type == K_CALLW || opt_writes_pcl(m); }

// Whether n stands among the entries of a computed jump (after a write of
// PCL, a brw or a callw, through returns, jumps and labels; or, for a
// table with entries of other kinds, such as a literal and a jump to the
// code they share, before the table's end): the entries are reached by
// their distance from the jump, so they stay together.
bool in_jump_table(const asm_node* n) {
    const asm_node* m = n;
    for (; live(m); m = m->op_prev) {
        if (nk_is_deleted(m) || nk_is_silent(m) || nk_is_return(m) || nk_is_jump(m)) continue;
        if (m->op_type == K_NOARG && m->op_subcode == 2) continue;  // nop padding
        if (computed_jump(m)) return true;
        break;
    }
    // the nearest computed jump within an index's reach, then its table's end
    uint32_t passed = 0;
    for (; live(m) && m->op_type != K_ORG && passed <= 256; m = m->op_prev) {
        if (nk_is_deleted(m) || opt_is_label(m)) continue;
        if (computed_jump(m)) break;
        ++passed;
    }
    if (!live(m) || !computed_jump(m)) return false;
    const asm_node* end = opt_table_end(m);
    for (const asm_node* k = m->op_next; k != end && live(k); k = k->op_next)
        if (k == n) return true;
    return false;
}

bool may_cut(const DevState& dev, asm_node* n) {
    if (n->op_flags & OP_CJMP) return false;
    if (nk_skipped_by(n)) return false;
    if (in_jump_table(n)) return false;
    // code that falls through the cut gets a long jump of its own, which
    // selects the next piece's page: a select of the source's own right
    // before the cut would be lost to the transfer after it
    if (!ends_flow(n) && opt_changes_page(dev, n)) return false;
    asm_node* after = nullptr;
    return ccov_canSplit(n, &after);
}

void collect(const DevState& dev, asm_sym* p, uint64_t T, std::vector<Candidate>& cands, std::vector<asm_node*>& jumps) {
    const uint64_t top = p->s_psect.p_top;
    psect_list* pl = p->s_psect.p_node;
    for (asm_node* n = pl->pl_head->op_next; live(n); n = n->op_next)
        if (!nk_is_deleted(n) && nk_is_return(n) && in_window(n->op_offs, top, T, false) && may_cut(dev, n))
            cands.push_back({n, 0, 0, 0});
    for (asm_node* n = pl->pl_head->op_next; live(n) && cands.size() < kMaxCandidates; n = n->op_next) {
        if (nk_is_deleted(n) || !nk_is_jump(n) || !in_window(n->op_offs, top, T, true) || !jump_target_in(n, p)) continue;
        jumps.push_back(n);
        if (may_cut(dev, n)) cands.push_back({n, 0, 0, 0});
    }
    if (!cands.empty()) return;
    for (asm_node* n = pl->pl_head->op_next; live(n) && cands.size() < kMaxCandidates; n = n->op_next) {
        if (nk_is_deleted(n) || !nk_is_longcall(n)) continue;
        asm_node* m = next_live(n);
        if (!live(m) || nk_is_skip(m) || !in_window(m->op_offs, top, T, false)) continue;
        if (may_cut(dev, m)) cands.push_back({m, 0, 0, 0});
    }
}

asm_node* choose(const DevState& dev, asm_sym* p, uint64_t T, std::vector<Candidate>& cands, const std::vector<asm_node*>& jumps) {
    const uint64_t c = cost_unit(dev, p);
    const uint64_t top = p->s_psect.p_top;
    for (Candidate& k : cands) {
        const uint64_t at = k.node->op_offs;
        k.before = nk_is_longcall(k.node) ? 2 * c : 0;
        for (asm_node* j : jumps) {
            const asm_node* t = jump_target_in(j, p);
            if (!t) continue;
            if ((j->op_offs > at) == (t->op_offs > at)) continue;
            const uint64_t add = (j->op_flags & OP_CJMP) ? 2 * c : c;
            if (j->op_offs >= at) k.after += add;
            else k.before += add;
        }
        k.total = k.before + k.after;
        if (at <= T && at > 0) k.total = k.total * T / at;
        else if (top - at <= T && top > at) k.total = k.total * T / (top - at);
    }
    std::sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
        return a.total != b.total ? a.total < b.total : a.node->op_serial < b.node->op_serial;
    });
    return cands.front().node;
}

asm_node* prev_code(const asm_node* n);

// Straight-line code: a jump to the next node is inserted at the first
// place from byte offset `from` on (up to `to`), to be cut after in the next
// sweep.
bool insert_jump(AsmCtx& cx, asm_sym* p, uint64_t from, uint64_t to = UINT64_MAX) {
    if (size_has_ccov_blocks(cx.size, p)) return false;
    psect_list* pl = p->s_psect.p_node;
    asm_node* last = pl->pl_tail->op_prev;
    const uint64_t call_cost = uint64_t(p->s_psect.p_delta) * (2 * enc_select_words(cx.dev) + 1);
    for (asm_node* n = pl->pl_head->op_next; live(n); n = n->op_next) {
        if (nk_is_deleted(n) || nk_is_silent(n) || n->op_offs < from) continue;
        if (n->op_offs > to) return false;
        if (n->op_offs <= call_cost || last->op_offs <= n->op_offs + call_cost) continue;
        // the jump goes before the labels of n, where a skip would pass over it
        if (nk_skipped_by(n)) continue;
        // nor among a computed jump's entries, where it would be one more
        const asm_node* before = prev_code(n);
        if (nk_is_data(n) || in_jump_table(n) || (before && in_jump_table(before))) continue;
        asm_node* label = make_label_before(cx, n);
        asm_node* j = make_jump(cx, K_GOTO, label);
        node_insert_after(label->op_prev, j);
        return true;
    }
    return false;
}

void number_psect(AsmCtx& cx, asm_sym* p) {
    const char* name = cache_sprintf("pnum$%s", p->s_name);
    if (!sym_find(cx.sym, name)) sym_define_abs(cx, name, p->s_psect.p_index + 1);
}

asm_sym* new_piece(AsmCtx& cx, asm_sym* old) {
    std::string base = old->s_name;
    const size_t at = base.find("_split_");
    if (at != std::string::npos) base.resize(at);
    // a source psect may already carry a piece's name: numbers only grow past it
    const char* name;
    do name = cache_sprintf("%s_split_%u", base.c_str(), cx.split.split_no++);
    while (sym_enter_existing_psect(cx.node, name));
    asm_sym* p = sym_enter(cx, name, SYM_PSECTKIND);
    // the piece follows its psect in the list, so that a walk over the
    // psects meets every node (and every temporary label) in its old order
    std::vector<psect_list*>& lists = cx.node.ps_list;
    const auto at_new = std::find(lists.begin(), lists.end(), p->s_psect.p_node);
    const auto at_old = std::find(lists.begin(), lists.end(), old->s_psect.p_node);
    if (at_new != lists.end() && at_old != lists.end() && at_new > at_old + 1) std::rotate(at_old + 1, at_new, at_new + 1);
    p->s_flags = old->s_flags;
    psect_info& n = p->s_psect;
    const psect_info& o = old->s_psect;
    n.p_class = o.p_class;
    n.p_reloc = o.p_reloc;
    n.p_space = o.p_space;
    n.p_delta = o.p_delta;
    n.p_pad = o.p_pad;
    n.p_optim = o.p_optim;
    n.p_split = o.p_split;
    n.p_group = o.p_group;
    n.p_merge = o.p_merge;
    return p;
}

void repair_jumps(AsmCtx& cx, asm_sym* p);

// ---- transfers across a cut ----------------------------------------------
// Code of one psect reaches its own labels by plain jumps and calls, which
// keep the page that is selected. After a cut the two pieces may lie in
// different pages: every jump that crosses the cut becomes a long jump (a
// conditional one goes through a long jump at the end of its piece, so that
// its skip still passes over one word), and every call between labels of
// the psect becomes a long call, which selects the page back after it (the
// routine may leave from the other piece). Transfers after the source's
// own select of their target's page stay as they are.

// The byte offset, in psect p, of the place a jump or call goes to, when it
// lies in p; the walk's temporary-label position must be the node's.
bool target_offset(const EncState& enc, asm_sym* p, const asm_node* n, uint32_t* offs) {
    const asm_val& v = n->op_arg1.a_val;
    const uint32_t d = p->s_psect.p_delta ? p->s_psect.p_delta : 1;
    if (n->op_type == K_GOTO && n->op_subcode == SUB_BRA && v.v_rtype == RT_ABS) {
        *offs = uint32_t(int64_t(n->op_offs) + int64_t(d) * (1 + v.v_offs));  // a bra by its distance
        return true;
    }
    const asm_val t = enc_prepare(enc, v, n);
    if ((t.v_rtype & ~RT_SEG) != RT_PSECT || t.v_sym != p || t.v_offs < 0) return false;
    *offs = uint32_t(t.v_offs) * d;
    return true;
}

bool transfer(const asm_node* n) { return nk_is_jump(n) || nk_is_longcall(n) || n->op_type == K_CALL; }

// Every jump and call of p that goes to a place in p by any other operand
// than a label ("$" plus a distance, a temporary label, a label plus an
// offset, a bra by its distance) is given a label there, so that after the
// cut it names the piece it goes to.
void pin_targets(AsmCtx& cx, asm_sym* p) {
    psect_list* pl = p->s_psect.p_node;
    std::unordered_map<uint32_t, asm_node*> first_at;
    for (asm_node* n = pl->pl_head->op_next; live(n); n = n->op_next)
        if (!nk_is_deleted(n)) first_at.try_emplace(n->op_offs, n);
    cx.tlab.position = size_tlab_base(cx.size, p);
    for (asm_node* n = pl->pl_head->op_next; live(n); n = n->op_next) {
        if (nk_is_deleted(n)) continue;
        if (n->op_type == K_TLABDEF) ++cx.tlab.position;
        if (!transfer(n)) continue;
        asm_val& v = n->op_arg1.a_val;
        if (v.v_rtype == RT_SYM && v.v_offs == 0 && v.v_sym && v.v_sym->s_node) continue;
        uint32_t offs;
        if (!target_offset(cx.enc, p, n, &offs)) continue;
        const auto at = first_at.find(offs);
        if (at == first_at.end()) continue;
        asm_node* t = at->second;
        asm_node* label = nk_is_label(t) && t->op_label ? t : make_label_before(cx, t);
        redirect(n, label);
    }
}

asm_node* prev_code(const asm_node* n) {
    asm_node* m = n->op_prev;
    while (live(m) && (nk_is_deleted(m) || nk_is_silent(m))) m = m->op_prev;
    return live(m) ? m : nullptr;
}

// The source selected the target's page itself: "pagesel X" before the
// transfer to X (a skip may stand between).
bool source_selected(const asm_node* n) {
    const asm_node* m = prev_code(n);
    if (m && nk_is_skip(m)) m = prev_code(m);
    if (!m || m->op_type != K_PAGESEL) return false;
    const asm_val& a = m->op_arg1.a_val;
    const asm_val& b = n->op_arg1.a_val;
    return a.v_rtype == RT_SYM && b.v_rtype == RT_SYM && a.v_sym == b.v_sym && a.v_offs == b.v_offs;
}

// A label and a long jump to `target` at the end of psect list pl.
asm_node* append_trampoline(AsmCtx& cx, psect_list* pl, const asm_operand& target) {
    asm_node* label = label_node(cx);
    node_insert_after(pl->pl_tail->op_prev, label);
    asm_node* lj = new_node(cx);
    lj->op_type = K_LJMP;
    lj->op_arg1 = target;
    node_insert_after(label, lj);
    return label;
}

// A select of the page of the code after n, kept by every pass: it names
// a label of its own, so it follows its place into any later piece.
void restore_page_after(AsmCtx& cx, asm_node* n) {
    asm_node* label = label_node(cx);
    node_insert_after(n, label);
    asm_node* sel = make_jump(cx, K_PAGESEL, label);
    sel->op_flags |= 0x1000;  // exempt from page-select removal
    node_insert_after(label, sel);
}

void secure_piece(AsmCtx& cx, psect_list* pl, const asm_sym* other) {
    asm_sym* p = pl->pl_sym;
    for (asm_node* n = pl->pl_head->op_next; live(n); n = n->op_next) {
        if (nk_is_deleted(n) || (n->op_type != K_GOTO && n->op_type != K_CALL)) continue;
        const asm_node* t = jump_target_in(n, p);
        if (!t) t = jump_target_in(n, other);
        if (!t || source_selected(n)) continue;
        const asm_node* before = prev_code(n);
        const bool conditional = before && nk_is_skip(before);
        if (n->op_type == K_GOTO) {
            if (t->op_psect == p) continue;
            // a skip passes over one word, and a table's entries keep their size
            if (conditional || in_jump_table(n)) redirect(n, append_trampoline(cx, pl, n->op_arg1));
            else n->op_type = K_LJMP, n->op_subcode = 0;
        } else if (conditional) {
            // the skip passes over the one-word call of a long jump here
            if (t->op_psect != p) redirect(n, append_trampoline(cx, pl, n->op_arg1));
            restore_page_after(cx, n);
        } else {
            n->op_type = K_FCALL;
        }
    }
}

void cut_after(AsmCtx& cx, asm_sym* p, asm_node* winner) {
    SplitState& st = cx.split;
    asm_node* end = winner;
    for (asm_node* n = winner->op_next; live(n); n = n->op_next) {
        if (nk_is_label(n) && label_class(n) == LC_ORDINARY) continue;
        if (nk_is_label(n) && label_class(n) == LC_END_OF) end = n;
        break;
    }
    psect_list* from = p->s_psect.p_node;
    asm_node* first = end->op_next;
    if (!live(first)) return;
    pin_targets(cx, p);
    asm_node* last = from->pl_tail->op_prev;
    asm_sym* np = new_piece(cx, p);
    psect_list* to = np->s_psect.p_node;
    // move first..last to the new list
    end->op_next = from->pl_tail;
    from->pl_tail->op_prev = end;
    first->op_prev = to->pl_head;
    to->pl_head->op_next = first;
    last->op_next = to->pl_tail;
    to->pl_tail->op_prev = last;
    uint32_t defs_left = 0;
    for (asm_node* n = from->pl_head->op_next; live(n); n = n->op_next)
        defs_left += n->op_type == K_TLABDEF && !nk_is_deleted(n);
    size_set_tlab_base(cx.size, np, size_tlab_base(cx.size, p) + defs_left);
    for (asm_node* n = first; live(n); n = n->op_next) n->op_psect = np;
    if (!ends_flow(winner)) {
        asm_node* label = make_label_before(cx, to->pl_head->op_next);
        asm_node* j = make_jump(cx, K_LJMP, label);
        node_insert_after(end, j);
        j->op_psect = p;
    }
    secure_piece(cx, from, np);
    secure_piece(cx, to, p);
    number_psect(cx, p);
    number_psect(cx, np);
    const char* ps = cache_sprintf("psplit$%u", st.psplit_no++);
    sym_define_abs(cx, ps, int64_t(uint64_t(p->s_psect.p_index + 1) << 16 | uint64_t(np->s_psect.p_index + 1)));
    ++st.cuts;
    size_psect(cx, p);
    size_psect(cx, np);
    repair_jumps(cx, p);
    repair_jumps(cx, np);
    size_psect(cx, p);
    size_psect(cx, np);
}

// Remote jumps to one target share one jump: the others go to the label
// before it (a trampoline at the end when only conditional ones exist), so
// that one page select serves them all.
asm_sym* remote_target(const AsmOptions& o, const asm_node* j, const asm_sym* p) {
    if (!nk_is_jump(j) || nk_is_deleted(j)) return nullptr;
    const asm_val& v = j->op_arg1.a_val;
    if (v.v_rtype != RT_SYM || v.v_offs != 0 || !v.v_sym || !v.v_sym->s_node) return nullptr;
    const asm_node* t = v.v_sym->s_node;
    // a plain goto left to the source's own selects is no remote jump
    return t->op_psect && t->op_psect != p && !enc_plain_goto(o, j) ? v.v_sym : nullptr;
}


void repair_jumps(AsmCtx& cx, asm_sym* p) {
    const SizeState& size = cx.size;
    if (size_has_ccov_blocks(size, p)) return;
    psect_list* pl = p->s_psect.p_node;
    // one walk groups the remote jumps by target (targets in the order they
    // are first met, jumps in list order); a rescan per target made this
    // quadratic in psects with many remote targets
    std::vector<std::vector<asm_node*>> groups;
    std::unordered_map<const asm_sym*, size_t> group_of;
    for (asm_node* n = pl->pl_head->op_next; live(n); n = n->op_next)
        if (asm_sym* t = remote_target(cx.opts, n, p)) {
            const auto [it, fresh] = group_of.try_emplace(t, groups.size());
            if (fresh) groups.emplace_back();
            groups[it->second].push_back(n);
        }
    for (const std::vector<asm_node*>& jumps : groups) {
        if (jumps.size() < 2) continue;
        asm_node* shared = nullptr;
        for (asm_node* j : jumps)
            if (!(j->op_flags & OP_CJMP) && live(j->op_prev) && nk_is_label(j->op_prev)) { shared = j; break; }
        if (!shared)
            for (asm_node* j : jumps)
                if (!(j->op_flags & OP_CJMP)) { shared = j; break; }
        if (!shared) {
            // only conditional jumps: a trampoline at the end takes them
            asm_node* label = append_trampoline(cx, pl, jumps.front()->op_arg1);
            for (asm_node* j : jumps) redirect(j, label);
            continue;
        }
        asm_node* label = make_label_before(cx, shared);
        for (asm_node* j : jumps)
            if (j != shared) redirect(j, label);
    }
}

bool candidate_psect(const DevState& dev, const asm_sym* p) {
    return p->s_psect.p_split != 2 && !(p->s_flags & SF_ABS) && is_code_psect(dev, p);
}

// ---- transfers that a skip passes over ------------------------------------
// A skip passes over one word, so a jump or long call that selects its
// target's page first has that select before the skip (before the first
// skip of a chain). A jump to a label between the skip and the transfer
// arrives after the select, with the label's own page selected: right where
// the target lies in the same relocatable psect, wrong otherwise. There the
// transfer leaves the skip's reach,
//     skip / L: goto 1f / goto 2f / 1: transfer / 2:
// so that the skip passes over one local jump, and every way to the
// transfer meets its select.

bool entered_between(const asm_node* first, const asm_node* n) {
    for (const asm_node* m = n->op_prev; m != first; m = m->op_prev)
        if ((m->op_type == K_LABEL || m->op_type == K_TLABDEF) && !nk_is_deleted(m)) return true;
    return false;
}

bool needs_room(AsmCtx& cx, asm_sym* p, const asm_node* n) {
    if (nk_is_deleted(n) || !(nk_is_jump(n) || nk_is_longcall(n))) return false;
    asm_node* skip = nk_skipped_by(n);
    if (!skip || !entered_between(nk_chain_start(skip), n) || !size_selects_first(cx, p, n)) return false;
    // an absolute psect spans pages: its labels bring no one page
    return (p->s_flags & SF_ABS) || size_target_psect(cx.enc, n) != p;
}

asm_node* placed_like(asm_node* made, const asm_node* n) {
    made->op_psect = n->op_psect;
    made->op_srcfile = n->op_srcfile;
    made->op_srcline = n->op_srcline;
    made->op_cfile = n->op_cfile;
    made->op_cline = n->op_cline;
    return made;
}

void move_out_of_skip(AsmCtx& cx, asm_node* n) {
    asm_node* to = placed_like(label_node(cx), n);
    asm_node* over = placed_like(label_node(cx), n);
    asm_node* jump_to = placed_like(make_jump(cx, K_GOTO, to), n);
    asm_node* jump_over = placed_like(make_jump(cx, K_GOTO, over), n);
    node_insert_after(n->op_prev, jump_to);
    node_insert_after(jump_to, jump_over);
    node_insert_after(jump_over, to);
    node_insert_after(n, over);
}

// True when a transfer was moved.
bool secure_skipped(AsmCtx& cx, asm_sym* p) {
    if (page_bits(cx.dev) == 0 || starts(p->s_name, "fpp_") || starts(p->s_name, "string")) return false;
    bool moved = false;
    cx.tlab.position = size_tlab_base(cx.size, p);
    for (asm_node* n = p->s_psect.p_node->pl_head->op_next; live(n); n = n->op_next) {
        if (nk_is_deleted(n)) continue;
        if (n->op_type == K_TLABDEF) ++cx.tlab.position;
        if (needs_room(cx, p, n)) move_out_of_skip(cx, n), moved = true;
    }
    return moved;
}

// ---- psects of many pages -------------------------------------------------
// Cutting a piece off the front of the rest walks the rest at every cut,
// which is quadratic in the pages of a psect. A psect of more pages than
// the largest program memory holds (sixteen pages) cannot be placed whole
// on any part, and only a runaway source makes one; it is cut first near
// the middle, so that each walk covers half the length of the one before:
// n log n in all. Psects that a part can hold keep the cuts from the front,
// which weigh the transfers each cut makes long, so their pieces stay as
// they were. The cut goes at a multiple of the length of the first piece a
// cut from the front would make, so that the first part is cut into whole
// pieces as tightly as before.
constexpr uint64_t kHalvingPages = 16;

// A node after which the split may cut: a return, a jump to a place in
// the psect, or the node after a long call (the same kinds collect takes).
bool cut_kind(asm_sym* p, asm_node* n) {
    if (nk_is_return(n) || (nk_is_jump(n) && jump_target_in(n, p))) return true;
    const asm_node* before = prev_code(n);
    return before && nk_is_longcall(before) && !nk_is_skip(n) && !nk_is_silent(n);
}

// The last place in [from, to] after which the split may cut, or null.
asm_node* last_cut(const DevState& dev, asm_sym* p, uint64_t from, uint64_t to) {
    asm_node* best = nullptr;
    for (asm_node* n = p->s_psect.p_node->pl_head->op_next; live(n) && n->op_offs <= to; n = n->op_next)
        if (!nk_is_deleted(n) && n->op_offs >= from && cut_kind(p, n) && may_cut(dev, n)) best = n;
    return best;
}

// The length of the first piece of a tight cut from the front: after the
// last place to cut in the first page, else where straight-line code gets
// its jump.
uint64_t piece_length(const DevState& dev, asm_sym* p, uint64_t T) {
    asm_node* c = last_cut(dev, p, T / 8, T - 1);
    const asm_node* after = c ? next_live(c) : nullptr;
    return after && live(after) && after->op_offs > 0 ? after->op_offs : T * 7 / 8;
}

// True when it cut or inserted a jump to cut after; false leaves the psect
// to the cuts from the front.
bool halve(AsmCtx& cx, asm_sym* p, uint64_t T) {
    const uint64_t piece = piece_length(cx.dev, p, T);
    const uint64_t mid = piece * std::max<uint64_t>(1, p->s_psect.p_top / piece / 2);
    if (asm_node* best = last_cut(cx.dev, p, mid - T / 8, mid)) {
        split_trace("halve at %u", unsigned(best->op_offs));
        cut_after(cx, p, best);
        return true;
    }
    if (!insert_jump(cx, p, mid - T / 64, mid)) return false;
    size_psect(cx, p);
    return true;
}

// One psect of a sweep; true when it changed.
bool split_one(AsmCtx& cx, asm_sym* p, uint64_t T) {
    size_psect(cx, p);
    // every piece of a cut comes here too
    if (secure_skipped(cx, p)) size_psect(cx, p);
    if (cx.opts.no_split || page_bits(cx.dev) == 0 || p->s_psect.p_top <= T || !candidate_psect(cx.dev, p)) return false;
    split_trace("page_split %s", p->s_name);
    if (p->s_psect.p_top > kHalvingPages * T && halve(cx, p, T)) return true;
    std::vector<Candidate> cands;
    std::vector<asm_node*> jumps;
    collect(cx.dev, p, T, cands, jumps);
    if (cands.empty()) {
        split_trace("SC_NO_NODE");
        split_trace("insertSplitNode");
        if (!insert_jump(cx, p, T * 7 / 8)) return false;
        size_psect(cx, p);
        return true;
    }
    split_trace("SC_FOUND_NODE");
    split_trace("splitCost");
    cut_after(cx, p, choose(cx.dev, p, T, cands, jumps));
    split_trace("TRUE");
    return true;
}

bool can_split(asm_node* n, asm_node** after) {
    *after = nullptr;
    asm_node* prev = n->op_prev;
    const bool after_call = live(prev) && nk_is_longcall(prev);
    if (!nk_is_jump(n) && !nk_is_return(n) && !after_call) return false;
    asm_sym* p = n->op_psect;
    if (p) split_trace("psect %s optim=%x", p->s_name, unsigned(p->s_psect.p_optim));
    if (!p || !(p->s_psect.p_optim & PO_CODECOV)) {
        asm_node* m = n->op_next;
        while (live(m) && nk_is_label(m) && label_class(m) == LC_ORDINARY) m = m->op_next;
        *after = m;
        return true;
    }
    asm_node* m = n->op_next;
    if (!live(m) || !nk_is_label(m)) return false;
    while (live(m) && nk_is_label(m) && label_class(m) == LC_ORDINARY) m = m->op_next;
    if (!live(m) || !nk_is_label(m) || label_class(m) != LC_CCOV_END) return false;
    *after = m;
    return true;
}

}  // namespace

bool ccov_canSplit(asm_node* n, asm_node** after) {
    split_trace("ccov_canSplit");
    const bool ok = can_split(n, after);
    split_trace("%s", ok ? "true" : "false");
    if (ok) {
        const asm_node* m = *after;
        const bool named = live(m) && nk_is_label(m) && m->op_label && m->op_label->s_name;
        split_trace("splitat -> %s", named ? m->op_label->s_name : "<not a label>");
    }
    return ok;
}

void split_pages(AsmCtx& cx) {
    SplitState& st = cx.split;
    const uint64_t T = page_budget(cx.dev);
    for (psect_list* pl : cx.node.ps_list) size_default_delta(cx.sym, pl->pl_sym);
    st.sweeps = 0;
    st.cuts = 0;
    // A cut only moves nodes between the psect cut and its new piece, so the
    // psects before it stay as the last sweep found them: the next sweep
    // resumes at the psect cut instead of resizing every psect before it
    // (quadratic in the number of pieces). A closing sweep from the first
    // psect confirms nothing is left to cut.
    size_t from = 0;
    bool changed = true;
    // The sweeps size without the known page, which only ever saves words:
    // a piece cut to fit a page fits it after the last sizing too, and a
    // psect of thousands of routines is not walked for it at every sweep.
    cx.size.known_off = true;
    while (changed) {
        if (st.sweeps == kMaxSweeps + 2 * st.cuts) {
            alert_raise(2098 /* "page split did not settle after %u sweeps" */, st.sweeps);
            break;
        }
        ++st.sweeps;
        changed = false;
        size_t i = from;
        for (; i < cx.node.ps_list.size() && !changed; ++i)
            changed = split_one(cx, cx.node.ps_list[i]->pl_sym, T);
        if (changed) {
            from = i - 1;
        } else if (from != 0) {
            // the confirming sweep stands for the one that found nothing
            from = 0;
            changed = true;
            --st.sweeps;
        }
    }
    cx.size.known_off = false;
    for (psect_list* pl : cx.node.ps_list) size_psect(cx, pl->pl_sym);
}
