// The drivers' doubly linked list of pointer-sized values: the argument lists
// of the passes keep their words in it so that the pass runner can put
// options in front, append, remove and join them cheaply.
#pragma once
#include <cstdint>

struct llist_node {
    void* value;         // the caller's value; never freed by the list
    llist_node* prev;
    llist_node* next;
};

struct llist {
    uint32_t count;      // number of nodes
    llist_node* head;    // first node, or null when empty
    llist_node* tail;    // last node, or null when empty
};

// Walk flags of llist_traverse.
enum : uint32_t { LLIST_BACKWARD = 0x1, LLIST_PASS_NODE = 0x2 };

typedef int (*llist_fn)(void* arg, void* value);

llist* llist_new();
void llist_free(llist* list);
uint32_t llist_count(const llist* list);
int llist_isEmpty(const llist* list);
llist_node* llist_head(const llist* list);
llist_node* llist_tail(const llist* list);
// A node's neighbours (null at the ends).
llist_node* llist_prev(const llist_node* node);
llist_node* llist_next(const llist_node* node);
void* llist_value(const llist_node* node);
void llist_setValue(llist_node* node, void* value);
llist_node* llist_prepend(llist* list, void* value);
llist_node* llist_append(llist* list, void* value);
llist_node* llist_insertAfter(llist* list, llist_node* node, void* value);
void* llist_remove(llist* list, llist_node* node);
llist* llist_copy(const llist* list);
llist* llist_joinFront(llist* a, llist* b);
int llist_foreach(const llist* list, void* arg, llist_fn fn);
// From first to last inclusive, wrapping at the ends. The walk takes at most
// as many steps as the list has nodes, so a last node that is not reached (or
// not in the list) cannot make it run forever.
int llist_traverse(const llist* list, llist_node* first, llist_node* last, void* arg,
                   llist_fn fn, uint32_t flags);
