// Psect merging: two mergeable code psects that call or jump into each
// other heavily become one, so that the linker keeps them in one page and
// the references between them need no page selection. One call merges at
// most one pair; the pass order repeats it until nothing merges.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "asmctx.h"
#include "device.h"
#include "node.h"
#include "opt_node.h"
#include "options.h"
#include "qvdebug.h"
#include "sizing.h"
#include "stages.h"
#include "sym.h"

namespace {

// Set in s_flags of a psect whose code has moved into another, so that the emptied psect no longer
// counts in the search for the largest chain that can't merge.
constexpr uint64_t kMerged = 0x1000000;

// One entry of a psect's outgoing references: the psect referred to and the summed page-selection
// cost of all jumps and calls to it.
struct Neighbour {
    asm_sym* psect;
    uint64_t weight;
};

// Bytes of page selection one reference between two pages costs.
uint64_t call_cost(const DevState& dev) {
    if (chip_is_e14(dev)) return 4;
    const uint32_t k = page_bits(dev);
    static const uint64_t t14[] = {4, 4, 6, 8, 10, 12};
    return k < 6 ? t14[k] : 2;
}

// Adds up p_top along the p_with links and records the total for every psect on the way: with tops
// 100 and 40, a call on the first enters 140 for both. A link to itself ends the chain, and the
// depth limit stops a longer cycle.
uint64_t chain_size(asm_sym* p, uint64_t base, std::unordered_map<const asm_sym*, uint64_t>* chain, int depth = 0) {
    uint64_t size = base + p->s_psect.p_top;
    if (p->s_psect.p_with && p->s_psect.p_with != p && depth < 64)
        size = chain_size(p->s_psect.p_with, size, chain, depth + 1);
    (*chain)[p] = size;
    return size;
}

// Trailing labels are passed over to find the last real node. An empty psect counts as closed, but
// a final jump that stands after a skip does not, because control can pass it.
bool closed_end(asm_sym* p) {
    asm_node* n = p->s_psect.p_node->pl_tail->op_prev;
    while (n && n->op_type != 0 && opt_is_label(n)) n = n->op_prev;
    return !n || n->op_type == 0 || (opt_is_uncond(n) && !opt_after_skip(n));
}

// The link is stored on one side only, so the list is searched for psects that name this one as
// well.
bool chained(const NodeState& nodes, const asm_sym* b) {
    if (b->s_psect.p_with) return true;
    for (psect_list* pl : nodes.ps_list)
        if (pl->pl_sym->s_psect.p_with == b) return true;
    return false;
}

bool position_dependent(MergeState& m, asm_sym* p) {
    // The false entry is only a placeholder, overwritten at once; later calls in the series reuse
    // the stored answer.
    auto [it, fresh] = m.position.try_emplace(p, false);
    if (fresh) it->second = opt_position_dependent(p);
    return it->second;
}

// B's code now lies in A: references into B are references into A, and
// those between the two are internal.
void moved_refs(MergeState& m, asm_sym* a, asm_sym* b) {
    // With refs a={b:8, q:4}, b={a:4, q:6} and p={a:4, b:6}, the result is a={q:10} and p={a:10}.
    auto& ra = m.refs[a];
    for (auto& [q, w] : m.refs[b]) ra[q] += w;
    m.refs.erase(b);
    ra.erase(a);
    ra.erase(b);
    for (auto& [p, r] : m.refs) {
        auto it = r.find(b);
        if (it == r.end()) continue;
        const uint64_t w = it->second;
        r.erase(it);
        if (p != a) r[a] += w;
    }
    m.position[a] = m.position[a] || m.position[b];
}

// The psect's tail-jump mark goes to the labels of its code.
void mark_labels(asm_sym* p) {
    // Must run before the lists are joined: afterwards the mark on the psect would cover the other
    // one's labels too.
    if (!(p->s_flags & SF_TAIL_JUMP)) return;
    p->s_flags &= ~SF_TAIL_JUMP;
    psect_list* pl = p->s_psect.p_node;
    for (asm_node* n = pl->pl_head->op_next; n && n != pl->pl_tail; n = n->op_next)
        if (n->op_type == K_LABEL && n->op_label) n->op_label->s_flags |= SF_TAIL_JUMP;
}

void merge_into(AsmCtx& cx, asm_sym* a, asm_sym* b) {
    mark_labels(a);
    mark_labels(b);
    psect_list* la = a->s_psect.p_node;
    psect_list* lb = b->s_psect.p_node;
    asm_node* first = lb->pl_head->op_next;
    asm_node* last = lb->pl_tail->op_prev;
    // With an empty B, first is its tail and last its head, and linking those would pull B's
    // sentinels into A.
    if (first != lb->pl_tail) {
        asm_node* end = la->pl_tail->op_prev;
        end->op_next = first;
        first->op_prev = end;
        last->op_next = la->pl_tail;
        la->pl_tail->op_prev = last;
        // B's sentinels are closed onto each other, leaving a valid empty list that no longer
        // reaches A's nodes.
        lb->pl_head->op_next = lb->pl_tail;
        lb->pl_tail->op_prev = lb->pl_head;
        for (asm_node* n = first; n != la->pl_tail; n = n->op_next) {
            n->op_psect = a;
            if (n->op_type == K_LABEL && n->op_label && n->op_label->s_val.v_rtype == RT_PSECT &&
                n->op_label->s_val.v_sym == b)
                n->op_label->s_val.v_sym = a;
        }
    }
    size_psect(cx, a);
    b->s_psect.p_merge = 0;
}

}  // namespace

// cx.merge carries sizes, reference weights and position answers from one successful call to the
// next; the call that merges nothing clears them.
bool merge_psects(AsmCtx& cx) {
    if (cx.opts.no_merge || page_bits(cx.dev) == 0) return false;
    uint64_t base = page_budget(cx.dev);
    std::vector<asm_sym*> candidates;
    std::unordered_map<const asm_sym*, std::vector<Neighbour>> refmap;
    std::unordered_map<const asm_sym*, uint64_t> chain, best;
    uint64_t largest = 0;
    for (psect_list* pl : cx.node.ps_list) {
        asm_sym* p = pl->pl_sym;
        if (!p->s_name || !p->s_name[0]) continue;
        if (mergeable_code_psect(p)) {
            // Only the first sight of a psect in a series walks its code; after that moved_refs
            // keeps the weights current.
            if (cx.merge.sized.insert(p).second) {
                size_psect(cx, p);
                auto& w = cx.merge.refs[p];
                w.clear();
                for (asm_node* n = pl->pl_head->op_next; n && n->op_type != 0; n = n->op_next) {
                    if (!nk_is_jump(n) && !opt_is_call(n)) continue;
                    asm_node* t = opt_target(n);
                    if (t && t->op_psect && t->op_psect != p) w[t->op_psect] += call_cost(cx.dev);
                }
            }
            const auto& w = cx.merge.refs[p];
            // A psect without outgoing references can't start a merge, but it can still be
            // absorbed as another's neighbour.
            if (w.empty()) continue;
            std::vector<Neighbour>& nb = refmap[p];
            for (auto& [q, weight] : w) nb.push_back({q, weight});
            // Heaviest first; the tie on s_id keeps the result independent of the map's iteration
            // order.
            std::sort(nb.begin(), nb.end(), [](const Neighbour& x, const Neighbour& y) {
                return x.weight != y.weight ? x.weight > y.weight : x.psect->s_id > y.psect->s_id;
            });
            best[p] = nb.front().weight;
            candidates.push_back(p);
        } else if (!(p->s_flags & (SF_ABS | SF_OVRLD | SF_MACRO | kMerged)) && p->s_psect.p_delta == 2) {
            const uint64_t c = chain_size(p, 0, &chain);
            if (c < base && c > largest) largest = c;
        }
    }
    for (psect_list* pl : cx.node.ps_list) chain_size(pl->pl_sym, 0, &chain);
    if (chip_is_12any(cx.dev) && base > 128) base -= 128;
    // The largest fixed chain was compared with the base before the reduction above, so it may now
    // exceed it; the test keeps the unsigned subtraction from wrapping.
    const uint64_t budget = largest < base ? base - largest : base;
    const uint64_t half = budget / 2, three_quarters = budget - budget / 4;
    std::sort(candidates.begin(), candidates.end(), [&](const asm_sym* x, const asm_sym* y) {
        const bool gx = x->s_psect.p_optim & PO_GROUP, gy = y->s_psect.p_optim & PO_GROUP;
        if (gx != gy) return gx;
        if (gx && x->s_psect.p_group != y->s_psect.p_group) return x->s_psect.p_group > y->s_psect.p_group;
        if (best[x] != best[y]) return best[x] > best[y];
        if (chain[x] != chain[y]) return chain[x] > chain[y];
        return x->s_id > y->s_id;
    });
    for (asm_sym* a : candidates) {
        // code placed after A's last node must be reached only by a jump
        if (!closed_end(a) || position_dependent(cx.merge, a) || chained(cx.node, a)) continue;
        for (const Neighbour& nb : refmap[a]) {
            asm_sym* b = nb.psect;
            if (b == a || !mergeable_code_psect(b) || !merge_compatible(a, b)) continue;
            if (position_dependent(cx.merge, b) || chained(cx.node, b)) continue;
            const uint64_t ca = chain[a], cb = chain[b];
            const uint64_t sum = uint32_t(ca + cb);
            if (sum == 0 || sum == ca || a->s_psect.p_class != b->s_psect.p_class || sum > budget) continue;
            // With a budget of 1000, 300+150 and 400+400 pass, but 300+300 is refused: the sum
            // lies between half and three quarters and neither part exceeds half.
            if (!(cb > half || sum > three_quarters || ca > half || sum <= half)) continue;
            merge_into(cx, a, b);
            moved_refs(cx.merge, a, b);
            auto& list = cx.node.ps_list;
            auto it = std::find(list.begin(), list.end(), b->s_psect.p_node);
            if (it == list.end())
                db_assert("vec_contains(ps_list, os->s_psect.p_node)", __FILE__, __LINE__);
            else
                list.erase(it);
            b->s_psect.p_top = 0;
            b->s_flags |= kMerged;
            cx.merge.sized.insert(a);  // merge_into sized it
            // Candidates, chain sizes and neighbour lists describe the state before this merge, so
            // the search can't go on with them.
            return true;
        }
    }
    // the series ends here; the passes after it may change any psect
    cx.merge = MergeState{};
    return false;
}
