// Psect sizing to a fixed point and the conditional-block resolver.
#include "sizing.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "alert.h"
#include "device.h"
#include "encode.h"
#include "nodekind.h"
#include "node.h"
#include "opt_node.h"
#include "opt_track.h"
#include "options.h"
#include "qvdebug.h"
#include "srcpos.h"
#include "sym.h"
#include "tlab.h"
#include "token.h"

namespace {

// Offsets only grow from one pass to the next except where a page select
// comes and goes; the bound keeps a flip-flopping psect from looping.
constexpr uint32_t kMaxPasses = 200;

bool starts(const char* s, const char* p) { return std::strncmp(s, p, std::strlen(p)) == 0; }
bool ends(const char* s, const char* p) {
    const size_t a = std::strlen(s), b = std::strlen(p);
    return a >= b && std::strcmp(s + a - b, p) == 0;
}

void build_tlab_table(const NodeState& nodes, SizeState& st, TlabState& tl) {
    if (st.tlab_built) return;
    tl = TlabState{};
    for (psect_list* pl : nodes.ps_list) {
        st.tlab_base[pl->pl_sym] = uint32_t(tl.entries.size());
        for (asm_node* n = pl->pl_head->op_next; n && n->op_type != 0; n = n->op_next)
            if (n->op_type == K_TLABDEF) tlab_define(tl, uint16_t(n->op_tlab), n);
    }
    tlab_rewind(tl);
    st.tlab_built = true;
}

// Links skips to the conditional jumps after them and marks the jumps. A
// label may stand between a skip and its jump, and a chain of skips may
// lead to it: the first skip of the chain takes the select that the jump
// needs before it, since whatever falls through to the jump comes that way.
void prepare_jumps(const DevState& dev, asm_sym* p) {
    psect_list* pl = p->s_psect.p_node;
    for (asm_node* n = pl->pl_head->op_next; n && n->op_type != 0; n = n->op_next) {
        if (nk_is_skip(n)) {
            n->op_flags &= ~OPF_SKIP_PAIRED;
            n->op_partner = nullptr;
        }
    }
    if (page_bits(dev) == 0 || starts(p->s_name, "fpp_") || starts(p->s_name, "string")) return;
    for (asm_node* n = pl->pl_head->op_next; n && n->op_type != 0; n = n->op_next) {
        const bool jump = nk_is_jump(n), call = nk_is_longcall(n);
        if (!jump && !call && !nk_is_return(n)) continue;
        n->op_flags &= ~(uint32_t(OPF_NO_LABEL_BEFORE) | uint32_t(OP_CJMP));
        asm_node* prev = n->op_prev;
        if (prev && prev->op_type != 0 && !nk_is_label(prev)) n->op_flags |= OPF_NO_LABEL_BEFORE;
        if (asm_node* skip = nk_skipped_by(n)) {
            n->op_flags |= OP_CJMP;
            if (jump || call) {
                asm_node* first = nk_chain_start(skip);
                first->op_flags |= OPF_SKIP_PAIRED;
                first->op_partner = n;
            }
        }
    }
}

bool same_group(const asm_sym* a, const asm_sym* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return (a->s_psect.p_optim & PO_GROUP) && (b->s_psect.p_optim & PO_GROUP) && a->s_psect.p_group == b->s_psect.p_group;
}

// Whether the page state may be needed after n: a conservative forward
// scan that gives up (answers yes) at anything but straight-line code up
// to a return.
bool page_used_after(const asm_node* n) {
    for (const asm_node* m = n->op_next; m && m->op_type != 0; m = m->op_next) {
        if (nk_is_deleted(m) || nk_is_silent(m)) {
            if (nk_is_label(m)) return true;
            continue;
        }
        if (nk_is_return(m)) return false;
        if (nk_is_jump(m) || nk_is_longcall(m) || m->op_type == K_CALL || m->op_type == K_CALLW ||
            m->op_type == K_BRW || m->op_type == K_PAGESEL || nk_is_skip(m))
            return true;
    }
    return true;
}

struct Known;

struct Walk {
    AsmCtx& cx;
    asm_sym* p;
    uint8_t delta;
    uint32_t sel;  // words of one page select
    Known* known;  // the known page of the pass
};

asm_sym* target_psect(const EncState& enc, const asm_node* n) {
    // a label names its psect even where its value is absolute
    const asm_val& raw = n->op_arg1.a_val;
    if (raw.v_rtype == RT_SYM && raw.v_sym && raw.v_sym->s_node && raw.v_sym->s_node->op_psect)
        return raw.v_sym->s_node->op_psect;
    const asm_val t = enc_prepare(enc, raw, n);
    return enc_psect_of(t);
}

// ---- the known page ------------------------------------------------------
// Which psect's page is known to be selected when a node runs. A jump or a
// call (or a computed jump) arrives at a label only with the label's page
// selected, since its target address is made of the selected page bits; so
// a label's page is known unless code falls into it with another page or
// it can be entered otherwise: at the start of a psect or after an org (the
// vectors, reached with any page), or by a relative branch. Returns record
// the page they leave with for the labels that reach them, so that a call
// is known to come back with its callee's page; these records are the
// fixed point's, settled with the offsets.

// A value of the lattice: a psect, none (kNone: not known) or not yet met.
using Page = const asm_sym*;
constexpr Page kNone = nullptr;
const char kTopMark = 0;
const Page kTop = reinterpret_cast<Page>(&kTopMark);

Page meet(Page a, Page b) {
    if (a == kTop) return b;
    if (b == kTop) return a;
    return a == b ? a : kNone;
}

// The known page of one pass: the value before the node being sized, and
// what the backward walk over the returns needs.
struct Known {
    Page page = kNone;   // known page before the current node
    bool falls = true;   // control falls into the current node from the one before
    bool off = false;    // nothing is known (the passes did not settle)
    bool relative = false;  // the psect holds a brw: labels may be reached by it
    std::unordered_set<const asm_node*> branched;  // labels a bra goes to
    std::vector<std::pair<asm_node*, Page>> seen;  // live nodes in order, with their known page
    bool local_calls = false;  // a call goes to a label of the psect: the returns' pages are read
    bool recorded = false;     // returns' pages of the psect's labels were recorded by the last pass
    // page selects found dead, asked once for the whole fixed point so
    // that the passes cannot disagree: the selects asked about, in the
    // order every pass meets them (-1: not yet asked whether the psect may
    // lose selects at all)
    int8_t drop_selects = -1;
    std::vector<std::pair<const asm_node*, bool>> dead_select;
    size_t select_at = 0;  // the next select of this pass in dead_select
};

asm_node* label_node_of(const asm_node* n) {
    const asm_val& v = n->op_arg1.a_val;
    if (v.v_rtype != RT_SYM || v.v_offs != 0 || !v.v_sym || !v.v_sym->s_node) return nullptr;
    asm_node* t = v.v_sym->s_node;
    return nk_is_label(t) ? t : nullptr;
}

// The page a call to label node t of psect p is known to come back with.
Page returns_with(const SizeState& st, const asm_sym* p, const asm_node* t) {
    if (!t || t->op_psect != p) return kNone;
    const auto it = st.returns_with.find(t);
    return it == st.returns_with.end() || it->second == kTop ? kNone : it->second;
}

bool writes_file(const asm_node* n) {
    switch (n->op_type) {
    case K_MOVWF: case K_CLRF: case K_BITOP: return true;
    case K_SUBWF: case K_MOVF: case K_SWAPF: case K_ROT: case K_LOGIC: case K_INCDEC: case K_ADDWF:
    case K_DECFSZ: case K_SHIFT:
        return n->op_dest != T_W;
    default: return false;
    }
}

// The register a file operand names when it is a constant (-1 otherwise).
int64_t file_reg(const asm_node* n) {
    if (n->op_arg1.a_kind != ARG_FILE) return -1;
    const asm_val& v = n->op_arg1.a_val;
    if (v.v_rtype == RT_ABS) return v.v_offs & 0x7F;
    if (v.v_rtype == RT_SYM && v.v_sym && v.v_sym->s_val.v_rtype == RT_ABS && !(v.v_sym->s_flags & SF_UNDEF))
        return (v.v_sym->s_val.v_offs + v.v_offs) & 0x7F;
    return -1;
}

// A write of PCL (a computed jump).
bool writes_pcl(const asm_node* n) { return writes_file(n) && file_reg(n) == 2; }

// A psect whose words are counted by its own code: "$+n" operands, or a
// computed jump whose table entries are reached by position.
bool counts_own_words(asm_sym* p) {
    for (const asm_node* n = p->s_psect.p_node->pl_head->op_next; n && n->op_type != 0; n = n->op_next)
        if (!nk_is_deleted(n) && (n->op_type == K_BRW || writes_pcl(n))) return true;
    return opt_position_dependent(p);
}

// Whether the page select n may be left out: under -O on a device that
// selects pages with bit operations (the enhanced core's movlp is removed
// by the optimiser instead), when on every path from it the page is
// selected again before anything reads it. A call reads it, and so does a
// return: the caller may go on in the page its routine left. Never after
// a skip (it would pass over the next instruction instead), never in a
// psect whose code counts its own words, never for a select the optimiser
// must keep.
bool select_dead(const Walk& w, asm_node* n) {
    Known& k = *w.known;
    // the page split's sweeps count every select, as they leave out the
    // known page: a piece cut to fit a page fits it after the last sizing
    if (!w.cx.opts.optimise || w.cx.size.known_off || opt_fixed(n) || nk_skipped_by(n)) return false;
    if (k.drop_selects < 0) k.drop_selects = page_bits(w.cx.dev) != 0 && !chip_is_e14(w.cx.dev) && !counts_own_words(w.p);
    if (!k.drop_selects) return false;
    // a pass meets the selects in list order: the first one starts it again
    if (k.dead_select.empty() || k.dead_select.front().first == n) k.select_at = 0;
    const size_t i = k.select_at++;
    if (i < k.dead_select.size() && k.dead_select[i].first == n) return k.dead_select[i].second;
    const bool dead = !live_after(w.cx, RES_PAGE_KEPT, n);
    if (i == k.dead_select.size()) k.dead_select.emplace_back(n, dead);
    return dead;
}

// A new fixed point for psect p: what its labels' routines were known to
// return with before the last change is not known any more.
void known_start_psect(SizeState& st, const asm_sym* p) {
    for (const asm_node* n = p->s_psect.p_node->pl_head->op_next; n && n->op_type != 0; n = n->op_next)
        if (nk_is_label(n)) st.returns_with.erase(n);
}

void known_start(const Walk& w) {
    Known& k = *w.known;
    k.page = kNone;  // a psect is entered at its start by any way, the vectors too
    k.falls = true;
    k.relative = false;
    k.local_calls = false;
    k.branched.clear();
    k.seen.clear();
    for (asm_node* n = w.p->s_psect.p_node->pl_head->op_next; n && n->op_type != 0; n = n->op_next) {
        if (nk_is_deleted(n)) continue;
        if (n->op_type == K_BRW) k.relative = true;
        if (n->op_type == K_GOTO && n->op_subcode == SUB_BRA)
            if (asm_node* t = label_node_of(n)) k.branched.insert(t);
    }
}

// The known page as node n is reached.
void known_enter(const Walk& w, asm_node* n) {
    Known& k = *w.known;
    if (k.off) {
        k.page = kNone;
    } else if (nk_is_label(n)) {
        // arrivals by a jump or call bring the label's own page
        const Page by_jumps = (k.relative || k.branched.count(n)) ? kNone : Page(w.p);
        k.page = k.falls ? meet(k.page, by_jumps) : by_jumps;
        k.falls = true;
    } else if (!nk_is_silent(n)) {
        if (!k.falls) k.page = kNone;  // reached only by a computed jump, if at all
        k.falls = true;
    }
    k.seen.emplace_back(n, k.page);
}

// The known page after node n (sized already).
void known_leave(const Walk& w, asm_node* n) {
    Known& k = *w.known;
    if (k.off || nk_is_silent(n)) return;
    const Page before = k.page;
    const bool skip_path = nk_skipped_by(n) != nullptr;  // the node may be skipped: its successor is reached with `before`
    switch (n->op_type) {
    case K_ORG: k.page = kNone; return;
    case K_PAGESEL:
        if ((n->op_flags & OPF_SEL_AFTER) && !(n->op_flags & OPF_SEL_SUPPRESSED)) k.page = target_psect(w.cx.enc, n);
        return;
    case K_GOTO: case K_LJMP: case K_RETURN: case K_RETLW:
        if (!skip_path) {
            k.falls = false;
            k.page = kNone;
        } else if (n->op_flags & OPF_SEL_AFTER) {
            k.page = w.p;
        }
        return;
    case K_CALL: case K_CALLW: case K_LCALL: case K_FCALL: {
        const asm_node* t = n->op_type == K_CALLW ? nullptr : label_node_of(n);
        if (t && t->op_psect == w.p) k.local_calls = true;
        Page after = returns_with(w.cx.size, w.p, t);
        if (n->op_flags & OPF_SEL_AFTER) after = w.p;
        k.page = skip_path && !(n->op_flags & OPF_SEL_AFTER) ? meet(before, after) : after;
        return;
    }
    case K_BRW:
        k.falls = false;
        k.page = kNone;
        return;
    default: break;
    }
    if (nk_is_skip(n) && (n->op_flags & OPF_SEL_BEFORE) && n->op_partner) k.page = target_psect(w.cx.enc, n->op_partner);
    if (n->op_type == K_MOVLP) {
        k.page = kNone;
    } else if (writes_file(n)) {
        const int64_t r = file_reg(n);
        if (r == 2) k.falls = false, k.page = kNone;  // a computed jump
        else if (r == (chip_is_12any(w.cx.dev) ? 3 : 10)) k.page = kNone;  // the page bits by hand
    }
}

// The page each label's routine returns with: the meet of the known pages
// at the returns reachable from the label without a return between
// (calls are passed over), none where a path leaves the psect or jumps by
// computation. Settles over a compact copy of the psect's flow. Only
// calls to labels of the psect read the result.
enum StepKind : uint8_t { S_FLOW, S_RETURN, S_JUMP, S_SKIP, S_STOP };
struct Step {
    StepKind kind;
    bool skippable;   // a skip may pass over it
    uint32_t target;  // S_JUMP: index of the label (n: none in this psect)
    uint32_t skip_to; // S_SKIP: where a taken skip goes
};

bool known_returns(const Walk& w) {
    Known& k = *w.known;
    const std::vector<std::pair<asm_node*, Page>>& seen = k.seen;
    const size_t n = seen.size();
    if (!k.local_calls && !k.recorded) return false;
    std::unordered_map<const asm_node*, uint32_t> index;
    index.reserve(n / 4 + 1);
    for (size_t i = 0; i < n; ++i)
        if (nk_is_label(seen[i].first)) index.emplace(seen[i].first, uint32_t(i));
    std::vector<Step> steps(n);
    for (size_t i = n, next_code = n; i-- > 0;) {
        asm_node* m = seen[i].first;
        Step& st = steps[i];
        st = Step{S_FLOW, false, uint32_t(n), uint32_t(next_code < n ? next_code + 1 : n)};
        if (nk_is_return(m)) st.kind = S_RETURN;
        else if (nk_is_jump(m)) {
            st.kind = S_JUMP;
            const auto it = index.find(label_node_of(m));
            if (it != index.end()) st.target = it->second;
        } else if (m->op_type == K_ORG || m->op_type == K_BRW || writes_pcl(m)) st.kind = S_STOP;
        else if (nk_is_skip(m)) st.kind = S_SKIP;
        if (st.kind == S_RETURN || st.kind == S_JUMP) st.skippable = nk_skipped_by(m) != nullptr;
        if (!nk_is_silent(m)) next_code = i;
    }
    // each node's value is the meet of its successors' (a worklist: a value
    // changes at most twice, from not yet met to a page to none)
    std::vector<Page> rk(n + 1, kTop);
    rk[n] = kNone;  // off the end of the psect
    auto value = [&](size_t i) {
        const Step& st = steps[i];
        Page v;
        switch (st.kind) {
        case S_RETURN: v = seen[i].second; break;
        case S_JUMP: v = st.target < n ? rk[st.target] : kNone; break;
        case S_STOP: v = kNone; break;
        case S_SKIP: v = meet(rk[i + 1], rk[st.skip_to]); break;
        default: v = rk[i + 1]; break;
        }
        return st.skippable ? meet(v, rk[i + 1]) : v;
    };
    // who reads each node's value: the node before it, a jump to it, a skip
    // passing over to it
    std::vector<uint32_t> first(n + 2, 0), readers;
    auto each_read = [&](auto&& fn) {
        for (size_t i = 0; i < n; ++i) {
            const Step& st = steps[i];
            if (st.kind != S_RETURN || st.skippable) fn(i + 1, i);
            if (st.kind == S_JUMP && st.target < n) fn(st.target, i);
            if (st.kind == S_SKIP) fn(st.skip_to, i);
        }
    };
    each_read([&](size_t of, size_t) { ++first[of + 1]; });
    for (size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
    readers.resize(first[n + 1]);
    std::vector<uint32_t> fill(first.begin(), first.end() - 1);
    each_read([&](size_t of, size_t by) { readers[fill[of]++] = uint32_t(by); });
    std::vector<uint32_t> work;
    std::vector<char> queued(n, 1);
    for (size_t i = n; i-- > 0;) work.push_back(uint32_t(i));
    while (!k.off && !work.empty()) {
        const size_t i = work.back();
        work.pop_back();
        queued[i] = 0;
        const Page v = value(i);
        if (v == rk[i]) continue;
        rk[i] = v;
        for (uint32_t r = first[i]; r < first[i + 1]; ++r)
            if (!queued[readers[r]]) queued[readers[r]] = 1, work.push_back(readers[r]);
    }
    if (k.off) std::fill(rk.begin(), rk.end(), kNone);
    // a change of what a call is known to come back with sizes again
    auto effective = [](Page v) { return v == kTop ? kNone : v; };
    bool changed = false;
    for (const auto& [label, i] : index) {
        const Page v = rk[i];
        auto [it, fresh] = w.cx.size.returns_with.try_emplace(label, v);
        const Page was = fresh ? kNone : effective(it->second);
        it->second = v;
        if (was != effective(v)) changed = true;
    }
    k.recorded = !index.empty();
    return changed;
}

// Selects a jump needs: before it (the target's page) and after it (the
// current page back, for the fall-through of a conditional jump).
uint32_t jump_bits(const Walk& w, const asm_node* n) {
    if (page_bits(w.cx.dev) == 0 || enc_plain_goto(w.cx.opts, n) || starts(w.p->s_name, "string")) return 0;
    // a bra given a plain number is an offset from here, never remote
    if (n->op_type == K_GOTO && n->op_subcode == SUB_BRA && n->op_arg1.a_val.v_rtype == RT_ABS) return 0;
    const uint32_t f = n->op_flags;
    asm_sym* t = target_psect(w.cx.enc, n);
    const bool needed = t != w.p || starts(w.p->s_name, "fpp_") || (f & OPF_REMOTE) ||
                        (w.cx.opts.optimise && !(f & OPF_EXEMPT) && ends(w.p->s_name, "_text"));
    if (w.cx.opts.no_trans || (f & OPF_FORCE_SEL)) return OPF_SEL_BEFORE | OPF_SEL_AFTER;
    if (!needed) return 0;
    return (f & OP_CJMP) ? OPF_SEL_BEFORE | OPF_SEL_AFTER : OPF_SEL_BEFORE;
}

uint32_t longcall_bits(const Walk& w, const asm_node* n) {
    if (page_bits(w.cx.dev) == 0) return 0;
    const uint32_t f = n->op_flags;
    asm_sym* t = target_psect(w.cx.enc, n);
    bool before = true, after = true;
    if (w.cx.opts.optimise && !w.cx.opts.no_trans && !(f & OPF_FORCE_SEL) && same_group(t, w.p)) {
        const asm_node* prev = n->op_prev;
        before = t != w.p || (f & OPF_REMOTE) || (prev && prev->op_type != 0 && (prev->op_flags & OPF_SEL_SUPPRESSED));
        // no restore when the routine is known to come back with this page
        after = (f & OPF_EXEMPT) || chip_is_12any(w.cx.dev) ||
                (page_used_after(n) && !(w.known && !w.known->off && returns_with(w.cx.size, w.p, label_node_of(n)) == w.p));
    }
    return (before ? OPF_SEL_BEFORE : 0u) | (after ? OPF_SEL_AFTER : 0u);
}

// The page selects of a jump or long call counted against its target's psect
// (the page split weighs them): a jump that needs a select counts one, a long
// call into another psect each of its selects.
void count_selects(const Walk& w, const asm_node* n, uint32_t bits) {
    if (!bits) return;
    asm_sym* t = target_psect(w.cx.enc, n);
    if (!t) return;
    uint32_t add = 1;
    if (nk_is_longcall(n)) {
        if (t == w.p) return;
        add = ((bits & OPF_SEL_BEFORE) ? 1 : 0) + ((bits & OPF_SEL_AFTER) ? 1 : 0);
    }
    w.cx.size.select_counts[w.p][t] += add;
}

uint32_t partner_bits(const Walk& w, const asm_node* n) {
    return nk_is_longcall(n) ? longcall_bits(w, n) : jump_bits(w, n);
}

// Words of a jump or long call with its selects; the select before a
// conditional one is placed (and counted) before its skip instead.
uint64_t select_size(const Walk& w, asm_node* n) {
    uint32_t bits = partner_bits(w, n);
    count_selects(w, n, bits);
    if (n->op_flags & OP_CJMP) bits &= ~OPF_SEL_BEFORE;
    n->op_flags |= bits;
    return 1 + w.sel * (((bits & OPF_SEL_BEFORE) ? 1 : 0) + ((bits & OPF_SEL_AFTER) ? 1 : 0));
}

uint64_t skip_size(const Walk& w, asm_node* n) {
    asm_node* j = (n->op_flags & OPF_SKIP_PAIRED) ? n->op_partner : nullptr;
    if (!j || nk_is_deleted(j) || !(j->op_flags & OP_CJMP)) return 1;
    if (!(partner_bits(w, j) & OPF_SEL_BEFORE)) return 1;
    // the target's page is selected already
    if (w.known && !w.known->off && w.known->page && w.known->page == target_psect(w.cx.enc, j)) return 1;
    n->op_flags |= OPF_SEL_BEFORE;
    return 1 + w.sel;
}

uint64_t fsr_size(const AsmOptions& o, const asm_node* n, int64_t k, uint32_t per_step) {
    if (!o.infinistack || (k >= -32 && k <= 31)) return 1;
    uint64_t words = 1 + uint64_t(per_step) * enc_fsr_steps(k);
    if (nk_skipped_by(n)) words += 2;
    return words;
}

int64_t const_of(const EncState& enc, const asm_node* n, const asm_val& v) {
    const asm_val r = enc_prepare(enc, v, n);
    return r.v_rtype == RT_ABS ? r.v_offs : 0;
}

// Bytes the node takes at location L (or the new L for placement nodes).
uint64_t node_size(const Walk& w, asm_node* n, uint64_t& L) {
    const NodePlace place(w.cx.pos, n);
    const uint64_t word = w.delta;
    switch (n->op_type) {
    case K_DB: case K_DF: {
        uint64_t bytes = 0;
        const uint64_t item = n->op_subcode;
        for (asm_data* d = n->op_data; d; d = d->next) bytes += item > w.delta ? item : w.delta;
        return bytes;
    }
    case K_BRW:
        if (w.cx.opts.no_bra)
            alert_fatal(1484 /* "the branch errata option is turned on and a BRW instruction was detected" */);
        return word;
    case K_ADDFSR: return word * fsr_size(w.cx.opts, n, const_of(w.cx.enc, n, n->op_arg2.a_val), 1);
    case K_MOVIW: case K_MOVWI:
        if (n->op_arg1.a_kind == ARG_INDIRECT) return word;
        return word * fsr_size(w.cx.opts, n, const_of(w.cx.enc, n, n->op_arg1.a_val), 2);
    case K_DS: return w.delta * uint64_t(const_of(w.cx.enc, n, n->op_arg1.a_val));
    case K_ORG: L = w.delta * n->op_value; return 0;
    case K_ALIGN: L = enc_align(L, n->op_value, w.delta); return 0;
    case K_PAGESEL:
        if ((n->op_flags & OPF_SEL_SUPPRESSED) || select_dead(w, n)) return 0;
        n->op_flags |= OPF_SEL_AFTER;
        return word * w.sel;
    case K_BANKSEL: return word * enc_banksel_words(w.cx.dev);
    case K_GOTO: case K_LJMP: case K_LCALL: case K_FCALL: return word * select_size(w, n);
    case K_BTFSC: case K_DECFSZ: return word * skip_size(w, n);
    case K_LABEL: {
        asm_sym* s = n->op_label;
        if (w.cx.size.ccov_run && s && s->s_name &&
            (ccov_block_name(s->s_name, "_start_blk") || ccov_block_name(s->s_name, "_end_blk")))
            w.cx.size.ccov_blocks.insert(w.p);
        if (s && s->s_node == n) {
            s->s_val = asm_val{};
            s->s_val.v_offs = int64_t(L / w.delta);
            if (!(w.p->s_flags & SF_ABS)) {
                s->s_val.v_rtype = RT_PSECT;
                s->s_val.v_sym = w.p;
            }
        }
        return 0;
    }
    case K_TLABDEF: ++w.cx.tlab.position; return 0;
    case K_SUBWF: case K_BITOP: case K_MOVF: case K_SWAPF: case K_ROT:
    case K_LOGIC: case K_INCDEC: case K_ADDWF: case K_SHIFT: case K_MOVLP: case K_CALLW: case K_MOVIOP:
    case K_MOVIOFF: case K_LITOP: case K_RETURN: case K_CALL: case K_RETLW: case K_MOVLW: case K_NOARG:
    case K_MOVLB: case K_TRIS: case K_MOVWF: case K_CLRF: case K_TRAP: case K_SETCNT: case K_INDELIRQ:
    case K_INDELRET: case K_INDELPUSH: case K_INDELPOP:
        return word;
    default: break;
    }
    if (nk_is_silent(n)) return 0;
    alert_raise(813 /* "unknown operator (%u) in size_psect()" */, unsigned(n->op_type));
    return 0;
}

// One pass; true when an offset changed.
bool size_pass(const Walk& w) {
    bool changed = false;
    uint64_t L = 0;
    uint64_t start = UINT64_MAX;
    w.cx.tlab.position = size_tlab_base(w.cx.size, w.p);
    w.cx.size.select_counts.erase(w.p);
    psect_list* pl = w.p->s_psect.p_node;
    for (asm_node* n = pl->pl_head->op_next; n && n->op_type != 0; n = n->op_next) {
        n->op_psect = w.p;
        if (n->op_offs != uint32_t(L)) changed = true;
        n->op_offs = uint32_t(L);
        if (nk_is_deleted(n)) continue;
        n->op_flags &= ~(OPF_SEL_AFTER | OPF_SEL_BEFORE);
        known_enter(w, n);
        const uint64_t at = L;
        const uint64_t size = node_size(w, n, L);
        known_leave(w, n);
        if (size && L == at && at < start) start = at;
        if (size && L != at && L < start) start = L;  // a placement node moved L first
        L += size;
    }
    w.cx.size.start[w.p] = start == UINT64_MAX ? 0 : start;
    w.p->s_psect.p_top = L;
    w.p->s_psect.p_curr = 0;
    // the returns' pages feed the next pass: a change is one more pass
    if (known_returns(w)) changed = true;
    return changed;
}

}  // namespace

asm_sym* size_target_psect(const EncState& enc, const asm_node* n) { return target_psect(enc, n); }

bool size_selects_first(AsmCtx& cx, asm_sym* p, const asm_node* n) {
    if (!nk_is_jump(n) && !nk_is_longcall(n)) return false;
    const Walk w{cx, p, p->s_psect.p_delta, enc_select_words(cx.dev), nullptr};
    return (partner_bits(w, n) & OPF_SEL_BEFORE) != 0;
}

bool ccov_block_name(const char* s, const char* mid) {
    if (std::strncmp(s, "__ccov", 6) != 0) return false;
    s += 6;
    if (*s < '0' || *s > '9') return false;
    while (*s >= '0' && *s <= '9') ++s;
    const size_t m = std::strlen(mid);
    if (std::strncmp(s, mid, m) != 0) return false;
    s += m;
    if (*s < '0' || *s > '9') return false;
    while (*s >= '0' && *s <= '9') ++s;
    return *s == 0;
}

uint32_t size_select_count(const SizeState& st, const asm_sym* psect, const asm_sym* target) {
    const auto it = st.select_counts.find(psect);
    if (it == st.select_counts.end()) return 0;
    const auto c = it->second.find(target);
    return c == it->second.end() ? 0 : c->second;
}

bool size_has_ccov_blocks(const SizeState& st, const asm_sym* psect) { return st.ccov_blocks.count(psect) != 0; }

uint32_t size_tlab_base(const SizeState& st, const asm_sym* psect) {
    const auto it = st.tlab_base.find(psect);
    return it == st.tlab_base.end() ? 0 : it->second;
}

void size_set_tlab_base(SizeState& st, const asm_sym* psect, uint32_t base) { st.tlab_base[psect] = base; }

uint64_t size_start(const SizeState& st, const asm_sym* p) {
    const auto it = st.start.find(p);
    const uint8_t d = p->s_psect.p_delta ? p->s_psect.p_delta : 1;
    return it == st.start.end() ? 0 : it->second / d;
}

namespace {

bool ccov_label(const asm_node* n, const char* mid) {
    return ccov_block_name(n->op_label && n->op_label->s_name ? n->op_label->s_name : "", mid);
}

bool fixed_label(const asm_node* n) {
    const char* s = n->op_label && n->op_label->s_name ? n->op_label->s_name : "";
    return std::strncmp(s, "__end_of_", 9) == 0 || ccov_label(n, "_end_blk");
}

}  // namespace

void ccov_rearrange_labels(asm_sym* p) {
    if (qvdebug_flags()) tracef(__FILE__, __LINE__, "ccov_rearrageLabels");
    psect_list* pl = p->s_psect.p_node;
    asm_node* n = pl->pl_head->op_next;
    while (n && n->op_type != 0) {
        if (!nk_is_label(n)) {
            n = n->op_next;
            continue;
        }
        std::vector<asm_node*> run;
        for (; n && n->op_type != 0 && nk_is_label(n); n = n->op_next) run.push_back(n);
        // start labels move behind the last ordinary label of their run
        asm_node* last_plain = nullptr;
        for (asm_node* l : run)
            if (!fixed_label(l) && !ccov_label(l, "_start_blk")) last_plain = l;
        if (!last_plain) continue;
        asm_node* pos = last_plain;
        for (asm_node* l : run) {
            if (l == last_plain) break;
            if (!ccov_label(l, "_start_blk")) continue;
            node_unlink(l);
            node_insert_after(pos, l);
            pos = l;
        }
    }
}

void size_default_delta(const SymState& syms, asm_sym* p) {
    // the unnamed absolute psect holds the code of "org": program memory,
    // whose words are wider than a byte on every device, as in a code
    // psect of delta 2 (with 1, sizing would count a byte for each word)
    // (an empty one keeps 1, as the objects of relocatable modules show it)
    if (p->s_psect.p_delta != 0) return;
    bool code = false;
    if (p == syms.abs_psect && p->s_psect.p_node)
        for (const asm_node* n = p->s_psect.p_node->pl_head->op_next; n && n->op_type != 0 && !code; n = n->op_next)
            code = !nk_is_silent(n);
    p->s_psect.p_delta = code ? 2 : 1;
}

void size_psect(AsmCtx& cx, asm_sym* p) {
    if (!p || !p->s_psect.p_node) return;
    if (p->s_psect.p_optim & PO_CODECOV) ccov_rearrange_labels(p);
    size_default_delta(cx.sym, p);
    build_tlab_table(cx.node, cx.size, cx.tlab);
    prepare_jumps(cx.dev, p);
    Known known;
    known_start_psect(cx.size, p);
    Walk w{cx, p, p->s_psect.p_delta, enc_select_words(cx.dev), &known};
    uint32_t pass = 0;
    // a first pass gives every label its offset; passes repeat until none
    // moves and the returns' known pages hold; past half the bound nothing
    // is known any more, so that what the last pass used stays sound
    while (pass < kMaxPasses) {
        ++pass;
        if (pass > kMaxPasses / 2 || cx.size.known_off) known.off = true;
        known_start(w);
        const bool changed = size_pass(w);
        if (!changed && pass > 1) break;
    }
    cx.size.passes = pass;
}

namespace {

constexpr int kMaxLevels = 9;

// Level states: 1 live, 0 not yet taken, 2 a branch was taken, 255 inside a
// dead block, 3 a condition the linker decides (its nodes stay).
uint8_t next_branch(uint8_t st) { return st == 1 ? 2 : st == 0 ? 1 : st; }

void resolve_psect(const EncState& enc, asm_sym* p) {
    uint8_t state[kMaxLevels + 1];
    int level = 0;
    state[0] = 1;
    psect_list* pl = p->s_psect.p_node;
    for (asm_node* n = pl->pl_head->op_next; n && n->op_type != 0; n = n->op_next) {
        if (nk_is_deleted(n)) continue;
        const NodePlace place(enc.pos, n);
        const uint32_t t = n->op_type;
        const bool live = state[level] == 1 || state[level] == 3;
        if (t == K_IF) {
            if (level >= kMaxLevels) {
                alert_raise(1003 /* "nested \"if\" directives too deep" */);
                return;
            }
            const asm_val c = enc_prepare(enc, n->op_arg1.a_val, n);
            if (!live) {
                state[++level] = 255;
                if (c.v_rtype != RT_ABS) n->op_flags |= OPF_DELETED;
            } else {
                state[++level] = c.v_rtype != RT_ABS ? 3 : (c.v_offs != 0 ? 1 : 0);
            }
            continue;
        }
        if (t == K_ELSIF || t == K_ELSE) {
            if (level == 0) continue;
            if (state[level] == 3) continue;  // stays for the linker
            state[level] = next_branch(state[level]);
            if (t == K_ELSIF && state[level] == 1) {
                const asm_val c = enc_prepare(enc, n->op_arg1.a_val, n);
                if (c.v_rtype == RT_ABS) state[level] = c.v_offs != 0 ? 1 : 0;
                else state[level] = 3;
            }
            continue;
        }
        if (t == K_ENDIF) {
            if (level == 0) alert_raise(1490 /* "ENDIF not inside an IF directive" */);
            else --level;
            continue;
        }
        if (nk_is_label(n) || t == K_TLABDEF) continue;
        if (!live) n->op_flags |= OPF_DELETED;
    }
    if (level != 0) alert_raise(1489 /* "unterminated IF directive at end of psect %s" */, p->s_name);
}

}  // namespace

void check_if_balance(AsmCtx& cx) {
    for (psect_list* pl : cx.node.ps_list) resolve_psect(cx.enc, pl->pl_sym);
}
