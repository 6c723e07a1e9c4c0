// Sparse matrix order and replacement; the tally table's counts and top list.
#include <gtest/gtest.h>

#include <cstdint>

#include "matrix.h"

namespace {

// N and V turn numbers into pointers and back, so that the tests can store small integers as
// values. Such pointers are compared but must never be dereferenced.
uintptr_t N(const void* p) { return reinterpret_cast<uintptr_t>(p); }
void* V(uintptr_t n) { return reinterpret_cast<void*>(n); }

TEST(Matrix, SetGetAndOrder) {
    Matrix* m = matrix_new(2);
    EXPECT_EQ(matrix_get(m, 1, 2), nullptr);
    // Setting a cell returns the value it held before: null the first time, then 12 when 13
    // replaces it.
    EXPECT_EQ(matrix_set(m, V(12), 1, 2), nullptr);
    EXPECT_EQ(N(matrix_set(m, V(13), 1, 2)), 12u);
    EXPECT_EQ(N(matrix_get(m, 1, 2)), 13u);
    matrix_set(m, V(21), 2, 1);
    matrix_set(m, V(100), 0, 0);
    // (1,2) and (2,1) share a hash; the last index decides: (2,1) first.
    Vector* v = matrix_values(m);
    // Four calls stored something, but two of them used the same cell, so three values remain. The
    // cell (0,0) was set last and still comes first.
    ASSERT_EQ(vec_size(v), 3u);
    EXPECT_EQ(N(vec_elementAt(v, 0)), 100u);
    EXPECT_EQ(N(vec_elementAt(v, 1)), 21u);
    EXPECT_EQ(N(vec_elementAt(v, 2)), 13u);
    vec_destroy(v);
    matrix_clear(m);
    EXPECT_EQ(matrix_get(m, 2, 1), nullptr);
    matrix_destroy(m);
}

// Each access passes three indices, matching the dimension given to matrix_new.
TEST(Matrix, ThreeDimensions) {
    Matrix* m = matrix_new(3);
    matrix_set(m, V(1), 1, 2, 3);
    matrix_set(m, V(2), 3, 2, 1);
    matrix_set(m, V(3), 2, 2, 2);
    EXPECT_EQ(N(matrix_get(m, 1, 2, 3)), 1u);
    EXPECT_EQ(N(matrix_get(m, 3, 2, 1)), 2u);
    EXPECT_EQ(N(matrix_get(m, 2, 2, 2)), 3u);
    // These indices also sum to 6, so the lookup has to compare the indices themselves and not
    // only the hash.
    EXPECT_EQ(matrix_get(m, 2, 1, 3), nullptr);
    Vector* v = matrix_values(m);  // all sum to 6: ordered by last index, then middle
    EXPECT_EQ(N(vec_elementAt(v, 0)), 2u);
    EXPECT_EQ(N(vec_elementAt(v, 1)), 3u);
    EXPECT_EQ(N(vec_elementAt(v, 2)), 1u);
    vec_destroy(v);
    matrix_destroy(m);
}

// Keeps the low 32 bits of the key, which loses nothing for the small keys used here.
uint32_t key_hash(const void* k) { return static_cast<uint32_t>(N(k)); }

TEST(Tally, CountsAndTopKey) {
    TallyTable* t = tally_new(31, 1, key_hash, nullptr);
    const void* a = V(1);
    const void* b = V(2);
    EXPECT_EQ(tally_add(t, a), 1u);
    EXPECT_EQ(tally_add(t, a), 2u);
    EXPECT_EQ(tally_add(t, a), 3u);
    EXPECT_EQ(tally_topKey(t), a);
    // Clearing drops the counts along with the top key, so the next addition starts again from 1.
    tally_clear(t);
    EXPECT_EQ(tally_topKey(t), nullptr);
    EXPECT_EQ(tally_add(t, a), 1u);
    tally_add(t, b);
    EXPECT_EQ(tally_topKey(t), a);  // b only ties: the first to the count stays
    tally_add(t, b);
    EXPECT_EQ(tally_topKey(t), b);
    tally_destroy(t);
}

// Key k is added k times. The list has room for three, so keys 4, 3 and 2 stay and key 1, with a
// count of 1, falls out.
TEST(Tally, LongerTopListSortedByCount) {
    TallyTable* t = tally_new(7, 3, key_hash, nullptr);
    for (uintptr_t k : {1, 2, 2, 3, 3, 3, 4, 4, 4, 4}) tally_add(t, V(k));
    Vector* top = tally_topList(t);
    ASSERT_EQ(vec_size(top), 3u);
    // The entries are read before tally_destroy is called on the table they came from.
    EXPECT_EQ(N(static_cast<TallyEntry*>(vec_elementAt(top, 0))->key), 4u);
    EXPECT_EQ(N(static_cast<TallyEntry*>(vec_elementAt(top, 1))->key), 3u);
    EXPECT_EQ(N(static_cast<TallyEntry*>(vec_elementAt(top, 2))->key), 2u);
    EXPECT_EQ(tally_topListSize(t), 3u);
    tally_destroy(t);
}

}  // namespace
