// Procedural abstraction (--opt=space): runs of at most 20 nodes that occur
// more than once within one list of psects become one procedure "PL<n>" at
// the end of a psect, and every occurrence a call of it (or a jump, when
// the run ends by returning).
//
// A run may hold its own labels and branches (a loop, a skip over one
// instruction) as long as every branch inside lands inside and every label
// inside is reached only from inside: control then enters each occurrence
// only at its top and leaves it only at its end (or by a return at its
// end), exactly as before. Runs are found by a signature per node (the text
// hash, or for a branch its distance to its target), sorted so that equal
// runs are adjacent, compared node by node and refined pairwise to the
// length that saves most. A procedure goes to the end of the psect holding
// most of the replaced runs (one whose code cannot fall off its end), not
// to a psect of its own, so a program with nothing to share gains no psect.
#include "opt_pa.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "asmmain.h"
#include "asmtext.h"
#include "device.h"
#include "node.h"
#include "opt_node.h"
#include "options.h"
#include "sizing.h"
#include "strcache.h"
#include "sym.h"

namespace {

constexpr uint32_t kMaxWindow = 20;      // nodes of a run at most
constexpr uint32_t kPairedMembers = 19;  // members of a group paired with all others
constexpr uint32_t kLengthChains = 100;
constexpr uint32_t kLeadersPerBlock = 8;  // sequences tried as a group's first among equal signatures

// ---- the text hash -------------------------------------------------------

constexpr std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> crc_table = make_crc_table();

const char* intern_text(PaState& st, const std::string& text, uint32_t* hash) {
    const uint32_t h = pa_text_hash(text);
    *hash = h;
    TextEntry*& head = st.chains[h % kTextChains];
    for (TextEntry* e = head; e; e = e->next)
        if (e->hash == h && e->text == text) return e->text.c_str();
    st.texts.push_back(TextEntry{h, text, head});
    head = &st.texts.back();
    return head->text.c_str();
}

// ---- node classes --------------------------------------------------------

PaNode* info(PaState& st, const asm_node* n) {
    if (!n || n->op_type == 0) return nullptr;
    const uint32_t i = n->op_work[0];
    if (i == 0 || i > st.nodes.size()) return nullptr;
    PaNode& x = st.nodes[i - 1];
    return x.node == n && !x.gone ? &x : nullptr;
}
int32_t index_of(PaState& st, const asm_node* n) {
    const PaNode* x = info(st, n);
    return x ? int32_t(x - st.nodes.data()) : -1;
}

bool generated(const asm_node* n) { return (n->op_flags & OPF_PA_MADE) != 0; }

bool procedure_name(const asm_val* v) {
    if (v->v_rtype != RT_SYM || !v->v_sym || !v->v_sym->s_name) return false;
    const char* s = v->v_sym->s_name;
    return s[0] == 'P' && s[1] == 'L' && s[2] >= '0' && s[2] <= '9';
}

bool names_procedure(const asm_val* v) {
    if (expr_shape(v->v_rtype) == SHAPE_LEAF) return procedure_name(v);
    std::vector<const asm_val*> work{v};
    while (!work.empty()) {
        const asm_val* x = work.back();
        work.pop_back();
        if (!x) continue;
        if (procedure_name(x)) return true;
        if (expr_shape(x->v_rtype) != SHAPE_LEAF) {
            work.push_back(x->v_left);
            work.push_back(x->v_right);
        }
    }
    return false;
}

// Operands whose text means the same wherever it stands: no temporary
// labels (1f, 1b), no procedure made earlier (psects naming `$` are left
// out as a whole).
bool plain_operands(const asm_node* n) {
    for (const asm_operand* o : {&n->op_arg1, &n->op_arg2}) {
        if (!o->a_kind) continue;
        const uint8_t t = o->a_val.v_rtype;
        if (t == RT_LEAF35 || t == RT_LEAF36 || t == RT_LEAF37) return false;
        if (names_procedure(&o->a_val)) return false;
    }
    return n->op_data == nullptr && n->op_text == nullptr;
}

bool local_branch(const asm_node* n) {
    return (n->op_type == K_GOTO && (n->op_subcode == SUB_GOTO || n->op_subcode == SUB_BRA)) || n->op_type == K_LJMP ||
           nk_is_skip(n);
}

bool is_nop(const asm_node* n) {
    return n->op_type == K_NOARG && (n->op_subcode == SUB_NOP || n->op_subcode == SUB_NOP2);
}

// What every member of a run must be.
bool basic_ok(const asm_node* n) {
    if (n->op_type == 0 || n->op_callstack == 0 || opt_fixed(n)) return false;
    if (n->op_flags & (OPF_PA_EXCLUDED | OPF_DELETED)) return false;
    return n->op_psect && merge_candidate(n->op_psect);
}

// The instruction kinds a run may hold besides its branches: plain
// register and literal work, returns, and a long call (only as a run's
// last node). Reads of PCL name the instruction's own position.
bool movable_kind(const asm_node* n) {
    if (opt_file_kind(n)) return !(n->op_arg1.a_kind == ARG_FILE && opt_is_const_reg(n, 2));
    if (opt_literal_kind(n)) return true;
    switch (n->op_type) {
    case K_RETURN:
    case K_RETLW:
    case K_LCALL:
        return true;
    case K_NOARG:  // clrw, clrwdt, sleep; not the nop group or reset
        return n->op_subcode == 0 || n->op_subcode == 1 || n->op_subcode == 4;
    default:
        return false;
    }
}

// pa_ok: the node may be part of a run.
bool pa_ok(const DevState& dev, const asm_node* n) {
    if (!basic_ok(n) || !plain_operands(n) || opt_changes_page(dev, n)) return false;
    if (!local_branch(n) && !movable_kind(n)) return false;
    asm_node* next = opt_next_real(n->op_next);
    return !(next && is_nop(next));
}

// A label that only one branch of this list names: it may travel with
// that branch.
bool label_ok(const OptState& opt, const asm_node* n) {
    if (n->op_type != K_LABEL || !n->op_label || !basic_ok(n)) return false;
    const asm_sym* s = n->op_label;
    if (s->s_flags & (SF_GLOBAL | SF_GLOBAL_SEEN | SF_EXTRN)) return false;
    if (n->op_flags & (OPF_VOLSFR | OPF_HASH | OP_SWITCH)) return false;
    if (opt_pinned(opt, s) || !n->op_refs || n->op_refs->size() != 1 || s->s_refcnt > 2) return false;
    const char* name = s->s_name;
    return !(name && (std::strncmp(name, "__end_of", 8) == 0 || std::strncmp(name, "__ccov", 6) == 0));
}

bool ends_call(const asm_node* n) { return opt_is_call(n); }
bool ends_return(const asm_node* n) { return nk_is_return(n); }

// A real node that a skip two real nodes before it may land on.
bool live_boundary(const asm_node* n) {
    const asm_node* p1 = opt_prev_real(n);
    const asm_node* p2 = p1 ? opt_prev_real(p1) : nullptr;
    return p2 && nk_is_skip(p2);
}

// The psect returns from an interrupt. Only the enhanced core restores
// PCLATH by itself at the retfie.
bool interrupt_code(asm_sym* p) {
    for (asm_node* n = p->s_psect.p_node->pl_head->op_next; n && n->op_type != 0; n = n->op_next)
        if (n->op_type == K_RETURN && n->op_subcode == SUB_RETFIE) return true;
    return false;
}

// ---- step 3: the work fields ---------------------------------------------

void add_psect_nodes(AsmCtx& cx, asm_sym* p) {
    PaState& st = cx.pa;
    size_psect(cx, p);
    st.bytes[p] = int64_t(p->s_psect.p_top);
    psect_list* pl = p->s_psect.p_node;
    const asm_node* real1 = nullptr;  // the last two real nodes
    const asm_node* real2 = nullptr;
    // PCLATH was written by the code itself: what follows, up to the next
    // unconditional transfer, may rely on its value (a plain call, a
    // computed jump), which a call put there would change
    bool page_written = false;
    bool table = false;  // after a brw up to the next label: entered by a computed offset
    for (asm_node* n = pl->pl_head->op_next; n && n->op_type != 0; n = n->op_next) {
        PaNode x{};
        x.node = n;
        x.first_ref = -1;
        x.target = -1;
        x.label = n->op_type == K_LABEL;
        if (x.label) {
            x.boundary = !(n->op_label && (n->op_label->s_flags & SF_GLOBAL_SEEN));
            x.ok = label_ok(cx.opt, n);
            table = false;
        } else if (opt_is_label(n) || nk_is_deleted(n)) {
            x.ok = false;  // a temporary-label definition or a dropped node
        } else {
            x.boundary = real2 && nk_is_skip(real2);
            x.branch = local_branch(n);
            x.ok = pa_ok(cx.dev, n) && !page_written && !table;
            if (n->op_type == K_BRW) table = true;
            if (opt_changes_page(cx.dev, n)) page_written = true;
            if (opt_is_uncond(n) && !(real1 && nk_is_skip(real1))) page_written = false;
            real2 = real1;
            real1 = n;
        }
        const asm_node* next = n->op_next;
        const uint64_t end = next && next->op_type != 0 ? next->op_offs : p->s_psect.p_top;
        x.size = end > n->op_offs ? uint32_t(end - n->op_offs) : 0;
        n->op_work[0] = uint32_t(st.nodes.size() + 1);
        st.nodes.push_back(x);
    }
}

// Branch targets (the label a jump names, the node a skip lands on), the
// boundaries' referrers, and every node's text and signature.
void compute_signatures(AsmCtx& cx) {
    PaState& st = cx.pa;
    for (PaNode& x : st.nodes) {
        if (!x.branch) continue;
        if (nk_is_skip(x.node)) {
            asm_node* over = opt_next_real(x.node->op_next);
            asm_node* land = over ? opt_next_real(over->op_next) : nullptr;
            x.target = index_of(st, land);
        } else {
            x.target = index_of(st, node_jump_target(x.node));
        }
    }
    for (size_t i = 0; i < st.nodes.size(); ++i) {
        PaNode& x = st.nodes[i];
        if (x.target >= 0) {
            PaNode& t = st.nodes[size_t(x.target)];
            if (t.boundary) {
                ++t.refcount;
                if (t.first_ref < 0) t.first_ref = int32_t(i);
            }
        }
        if (!x.ok) continue;
        const asm_node* n = x.node;
        if (x.label) {
            // a label is matched by where its branch stands, not by its name
            x.signature = uint32_t(K_LABEL) << 8;
            continue;
        }
        tbuf_reset(cx.text);
        emasm(cx, n, 2);
        uint32_t h;
        x.text = intern_text(st, tbuf_string(cx.text), &h);
        tbuf_reset(cx.text);
        if (x.branch && x.target >= 0) {
            const uint32_t dist = st.nodes[size_t(x.target)].node->op_offs - n->op_offs;
            x.signature = dist | (n->op_type << 8) | (uint32_t(n->op_subcode) << 16);
        } else {
            x.signature = h;
        }
    }
}

// ---- runs ----------------------------------------------------------------

bool follows(const PaState& st, uint32_t i) { return st.nodes[i - 1].node->op_next == st.nodes[i].node; }

uint32_t run_size(const PaState& st, uint32_t s, uint32_t n) {
    uint32_t sum = 0;
    for (uint32_t i = s; i < s + n; ++i) sum += st.nodes[i].size;
    return sum;
}

bool inside(int32_t i, uint32_t s, uint32_t n) { return i >= int32_t(s) && i < int32_t(s + n); }

// pa_valid: the n nodes from s form a run that control enters only at its
// top and leaves only at its end. Mode 2 also refuses nodes that an
// abstraction made or moved.
bool pa_valid(const PaState& st, uint32_t s, uint32_t n, int mode) {
    if (n == 0 || s + n > st.nodes.size()) return false;
    int32_t first_real = -1;
    for (uint32_t i = s; i < s + n; ++i) {
        const PaNode& x = st.nodes[i];
        if (x.gone || !x.ok || (i > s && !follows(st, i))) return false;
        if (mode == 2 && generated(x.node)) return false;
        if (x.label) {
            if (!inside(x.first_ref, s, n) || x.refcount != 1) return false;
            continue;
        }
        if (first_real < 0) {
            first_real = int32_t(i);
        } else if (x.boundary && !inside(x.first_ref, s, n)) {
            return false;  // a skip before the run lands inside it
        }
        if (x.branch) {
            if (!inside(x.target, s, n)) return false;
            const PaNode& t = st.nodes[size_t(x.target)];
            if (t.boundary && t.refcount != 1) return false;
        }
        // a return or call inside would leave from the middle, or nest deeper
        if ((ends_return(x.node) || ends_call(x.node)) && i != s + n - 1) return false;
    }
    if (first_real < 0) return false;
    asm_node* f = st.nodes[size_t(first_real)].node;
    if (opt_after_skip(f)) return false;  // the call made here would be skipped by halves
    asm_node* after = opt_next_real(st.nodes[s + n - 1].node->op_next);
    return !(after && live_boundary(after));
}

bool acceptable(const PaState& st, uint32_t i) {
    const PaNode& x = st.nodes[i];
    if (!x.ok || x.gone) return false;
    if (x.branch) return x.target >= 0 && st.nodes[size_t(x.target)].boundary;
    if (x.label) return x.refcount == 1;
    return true;
}

// pa_equal: the n node pairs from a and b mean the same.
bool pa_equal(const PaState& st, uint32_t a, uint32_t b, uint32_t n) {
    if (a == b || a + n > st.nodes.size() || b + n > st.nodes.size()) return false;
    if (a < b + n && b < a + n) return false;  // the runs overlap
    for (uint32_t k = 0; k < n; ++k) {
        const PaNode& x = st.nodes[a + k];
        const PaNode& y = st.nodes[b + k];
        if (x.gone || y.gone || !x.ok || !y.ok || generated(x.node) || generated(y.node)) return false;
        if (k > 0 && (!follows(st, a + k) || !follows(st, b + k))) return false;
        if (x.label != y.label || x.branch != y.branch) return false;
        if (x.label) {
            if (x.refcount != 1 || y.refcount != 1) return false;
            if (!inside(x.first_ref, a, n) || x.first_ref - int32_t(a) != y.first_ref - int32_t(b)) return false;
            continue;
        }
        if (!x.text || x.text != y.text) {
            // a jump's label differs between the runs; its place must not
            if (!x.branch || nk_is_skip(x.node) || x.node->op_type != y.node->op_type ||
                x.node->op_subcode != y.node->op_subcode)
                return false;
        }
        if (x.branch) {
            const bool in_x = inside(x.target, a, n), in_y = inside(y.target, b, n);
            if (in_x != in_y) return false;
            if (in_x ? x.target - int32_t(a) != y.target - int32_t(b) : x.text != y.text) return false;
        }
    }
    return true;
}

uint32_t distance(const PaState& st, const PaNode& x) { return st.nodes[size_t(x.target)].node->op_offs - x.node->op_offs; }

// pa_common_len: how many nodes from a and b match, cut to a valid run of
// at least the overhead; 0 when none.
uint32_t pa_common_len(const PaState& st, uint32_t a, uint32_t b, uint32_t overhead) {
    uint32_t count = 0, size = 0;
    for (uint32_t k = 0; k < kMaxWindow; ++k) {
        const uint32_t i = a + k, j = b + k;
        if (i >= st.nodes.size() || j >= st.nodes.size() || i == b || j == a) break;
        const PaNode& x = st.nodes[i];
        const PaNode& y = st.nodes[j];
        if (x.gone || y.gone || generated(x.node) || generated(y.node) || !x.ok || !y.ok) break;
        if (k > 0 && (!follows(st, i) || !follows(st, j))) break;
        if (x.label != y.label || x.branch != y.branch) break;
        if (x.branch) {
            if (x.node->op_type != y.node->op_type || x.node->op_subcode != y.node->op_subcode) break;
            if (nk_is_skip(x.node) && x.text != y.text) break;
            if (x.target < 0 || y.target < 0 || !st.nodes[size_t(x.target)].boundary ||
                !st.nodes[size_t(y.target)].boundary || distance(st, x) != distance(st, y))
                break;
        } else if (x.label) {
            if (x.refcount != 1 || y.refcount != 1) break;
        } else if (!x.text || x.text != y.text) {
            break;
        }
        ++count;
        size += x.size;
        if (ends_return(x.node) || ends_call(x.node)) break;
    }
    if (size < overhead) return 0;
    while (count > 0 && !pa_valid(st, a, count, 2)) --count;
    if (count == 0 || run_size(st, a, count) < overhead) return 0;
    return count;
}

uint32_t seq_hash(const PaState& st, uint32_t s, uint32_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = s; i < s + n; ++i) {
        const uint32_t v = st.nodes[i].signature;
        const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        crc = pa_crc_update(crc, b, 4);
    }
    return crc;
}

// ---- step 4: candidates --------------------------------------------------

void find_candidates(PaState& st) {
    const uint32_t total = uint32_t(st.nodes.size());
    for (uint32_t s = 0; s < total; ++s) {
        if (!acceptable(st, s)) continue;
        uint32_t window = 0, sum = 0;
        while (window < kMaxWindow && s + window < total && (window == 0 || follows(st, s + window)) &&
               acceptable(st, s + window)) {
            sum += st.nodes[s + window].size;
            ++window;
        }
        if (sum < st.overhead) continue;
        uint32_t k = window;
        while (k > 0 && !pa_valid(st, s, k, 0)) --k;
        if (k == 0 || run_size(st, s, k) < st.overhead) continue;
        uint32_t j = k, running = 0;
        for (uint32_t m = 1; m <= k; ++m) {
            running += st.nodes[s + m - 1].size;
            if (running > st.overhead && pa_valid(st, s, m, 0)) {
                j = m;
                break;
            }
        }
        PaNode& x = st.nodes[s];
        x.seq_length = j;
        x.seq_sum = 0;
        for (uint32_t m = s; m < s + j; ++m) x.seq_sum += st.nodes[m].signature;
        x.seq_hash = seq_hash(st, s, j);
        st.candidates.push_back(s);
    }
}

// ---- steps 5-7: groups ---------------------------------------------------

void sort_candidates(PaState& st) {
    std::sort(st.candidates.begin(), st.candidates.end(), [&](uint32_t ia, uint32_t ib) {
        const PaNode& a = st.nodes[ia];
        const PaNode& b = st.nodes[ib];
        if (a.seq_length != b.seq_length) return a.seq_length > b.seq_length;
        if (a.seq_sum != b.seq_sum) return a.seq_sum < b.seq_sum;
        if (a.seq_hash != b.seq_hash) return a.seq_hash < b.seq_hash;
        if (a.node->op_cline != b.node->op_cline) return a.node->op_cline < b.node->op_cline;
        return a.node->op_serial < b.node->op_serial;
    });
}

void form_groups(PaState& st) {
    const std::vector<uint32_t>& c = st.candidates;
    std::vector<uint32_t> rest, left;
    for (size_t at = 0; at < c.size();) {
        const PaNode& head = st.nodes[c[at]];
        size_t end = at + 1;
        while (end < c.size() && st.nodes[c[end]].seq_length == head.seq_length &&
               st.nodes[c[end]].seq_sum == head.seq_sum && st.nodes[c[end]].seq_hash == head.seq_hash)
            ++end;
        rest.assign(c.begin() + long(at), c.begin() + long(end));
        // equal signatures almost always mean equal runs; the few that
        // differ (or overlap the first) are tried against a next first
        for (uint32_t leaders = 0; rest.size() > 1 && leaders < kLeadersPerBlock; ++leaders) {
            PaGroup g;
            g.members.push_back(rest[0]);
            left.clear();
            for (size_t i = 1; i < rest.size(); ++i) {
                if (pa_equal(st, rest[0], rest[i], head.seq_length))
                    g.members.push_back(rest[i]);
                else
                    left.push_back(rest[i]);
            }
            if (g.members.size() > 1) {
                g.serial = ++st.group_serial;
                st.groups.push_back(std::move(g));
            }
            rest.swap(left);
        }
        at = end;
    }
}

struct LengthSet {
    uint32_t length;
    uint32_t first_a;  // first member of its first pair
    uint32_t pairs;
    uint32_t serial;  // creation order
    LengthSet* next;
};

// The common length that saves most over the group's pairs; its
// reference run and total.
void refine(PaState& st, PaGroup& g) {
    std::array<LengthSet*, kLengthChains> chains{};
    std::deque<LengthSet> sets;
    const size_t m = g.members.size();
    for (size_t i = 0; i < m && i < kPairedMembers; ++i) {
        for (size_t j = i + 1; j < m; ++j) {
            const uint32_t len = pa_common_len(st, g.members[i], g.members[j], st.overhead);
            if (len == 0) continue;
            LengthSet*& head = chains[len % kLengthChains];
            LengthSet* s = head;
            while (s && s->length != len) s = s->next;
            if (!s) {
                sets.push_back(LengthSet{len, g.members[i], 0, uint32_t(sets.size()), head});
                s = head = &sets.back();
            }
            ++s->pairs;
        }
    }
    g.length = 0;
    g.total = 0;
    g.reference = -1;
    const LengthSet* best = nullptr;
    uint64_t best_total = 0;
    for (const LengthSet& s : sets) {
        const uint32_t comlen = run_size(st, s.first_a, s.length) + 1 - st.overhead;  // at least 1
        const uint64_t total = uint64_t(s.pairs - 1) * comlen;
        if (!best || total > best_total || (total == best_total && s.serial > best->serial)) {
            best = &s;
            best_total = total;
        }
    }
    if (!best) return;
    g.length = best->length;
    g.ss_comlen = run_size(st, best->first_a, best->length) + 1 - st.overhead;
    g.reference = int32_t(best->first_a);
    uint32_t equal = 0;
    for (uint32_t mem : g.members)
        if (int32_t(mem) != g.reference && pa_equal(st, uint32_t(g.reference), mem, g.length)) ++equal;
    g.total = g.ss_comlen * equal;
}

// ---- step 8: abstraction of one group ------------------------------------

// The last real node of a psect is an unconditional transfer: code placed
// after it is reached only by a call or jump.
bool closed_end(asm_sym* p) {
    asm_node* n = p->s_psect.p_node->pl_tail->op_prev;
    while (n && n->op_type != 0 && opt_is_label(n)) n = n->op_prev;
    return n && n->op_type != 0 && opt_is_uncond(n) && !opt_after_skip(n);
}

// The psect holding most instances (ties: the larger, then the name); only
// a psect whose end no code falls out of can take a procedure.
asm_sym* home_psect(PaState& st, const std::vector<uint32_t>& instances, uint32_t reference) {
    std::vector<std::pair<asm_sym*, uint32_t>> tally;
    for (uint32_t i : instances) {
        asm_sym* p = st.nodes[i].node->op_psect;
        auto it = std::find_if(tally.begin(), tally.end(), [&](const auto& e) { return e.first == p; });
        if (it == tally.end())
            tally.emplace_back(p, 1);
        else
            ++it->second;
    }
    asm_sym* best = nullptr;
    uint32_t best_count = 0;
    for (const auto& [p, count] : tally) {
        if (!closed_end(p)) continue;
        const bool better = !best || count > best_count ||
                            (count == best_count &&
                             (p->s_psect.p_top > best->s_psect.p_top ||
                              (p->s_psect.p_top == best->s_psect.p_top && std::strcmp(p->s_name, best->s_name) < 0)));
        if (better) {
            best = p;
            best_count = count;
        }
    }
    if (!best) {
        asm_sym* own = st.nodes[reference].node->op_psect;
        if (closed_end(own)) best = own;
    }
    return best;
}

asm_sym* new_label_symbol(AsmCtx& cx, const char* name) {
    asm_sym* s = sym_enter(cx, name, SYM_ORDINARY);
    return !s->s_node && (s->s_flags & SF_UNDEF) && s->s_refcnt <= 1 ? s : nullptr;
}

asm_node* make_node(AsmCtx& cx, uint32_t type, uint16_t sub, const asm_node* like) {
    asm_node* n = new_node(cx);
    n->op_type = type;
    n->op_subcode = sub;
    n->op_srcfile = like->op_srcfile;
    n->op_srcline = like->op_srcline;
    n->op_cfile = like->op_cfile;
    n->op_cline = like->op_cline;
    n->op_callstack = like->op_callstack;
    n->op_flags = OP_REACHED | OPF_PA_MADE;
    return n;
}

asm_node* make_label(AsmCtx& cx, asm_sym* sym, asm_sym* home, const asm_node* like) {
    asm_node* label = make_node(cx, K_LABEL, 0, like);
    label->op_cfile = nullptr;
    label->op_cline = 0;
    label->op_label = sym;
    sym->s_node = label;
    sym->s_flags &= ~uint64_t(SF_UNDEF | SF_EXTRN);
    sym->s_refcnt = 32767;  // never removed
    sym->s_val = asm_val{};
    sym->s_val.v_rtype = RT_PSECT;
    sym->s_val.v_sym = home;
    return label;
}

asm_node* make_call(AsmCtx& cx, bool jump, asm_node* proc, const asm_node* like) {
    asm_node* n = make_node(cx, jump ? K_LJMP : K_FCALL, jump ? 0 : SUB_CALLSUB, like);
    n->op_arg1.a_kind = ARG_CODE;
    n->op_arg1.a_val.v_rtype = RT_SYM;
    n->op_arg1.a_val.v_sym = proc->op_label;
    n->op_remark = cache_string(";call to abstracted procedure");
    label_add_ref(n, proc);
    return n;
}

void append_comments(asm_node* to, asm_node* from) {
    if (!from->op_comment) return;
    if (!to->op_comment) to->op_comment = new std::vector<const char*>;
    to->op_comment->insert(to->op_comment->end(), from->op_comment->begin(), from->op_comment->end());
    node_free_comments(from);
}

// Bytes the group saves when `occurrences` runs of `size` bytes become
// calls; a return is added unless the run ends by returning or in a call.
int64_t real_saving(PaState& st, uint32_t size, size_t occurrences, bool adds_return) {
    const int64_t call = int64_t(st.overhead) - 2, ret = adds_return ? 2 : 0;
    const int64_t m = int64_t(occurrences);
    return m * int64_t(size) - m * call - int64_t(size) - ret;
}

// Bytes a call or jump of a procedure may take at most: the instruction
// and a page select before and after it.
int64_t call_bytes_max(const DevState& dev) {
    const int64_t select = chip_is_e14(dev) ? 1 : int64_t(page_bits(dev));
    return 2 * (1 + 2 * select);
}

// A psect can hold no more than one page: the procedure goes to `home`
// only when home stays within it (every psect that loses runs shrinks).
// The sizes follow each abstraction as upper bounds until the next sizing.
bool room_for(PaState& st, const DevState& dev, asm_sym* home, uint32_t reference, const std::vector<uint32_t>& instances, uint32_t len,
              uint32_t procedure) {
    const int64_t run = int64_t(run_size(st, reference, len));
    std::unordered_map<const asm_sym*, int64_t> growth;
    growth[home] += procedure;
    growth[st.nodes[reference].node->op_psect] += call_bytes_max(dev) - run;
    for (uint32_t i : instances) growth[st.nodes[i].node->op_psect] += call_bytes_max(dev) - run;
    const int64_t limit = int64_t(page_budget(dev));
    const int64_t home_after = st.bytes[home] + growth[home];
    if (growth[home] > 0 && home_after > limit) return false;
    for (const auto& [p, d] : growth) st.bytes[p] += d;
    return true;
}

void abstract_group(AsmCtx& cx, PaGroup& g) {
    PaState& st = cx.pa;
    refine(st, g);
    if (g.reference < 0 || g.length == 0) return;
    const uint32_t r = uint32_t(g.reference), len = g.length;
    // 1. the instances: equal runs that overlap neither R nor each other
    std::vector<uint32_t> instances;
    for (uint32_t mem : g.members)
        if (mem != r && pa_equal(st, r, mem, len) && pa_valid(st, mem, len, 2)) instances.push_back(mem);
    std::sort(instances.begin(), instances.end());
    instances.erase(std::unique(instances.begin(), instances.end()), instances.end());
    std::vector<uint32_t> kept;
    for (uint32_t i : instances)
        if (kept.empty() || kept.back() + len <= i) kept.push_back(i);
    if (kept.empty()) return;
    // 2. the verify step
    if (!pa_valid(st, r, len, 2)) {
        std::fputs("\tFAILED VERIFY\n", stderr);
        return;
    }
    // 3. how the run ends, and whether sharing it saves anything
    asm_node* z = st.nodes[r + len - 1].node;
    const bool returns = ends_return(z);
    const bool tail_call = !returns && ends_call(z);
    if (real_saving(st, run_size(st, r, len), kept.size() + 1, !returns && !tail_call) <= 0) return;
    asm_sym* home = home_psect(st, kept, r);
    if (!home) return;
    const uint32_t ret_bytes = returns || tail_call ? 0 : 2;
    if (!room_for(st, cx.dev, home, r, kept, len, run_size(st, r, len) + ret_bytes)) return;
    // 4. the procedure's labels at the end of the home psect
    asm_sym* sym = nullptr;
    asm_sym* end_sym = nullptr;
    while (!sym || !end_sym) {
        const char* name = cache_sprintf("%s%u", "PL", ++st.label_counter);
        sym = new_label_symbol(cx, name);
        end_sym = sym ? new_label_symbol(cx, cache_sprintf("__end_of%s", name)) : nullptr;
    }
    asm_node* first = st.nodes[r].node;
    asm_node* proc = make_label(cx, sym, home, first);
    asm_node* end = make_label(cx, end_sym, home, first);
    asm_node* tail = home->s_psect.p_node->pl_tail;
    node_insert_after(tail->op_prev, proc);
    node_insert_after(proc, end);
    asm_node* call = make_call(cx, returns, proc, first);
    node_insert_after(first->op_prev, call);
    // 5. R's nodes move, in order, to just after the procedure's label
    asm_node* at = proc;
    for (uint32_t i = r; i < r + len; ++i) {
        asm_node* n = st.nodes[i].node;
        node_unlink(n);
        append_comments(call, n);
        n->op_cfile = nullptr;
        n->op_cline = 0;
        n->op_flags |= OPF_PA_MADE;
        node_insert_after(at, n);
        n->op_psect = home;
        if (n->op_type == K_LABEL && n->op_label && n->op_label->s_val.v_rtype == RT_PSECT)
            n->op_label->s_val.v_sym = home;
        at = n;
    }
    // 6. the ending: a tail jump for a final call, else a return
    if (tail_call) {
        z->op_type = K_LJMP;
        z->op_subcode = 0;
        if (asm_node* t = node_jump_target(z)) label_add_ref(z, t);
    } else if (!returns) {
        asm_node* ret = make_node(cx, K_RETURN, SUB_RETURN, z);
        ret->op_flags |= OPF_HANDS_FLAGS;
        ret->op_cfile = nullptr;
        ret->op_cline = 0;
        node_insert_after(at, ret);
    }
    // 7. every instance becomes the same call; its nodes leave the list
    for (uint32_t i : kept) {
        if (!pa_valid(st, i, len, 2)) {
            // it keeps its code: its psect did not shrink
            st.bytes[st.nodes[i].node->op_psect] += int64_t(run_size(st, i, len)) - call_bytes_max(cx.dev);
            continue;
        }
        asm_node* start = st.nodes[i].node;
        asm_node* c = make_call(cx, returns, proc, start);
        node_insert_after(start->op_prev, c);
        for (uint32_t k = i; k < i + len; ++k) {
            st.nodes[k].gone = true;
            append_comments(c, st.nodes[k].node);
        }
        for (uint32_t k = i; k < i + len; ++k) opt_free(cx, st.nodes[k].node);
    }
    if (std::find(st.homes.begin(), st.homes.end(), home) == st.homes.end()) st.homes.push_back(home);
    opt_changed(cx.node);
}

void clear_work(PaState& st) {
    for (PaNode& x : st.nodes)
        if (!x.gone) x.node->op_work[0] = 0;
    st.nodes.clear();
    st.candidates.clear();
    st.groups.clear();
    st.chains.fill(nullptr);
    st.texts.clear();
    st.bytes.clear();
}

}  // namespace

uint32_t pa_crc_update(uint32_t crc, const void* bytes, size_t count) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i) crc = crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t pa_text_hash(std::string_view text) { return pa_crc_update(0xFFFFFFFFu, text.data(), text.size()); }

bool pa_candidate(const DevState& dev, asm_sym* p) { return is_code_psect(dev, p) && merge_candidate(p); }

void pa_init(PaState& st, const DevState& dev) {
    clear_work(st);
    st.psects.clear();
    st.homes.clear();
    st.overhead = opt_call_return_bytes(dev);
}

void pa_add_psect(PaState& st, asm_sym* p) { st.psects.push_back(p); }

const std::vector<asm_sym*>& pa_homes(const PaState& st) { return st.homes; }

void pa_abstract(AsmCtx& cx) {
    PaState& st = cx.pa;
    if (!cx.opts.space || st.psects.empty()) return;
    // 2-3. work fields of every node; code that counts its own words stays,
    // and so does interrupt code where a call put in would change PCLATH
    // for the interrupted code
    for (asm_sym* p : st.psects)
        if (!opt_position_dependent(p) && !(interrupt_code(p) && !chip_is_e14(cx.dev))) add_psect_nodes(cx, p);
    compute_signatures(cx);
    find_candidates(st);
    sort_candidates(st);
    form_groups(st);
    for (PaGroup& g : st.groups) refine(st, g);
    std::stable_sort(st.groups.begin(), st.groups.end(), [](const PaGroup& a, const PaGroup& b) {
        if (a.total != b.total) return a.total > b.total;
        return a.serial > b.serial;
    });
    for (PaGroup& g : st.groups) abstract_group(cx, g);
    clear_work(st);
}

void pa_run(AsmCtx& cx, const std::vector<asm_sym*>& psects, std::vector<asm_sym*>* opt_list) {
    PaState& st = cx.pa;
    // the 12 family is left alone: its call stack has two levels
    if (!cx.opts.space || psects.empty() || chip_is_12any(cx.dev)) return;
    pa_init(st, cx.dev);
    for (asm_sym* p : psects) pa_add_psect(st, p);
    pa_abstract(cx);
    for (asm_sym* h : pa_homes(st))
        if (std::find(opt_list->begin(), opt_list->end(), h) == opt_list->end()) opt_list->push_back(h);
}
