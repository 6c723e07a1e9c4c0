// Directed graph: universes of nodes, sorted out-arc lists, the cached
// order computation with its cycle fallback (stall list), reachability and
// the depth-first cycle search.
#include "dag.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>
#include <vector>

#include "alert.h"
#include "alloc.h"
#include "qvdebug.h"

// Keeps nodes that own their outgoing arcs, and answers order, reachability and cycle questions
// from a start node. A change to nodes or arcs sets the universe's changed flag, and the next
// dag_order then drops all cached results. dag_compute_order serves both dag_order and dag_reaches
// and uses level, mark and pending in the nodes as working fields, so these reflect the latest
// computation.
struct DagUniverse {
    Vector* nodes;           // DagNode*, creation order
    int changed;             // arcs or nodes changed since the caches were dropped
    dag_compare_fn compare;  // optional order of arc targets
};

namespace {
enum : uint8_t { ST_SORTED = 0x1, ST_RAISING = 0x2 };
enum : uint32_t { MARK_ON_STACK = 0x8000 };

struct DagState {
    uint32_t next_serial = 1;  // serial of the next node made
};
DagState dag_state;

using NodeSet = std::unordered_set<DagNode*>;

// A mask of 0 matches every arc. An arc of kind 0x6 matches mask 0x2 but not mask 0x3, as bit 0x1
// is absent.
bool matches(const DagArc* a, uint32_t mask) { return (a->kind & mask) == mask; }

DagArc* arc_at(const DagNode* n, uint32_t i) { return static_cast<DagArc*>(vec_elementAt(n->arcs, i)); }

void drop_caches(DagNode* n) {
    delete static_cast<NodeSet*>(n->reach);
    n->reach = nullptr;
    n->has_reach = 0;
    if (n->order) vec_destroy(n->order);
    n->order = nullptr;
}

void check_universe(const DagNode* a, const DagNode* b) {
    if (a->universe != b->universe) alert_printf("attempt to mix DAG universes");
}

// The kind must be equal here, not merely cover a mask, and flags take no part. index is left
// alone when nothing is found.
DagArc* find_arc(DagNode* s, DagNode* t, int32_t value, uint32_t kind, uint32_t* index) {
    for (uint32_t i = vec_size(s->arcs); i-- > 0;) {
        DagArc* a = arc_at(s, i);
        if (a->target == t && a->value == value && a->kind == kind) {
            if (index) *index = i;
            return a;
        }
    }
    return nullptr;
}


int dag_cmp_arcs(const void* pa, const void* pb) {
    const DagArc* a = *static_cast<DagArc* const*>(pa);
    const DagArc* b = *static_cast<DagArc* const*>(pb);
    if (a->target->universe->compare) {
        int r = a->target->universe->compare(a->target, b->target);
        if (r) return r;
    }
    // Serials settle targets that the universe's compare calls equal, so the result does not
    // depend on addresses; value and kind then separate parallel arcs.
    if (a->target->serial != b->target->serial) return a->target->serial < b->target->serial ? -1 : 1;
    if (a->value != b->value) return a->value < b->value ? -1 : 1;
    if (a->kind != b->kind) return a->kind < b->kind ? -1 : 1;
    DB_ASSERT(a == b);
    return 0;
}

void sort_arcs(DagNode* n) {
    if (n->state & ST_SORTED) return;
    vec_sort(n->arcs, dag_cmp_arcs);
    n->state |= ST_SORTED;
}

// One order computation's working sets.
struct OrderWalk {
    uint32_t mask;
    bool cycle = false;
    std::unordered_set<DagArc*> visited;
};

// Until the walk stalls, a source is placed with its level final, so raising the target is enough.
// Once a cycle has been broken, the target may already be placed, and the rise is passed on
// through its arcs. ST_RAISING ends the recursion at a source already in hand, and visited lets
// each arc be followed onward only once per computation.
void dag_raise_level(OrderWalk& w, DagArc* a) {
    DagNode* s = a->source;
    DagNode* t = a->target;
    if (w.cycle) {
        if (s->state & ST_RAISING) return;
        s->state |= ST_RAISING;
    }
    if (t->level <= s->level) {
        t->level = s->level + 1;
        if (w.cycle) {
            for (uint32_t i = 0; i < vec_size(t->arcs); i++) {
                DagArc* b = arc_at(t, i);
                if (!w.visited.insert(b).second) continue;
                if (matches(b, w.mask)) dag_raise_level(w, b);
            }
        }
    }
    s->state &= uint8_t(~ST_RAISING);
}

// The stall list: highest level first, then latest made first.
bool dag_cmp_stall(DagNode* a, DagNode* b) {
    if (a->level != b->level) return a->level > b->level;
    return a->serial > b->serial;
}

// Collects what n reaches, counts the matching arcs into each node, then places nodes as their
// counts fall to 0. n goes first even if arcs lead back to it. The latest ready node is taken
// first: for A with arcs to B and C, in that order, the result is A, C, B, which dag_order
// reversed returns as B, C, A.
Vector* dag_compute_order(DagNode* n, uint32_t mask) {
    NodeSet remaining;
    std::vector<DagNode*> work{n};
    while (!work.empty()) {
        DagNode* x = work.back();
        work.pop_back();
        if (remaining.count(x)) continue;
        x->pending = 0;
        x->level = 1;
        x->mark = 0;
        remaining.insert(x);
        sort_arcs(x);
        for (uint32_t i = 0; i < vec_size(x->arcs); i++) {
            DagArc* a = arc_at(x, i);
            if (matches(a, mask) && !remaining.count(a->target)) work.push_back(a->target);
        }
    }
    // Only arcs from collected nodes count. in_degree would include predecessors outside the walk,
    // which are never placed, and their targets would look stuck in a cycle.
    for (DagNode* x : remaining)
        for (uint32_t i = 0; i < vec_size(x->arcs); i++)
            if (matches(arc_at(x, i), mask)) arc_at(x, i)->target->pending++;

    Vector* result = vec_new();
    OrderWalk w;
    w.mask = mask;
    std::vector<DagNode*> stack{n};
    std::vector<DagNode*> stall;
    bool stall_made = false;
    for (;;) {
        while (!stack.empty()) {
            DagNode* x = stack.back();
            stack.pop_back();
            // A node reached again after the stall list placed it is not
            // placed twice: every node appears in the order once.
            if (!remaining.erase(x)) continue;
            vec_add(result, x);
            for (uint32_t i = 0; i < vec_size(x->arcs); i++) {
                DagArc* a = arc_at(x, i);
                if (a->target->pending == 0 || !matches(a, mask)) continue;
                a->target->pending--;
                dag_raise_level(w, a);
                if (a->target->pending == 0) stack.push_back(a->target);
            }
        }
        if (remaining.empty()) break;
        if (!stall_made) {
            // The set's iteration order is arbitrary; sorting keeps it out of the result.
            stall.assign(remaining.begin(), remaining.end());
            std::sort(stall.begin(), stall.end(), dag_cmp_stall);
            stall_made = true;
        }
        while (!stall.empty() && !remaining.count(stall.back())) stall.pop_back();
        if (stall.empty()) break;
        // The back of the list has the lowest level, then the lowest serial. With arcs A to B, B
        // to C and C to B, placing A raises B to 2 while C stays at 1, so C is taken next and the
        // order is A, C, B.
        stack.push_back(stall.back());
        stall.pop_back();
        w.cycle = true;
    }
    return result;
}

Vector* reversed(const Vector* v) {
    Vector* r = vec_newSized(vec_size(v) ? vec_size(v) : 1);
    for (uint32_t i = vec_size(v); i-- > 0;) vec_add(r, vec_elementAt(v, i));
    return r;
}

// Meeting a node still on the stack closes a cycle, and everything from the top down to that node
// gets DAG_ON_CYCLE. Arcs are judged after the recursion returns, so inner ones come first: with A
// to B and B to A, a search from A finds B to A, then A to B.
void find_cycles(DagNode* x, uint32_t mask, std::vector<DagNode*>& stack,
                 std::vector<DagArc*>& found, std::unordered_set<DagArc*>& found_set) {
    if (x->mark & MARK_ON_STACK) {
        for (size_t i = stack.size(); i-- > 0;) {
            stack[i]->user_flags |= DAG_ON_CYCLE;
            if (stack[i] == x) break;
        }
        return;
    }
    stack.push_back(x);
    x->mark |= MARK_ON_STACK;
    for (uint32_t i = 0; i < vec_size(x->arcs); i++) {
        DagArc* a = arc_at(x, i);
        if (!matches(a, mask) || found_set.count(a)) continue;
        find_cycles(a->target, mask, stack, found, found_set);
        if ((a->target->user_flags & DAG_ON_CYCLE) && (x->user_flags & DAG_ON_CYCLE))
            if (found_set.insert(a).second) found.push_back(a);
    }
    // Cleared on the way out, so that reaching this node again by another path is not taken for a
    // cycle.
    x->mark &= ~MARK_ON_STACK;
    stack.pop_back();
}
}  // namespace

DagUniverse* dag_new(dag_compare_fn compare) {
    DagUniverse* u = static_cast<DagUniverse*>(checked_calloc(sizeof(DagUniverse)));
    u->nodes = vec_new();
    u->compare = compare;
    return u;
}

Vector* dag_nodes(DagUniverse* u) { return u->nodes; }

void dag_clear_arcs(DagUniverse* u) {
    for (uint32_t i = 0; i < vec_size(u->nodes); i++) {
        DagNode* n = static_cast<DagNode*>(vec_elementAt(u->nodes, i));
        for (uint32_t j = 0; j < vec_size(n->arcs); j++) std::free(arc_at(n, j));
        vec_removeAll(n->arcs);
        n->in_degree = 0;
        n->state = 0;
    }
    u->changed = 1;
}

// Leaves the targets' in_degree alone, so dag_destroy can free nodes in list order without
// touching one already freed. The caller's data is not freed.
static void dag_freeNode(DagNode* n) {
    for (uint32_t j = 0; j < vec_size(n->arcs); j++) std::free(arc_at(n, j));
    vec_destroy(n->arcs);
    drop_caches(n);
    std::free(n);
}

void dag_destroy(DagUniverse* u) {
    if (!u) return;
    for (uint32_t i = 0; i < vec_size(u->nodes); i++)
        dag_freeNode(static_cast<DagNode*>(vec_elementAt(u->nodes, i)));
    vec_destroy(u->nodes);
    std::free(u);
}

DagNode* dag_add_node(DagUniverse* u, void* data) {
    DagNode* n = static_cast<DagNode*>(checked_calloc(sizeof(DagNode)));
    n->data = data;
    n->arcs = vec_new();
    n->universe = u;
    n->level = 1;
    n->serial = dag_state.next_serial++;
    vec_add(u->nodes, n);
    u->changed = 1;
    return n;
}

void dag_remove_node(DagNode* n) {
    DagUniverse* u = n->universe;
    vec_remove(u->nodes, n);
    u->changed = 1;
    // Must come before dag_freeNode, which frees the arcs read here. Arcs of other nodes that
    // point at n are not handled, so the caller removes them beforehand.
    for (uint32_t j = 0; j < vec_size(n->arcs); j++) arc_at(n, j)->target->in_degree--;
    dag_freeNode(n);
}

int dag_add_arc(DagNode* source, DagNode* target, int32_t value, uint32_t kind, uint32_t flags) {
    check_universe(source, target);
    if (DagArc* a = find_arc(source, target, value, kind, nullptr)) {
        // Flags affect neither matching nor sorting, so merging them into the existing arc leaves
        // the cached orders valid.
        a->flags |= flags;
        return 0;
    }
    DagArc* a = static_cast<DagArc*>(checked_calloc(sizeof(DagArc)));
    *a = DagArc{target, source, kind, value, flags};
    vec_add(source->arcs, a);
    target->in_degree++;
    source->universe->changed = 1;
    source->state &= uint8_t(~ST_SORTED);
    return 1;
}

int dag_remove_arc(DagNode* source, DagNode* target, int32_t value, uint32_t kind) {
    check_universe(source, target);
    uint32_t index = 0;
    DagArc* a = find_arc(source, target, value, kind, &index);
    if (!a) return 0;
    vec_removeAt(source->arcs, index);
    std::free(a);
    target->in_degree--;
    source->universe->changed = 1;
    source->state &= uint8_t(~ST_SORTED);
    return 1;
}

Vector* dag_order(DagNode* n, int direction, uint32_t mask) {
    DagUniverse* u = n->universe;
    if (u->changed) {
        for (uint32_t i = 0; i < vec_size(u->nodes); i++)
            drop_caches(static_cast<DagNode*>(vec_elementAt(u->nodes, i)));
        u->changed = 0;
    }
    int dir = direction == 1 ? 1 : 0;
    if (!n->order || n->order_mask != mask || n->order_direction != dir) {
        if (n->order) vec_destroy(n->order);
        n->order = dag_compute_order(n, mask);
        n->order_mask = mask;
        n->order_direction = dir;
    }
    // The cache holds forward order for either direction; the caller owns the vector returned.
    return dir == 1 ? vec_copy(n->order) : reversed(n->order);
}

// n counts as reaching itself, since the computed order includes it. A node keeps one set, so a
// call with another mask replaces it.
int dag_reaches(DagNode* n, DagNode* target, uint32_t mask) {
    if (!n->has_reach || n->reach_mask != mask) {
        delete static_cast<NodeSet*>(n->reach);
        DagUniverse* u = n->universe;
        for (uint32_t i = 0; i < vec_size(u->nodes); i++) {
            DagNode* x = static_cast<DagNode*>(vec_elementAt(u->nodes, i));
            x->level = 1;
            x->mark = 0;
            x->pending = 0;
            // Also wipes the marks an earlier dag_find_cycles left anywhere in the universe, so
            // read those before this runs.
            x->user_flags &= ~DAG_ON_CYCLE;
        }
        Vector* order = dag_compute_order(n, mask);
        NodeSet* set = new NodeSet;
        for (uint32_t i = 0; i < vec_size(order); i++) set->insert(static_cast<DagNode*>(vec_elementAt(order, i)));
        vec_destroy(order);
        n->reach = set;
        n->reach_mask = mask;
        n->has_reach = 1;
    }
    return static_cast<NodeSet*>(n->reach)->count(target) ? 1 : 0;
}

// A target joined by two matching arcs appears twice.
Vector* dag_targets(DagNode* n, uint32_t mask) {
    Vector* v = vec_new();
    for (uint32_t i = 0; i < vec_size(n->arcs); i++)
        if (matches(arc_at(n, i), mask)) vec_add(v, arc_at(n, i)->target);
    return v;
}

// found may be null when only the answer matters. Otherwise arcs are appended to it, and they
// still belong to their source nodes.
int dag_find_cycles(DagNode* n, uint32_t mask, Vector* found) {
    std::vector<DagNode*> stack;
    std::vector<DagArc*> arcs;
    std::unordered_set<DagArc*> set;
    find_cycles(n, mask, stack, arcs, set);
    if (found)
        for (DagArc* a : arcs) vec_add(found, a);
    return arcs.empty() ? 0 : 1;
}

// Frees nothing. A universe that gains nodes both before and after a reset could hold two with the
// same serial, which the sorting needs to be unique.
void dag_reset() { dag_state = DagState{}; }
