// The drivers' doubly linked list: nodes and headers come from the checked
// allocator; values belong to the caller.
#include "llist.h"

#include <cstdlib>

#include "alloc.h"

// Keeps values in a chain of separately allocated nodes under a header whose head, tail and count
// must agree after each change. Appending, prepending and inserting build a node and link it in;
// copying repeats the append, and joining relinks existing nodes without allocating. The two walks
// hand values to a callback and stop at its first non-zero result.
llist* llist_new() { return static_cast<llist*>(checked_calloc(sizeof(llist))); }

// Frees nodes and header but not the values, so a caller that owns them must release them
// separately.
void llist_free(llist* list) {
    if (!list) return;
    for (llist_node* n = list->head; n;) {
        llist_node* next = n->next;
        std::free(n);
        n = next;
    }
    std::free(list);
}

uint32_t llist_count(const llist* list) { return list->count; }
int llist_isEmpty(const llist* list) { return list->count == 0; }
llist_node* llist_head(const llist* list) { return list->head; }
llist_node* llist_tail(const llist* list) { return list->tail; }
llist_node* llist_prev(const llist_node* node) { return node->prev; }
llist_node* llist_next(const llist_node* node) { return node->next; }
void* llist_value(const llist_node* node) { return node->value; }
void llist_setValue(llist_node* node, void* value) { node->value = value; }

// Prepend and append set only one link of the new node and rely on the allocation leaving the
// other null.
static llist_node* llist_newNode(void* value) {
    llist_node* n = static_cast<llist_node*>(checked_calloc(sizeof(llist_node)));
    n->value = value;
    return n;
}

llist_node* llist_prepend(llist* list, void* value) {
    llist_node* n = llist_newNode(value);
    n->next = list->head;
    if (list->head) list->head->prev = n;
    else list->tail = n;
    list->head = n;
    list->count++;
    return n;
}

llist_node* llist_append(llist* list, void* value) {
    llist_node* n = llist_newNode(value);
    n->prev = list->tail;
    if (list->tail) list->tail->next = n;
    else list->head = n;
    list->tail = n;
    list->count++;
    return n;
}

// A null node, or an empty list, turns the insertion into an append.
llist_node* llist_insertAfter(llist* list, llist_node* node, void* value) {
    if (!node || list->count == 0) return llist_append(list, value);
    llist_node* n = llist_newNode(value);
    n->prev = node;
    n->next = node->next;
    if (node->next) node->next->prev = n;
    else list->tail = n;
    node->next = n;
    list->count++;
    return n;
}

// The node must belong to this list, since its missing neighbours decide whether head or tail
// moves. The pointer is dead afterwards; the value goes back to the caller.
void* llist_remove(llist* list, llist_node* node) {
    void* value = node->value;
    if (node->prev) node->prev->next = node->next;
    else list->head = node->next;
    if (node->next) node->next->prev = node->prev;
    else list->tail = node->prev;
    list->count--;
    std::free(node);
    return value;
}

llist* llist_copy(const llist* list) {
    llist* c = llist_new();
    for (llist_node* n = list->head; n; n = n->next) llist_append(c, n->value);
    return c;
}

// Moves b's nodes ahead of a's and frees b's header, so b must be a different list and is unusable
// afterwards. With a = 3 and b = 1, 2, a becomes 1, 2, 3.
llist* llist_joinFront(llist* a, llist* b) {
    if (b->count) {
        if (a->head) {
            b->tail->next = a->head;
            a->head->prev = b->tail;
        } else {
            a->tail = b->tail;
        }
        a->head = b->head;
        a->count += b->count;
    }
    std::free(b);
    return a;
}

int llist_foreach(const llist* list, void* arg, llist_fn fn) {
    // The next link is read after the callback returns, so the callback must not free the current
    // node.
    for (llist_node* n = list->head; n; n = n->next) {
        int r = fn(arg, n->value);
        if (r) return r;
    }
    return 0;
}

int llist_traverse(const llist* list, llist_node* first, llist_node* last, void* arg,
                   llist_fn fn, uint32_t flags) {
    llist_node* n = first;
    for (uint32_t steps = 0; n && steps < list->count; steps++) {
        int r = fn(arg, (flags & LLIST_PASS_NODE) ? static_cast<void*>(n) : n->value);
        if (r) return r;
        // Tested after the callback, which makes last inclusive; a null last gives one full lap.
        if (n == last) break;
        // In a list A, B, C, going forward from C to A visits C, then wraps to A.
        if (flags & LLIST_BACKWARD) n = n->prev ? n->prev : list->tail;
        else n = n->next ? n->next : list->head;
    }
    return 0;
}
