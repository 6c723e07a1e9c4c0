// A small directed-graph library: nodes carrying a caller's pointer, kinded
// and valued arcs, a topological order from a node that copes with cycles,
// reachability, and the arcs that lie on cycles. The object reader orders
// the modules of a link with it.
#pragma once
#include <cstdint>

#include "vector.h"

struct DagNode;
struct DagUniverse;

struct DagArc {
    DagNode* target;
    DagNode* source;
    uint32_t kind;   // bit set; an arc matches mask k when (kind & k) == k
    int32_t value;
    uint32_t flags;
};

typedef int (*dag_compare_fn)(const DagNode* a, const DagNode* b);

enum : uint32_t { DAG_ON_CYCLE = 0x8000 };  // user-flags bit set by dag_find_cycles

struct DagNode {
    void* data;                 // the caller's
    Vector* arcs;               // DagArc*, owned
    uint32_t level;             // 1 + longest path from the last order's start
    uint32_t user_flags;        // the caller's, and DAG_ON_CYCLE
    uint32_t in_degree;         // arcs pointing here
    DagUniverse* universe;
    uint32_t mark;              // bit 15: on the stack of dag_find_cycles
    void* reach;                // cached reach set (private)
    uint32_t reach_mask;
    uint8_t has_reach;
    Vector* order;              // cached order (nodes)
    uint32_t order_mask;
    int order_direction;
    uint32_t serial;            // 1, 2, ... across every universe of the run
    uint32_t pending;           // working count of unplaced predecessors
    uint8_t state;              // bit 0 arcs sorted, bit 1 raising
};

DagUniverse* dag_new(dag_compare_fn compare);
Vector* dag_nodes(DagUniverse* u);
void dag_destroy(DagUniverse* u);
void dag_clear_arcs(DagUniverse* u);
DagNode* dag_add_node(DagUniverse* u, void* data);
void dag_remove_node(DagNode* n);
int dag_add_arc(DagNode* source, DagNode* target, int32_t value, uint32_t kind, uint32_t flags);
int dag_remove_arc(DagNode* source, DagNode* target, int32_t value, uint32_t kind);
// New vector of the nodes reachable from n; direction 1 in order, else reversed.
Vector* dag_order(DagNode* n, int direction, uint32_t mask);
int dag_reaches(DagNode* n, DagNode* target, uint32_t mask);
Vector* dag_targets(DagNode* n, uint32_t mask);
int dag_find_cycles(DagNode* n, uint32_t mask, Vector* found);
// Serials restart at 1 (tests).
void dag_reset();
