// Sparse matrix of any fixed number of dimensions (values under tuples of
// pointer-sized indices, kept in a skip list) and the tally table, a key
// counter that keeps a short list of the most frequent keys.
#pragma once
#include <cstdint>
#include "hash.h"
#include "skiplist.h"
#include "vector.h"

struct MatrixKey;
struct Matrix {
    uint32_t dimensions;
    SkipList* table;
    MatrixKey* scratch;
};

// One stored entry: both key and value of its skip-list entry.
struct MatrixKey {
    Matrix* matrix;
    void* value;
    uintptr_t indices[1];  // `dimensions` of them (allocated to size)
};

Matrix* matrix_new(uint32_t dimensions);
// The forms with an index array; `count` must equal the dimensions.
void* matrix_getv(Matrix* m, const uintptr_t* indices, uint32_t count);
void* matrix_setv(Matrix* m, const void* value, const uintptr_t* indices, uint32_t count);
// matrix_get(m, i, j, ...) and matrix_set(m, value, i, j, ...): one index per
// dimension, each taken as a pointer-sized number.
template <class... I> void* matrix_get(Matrix* m, I... index) {
    const uintptr_t a[] = {static_cast<uintptr_t>(index)...};
    return matrix_getv(m, a, sizeof...(I));
}
template <class... I> void* matrix_set(Matrix* m, const void* value, I... index) {
    const uintptr_t a[] = {static_cast<uintptr_t>(index)...};
    return matrix_setv(m, value, a, sizeof...(I));
}
void matrix_clear(Matrix* m);
void matrix_destroy(Matrix* m);
Vector* matrix_values(const Matrix* m);
uint32_t matrix_hashKey(const void* key);
int matrix_compareKeys(const void* a, const void* b);

struct TallyEntry {
    const void* key;
    uint32_t count;
    uint8_t in_top_list;
};

typedef int (*tally_compare_fn)(const void* a, const void* b);

struct TallyTable {
    HashTable* table;  // key -> TallyEntry, keys matched by identity
    uint32_t top_list_size;
    Vector* top_list;  // highest count first
    tally_compare_fn tie_compare;
};

TallyTable* tally_new(uint32_t size, uint32_t top_list_size, hash_fn hash, tally_compare_fn tie_compare);
uint32_t tally_add(TallyTable* t, const void* key);
const void* tally_topKey(const TallyTable* t);
Vector* tally_topList(const TallyTable* t);
uint32_t tally_topListSize(const TallyTable* t);
HashTable* tally_getTable(const TallyTable* t);
void tally_clear(TallyTable* t);
void tally_freeEntries(TallyTable* t);
void tally_destroy(TallyTable* t);
