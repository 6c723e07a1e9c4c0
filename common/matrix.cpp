// Sparse matrix and tally table.
#include "matrix.h"

#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "contract.h"
#include "qvdebug.h"

namespace {

// The struct already holds one index, so three dimensions add room for two more. Zero dimensions
// add none, where a plain subtraction would wrap to a huge size.
MatrixKey* key_new(uint32_t dimensions) {
    size_t size = sizeof(MatrixKey) + (dimensions ? dimensions - 1 : 0) * sizeof(uintptr_t);
    return static_cast<MatrixKey*>(checked_calloc(size));
}

// Frees the stored keys only. The values stay with the caller, and scratch stays usable because it
// is never inserted.
void free_keys(Matrix* m) {
    Vector* keys = skiplist_keys(m->table);
    for (uint32_t i = 0; i < vec_size(keys); ++i) free(vec_elementAt(keys, i));
    vec_destroy(keys);
    skiplist_removeAll(m->table);
}

// Fills the one search key the matrix reuses. Its matrix field, set in matrix_new, tells the hash
// and compare functions how many indices to look at.
void load_scratch(Matrix* m, const uintptr_t* indices, uint32_t count) {
    QV_REQUIRE(count == m->dimensions);
    std::memcpy(m->scratch->indices, indices, count * sizeof(uintptr_t));
}

// The tie compare of the sort in progress (vec_sort takes a plain function).
tally_compare_fn current_tie = nullptr;

// The sort passes addresses of vector slots, hence the double pointers; the tie compare gets the
// same addresses. Counts are compared, not subtracted, as an unsigned difference may not fit the
// int result. Counts 5 and 3 give -1, so 5 comes first.
int tally_compareEntries(const void* a, const void* b) {
    auto* x = *static_cast<TallyEntry* const*>(a);
    auto* y = *static_cast<TallyEntry* const*>(b);
    if (x->count != y->count) return x->count > y->count ? -1 : 1;
    return current_tie ? current_tie(a, b) : 0;
}

int free_entry(void*, const void*, void* value) {
    free(value);
    return 0;
}

}  // namespace

Matrix* matrix_new(uint32_t dimensions) {
    auto* m = static_cast<Matrix*>(checked_calloc(sizeof(Matrix)));
    m->dimensions = dimensions;
    m->table = skiplist_new(matrix_hashKey, matrix_compareKeys);
    m->scratch = key_new(dimensions);
    m->scratch->matrix = m;
    return m;
}

void* matrix_getv(Matrix* m, const uintptr_t* indices, uint32_t count) {
    QV_REQUIRE(m);
    load_scratch(m, indices, count);
    auto* k = static_cast<MatrixKey*>(skiplist_lookup(m->table, m->scratch));
    return k ? k->value : nullptr;
}

// Returns the value replaced, or null for a new key, so a stored null looks like a new key. The
// new key copies the indices because the next call overwrites scratch.
void* matrix_setv(Matrix* m, const void* value, const uintptr_t* indices, uint32_t count) {
    QV_REQUIRE(m);
    load_scratch(m, indices, count);
    auto* k = static_cast<MatrixKey*>(skiplist_lookup(m->table, m->scratch));
    if (k) {
        void* old = k->value;
        k->value = const_cast<void*>(value);
        return old;
    }
    k = key_new(m->dimensions);
    k->matrix = m;
    k->value = const_cast<void*>(value);
    std::memcpy(k->indices, indices, count * sizeof(uintptr_t));
    skiplist_insert(m->table, k, k);
    return nullptr;
}

void matrix_clear(Matrix* m) {
    QV_REQUIRE(m);
    free_keys(m);
}

void matrix_destroy(Matrix* m) {
    if (!m) return;
    free_keys(m);
    free(m->scratch);
    skiplist_destroy(m->table);
    free(m);
}

Vector* matrix_values(const Matrix* m) {
    QV_REQUIRE(m);
    Vector* keys = skiplist_keys(m->table);
    Vector* v = vec_new();
    for (uint32_t i = 0; i < vec_size(keys); ++i) vec_add(v, static_cast<MatrixKey*>(vec_elementAt(keys, i))->value);
    vec_destroy(keys);
    return v;
}

uint32_t matrix_hashKey(const void* key) {
    auto* k = static_cast<const MatrixKey*>(key);
    uint32_t h = 0;
    // The sum ignores order: (1, 2) and (2, 1) both hash to 3, and matrix_compareKeys tells them
    // apart.
    for (uint32_t i = 0; i < k->matrix->dimensions; ++i) h += static_cast<uint32_t>(k->indices[i]);
    return h;
}

int matrix_compareKeys(const void* a, const void* b) {
    auto* x = static_cast<const MatrixKey*>(a);
    auto* y = static_cast<const MatrixKey*>(b);
    // The last index weighs most: (5, 1) sorts before (2, 3), since 1 < 3 decides first.
    for (uint32_t i = x->matrix->dimensions; i-- > 0;) {
        if (x->indices[i] != y->indices[i]) return x->indices[i] < y->indices[i] ? -1 : 1;
    }
    return 0;
}

// ---- tally table -------------------------------------------------------------

TallyTable* tally_new(uint32_t size, uint32_t top_list_size, hash_fn hash, tally_compare_fn tie_compare) {
    if (!size) db_assert("size", __FILE__, __LINE__);
    if (!top_list_size) db_assert("top_list_size", __FILE__, __LINE__);
    auto* t = static_cast<TallyTable*>(checked_calloc(sizeof(TallyTable)));
    t->table = hash_new(size ? size : 1, hash, nullptr);
    if (!t->table) db_assert("tab->table", __FILE__, __LINE__);
    t->top_list_size = top_list_size;
    t->top_list = vec_new();
    t->tie_compare = tie_compare;
    return t;
}

uint32_t tally_add(TallyTable* t, const void* key) {
    if (!t) {
        db_assert("tab != NULL", __FILE__, __LINE__);
        return 0;
    }
    auto* e = static_cast<TallyEntry*>(hash_lookup(t->table, key));
    if (e) {
        if (++e->count == 0) db_assert("te->count != 0", __FILE__, __LINE__);
    } else {
        e = static_cast<TallyEntry*>(checked_calloc(sizeof(TallyEntry)));
        e->key = key;
        e->count = 1;
        hash_insert(t->table, key, e);
    }
    // An unlisted entry takes a free place or pushes out the tail, which has the lowest count
    // because the list is kept sorted. With two places holding 5 and 3, a key reaching 3 stays out
    // and at 4 replaces the tail.
    if (!e->in_top_list) {
        if (vec_size(t->top_list) < t->top_list_size) {
            vec_add(t->top_list, e);
            e->in_top_list = 1;
        } else {
            uint32_t last = vec_size(t->top_list) - 1;
            auto* tail = static_cast<TallyEntry*>(vec_elementAt(t->top_list, last));
            if (tail->count >= e->count) return e->count;
            tail->in_top_list = 0;
            vec_setAt(t->top_list, e, last);
            e->in_top_list = 1;
        }
    }
    // An entry already listed needs the sort too, as its count has just risen. The tie compare is
    // shared by all tables, so it is set for this sort alone.
    current_tie = t->tie_compare;
    vec_sort(t->top_list, tally_compareEntries);
    current_tie = nullptr;
    return e->count;
}

const void* tally_topKey(const TallyTable* t) {
    if (!t || vec_size(t->top_list) == 0) return nullptr;
    return static_cast<TallyEntry*>(vec_elementAt(t->top_list, 0))->key;
}

// The table's own vector, not a copy: the next tally_add may reorder it.
Vector* tally_topList(const TallyTable* t) { return t ? t->top_list : nullptr; }
uint32_t tally_topListSize(const TallyTable* t) { return t ? t->top_list_size : 0; }
HashTable* tally_getTable(const TallyTable* t) { return t ? t->table : nullptr; }

// The table holds each entry once and the top list borrows some of them, so freeing goes through
// the table. Both keep the old pointers until they are emptied or destroyed, as tally_clear and
// tally_destroy do next.
void tally_freeEntries(TallyTable* t) {
    if (!t) {
        db_assert("t != NULL", __FILE__, __LINE__);
        return;
    }
    hash_forEach(t->table, nullptr, free_entry);
}

void tally_clear(TallyTable* t) {
    if (!t) return;
    tally_freeEntries(t);
    hash_removeAll(t->table);
    vec_removeAll(t->top_list);
}

void tally_destroy(TallyTable* t) {
    if (!t) return;
    tally_freeEntries(t);
    hash_destroy(t->table);
    vec_destroy(t->top_list);
    free(t);
}
