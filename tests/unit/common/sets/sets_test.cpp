// Set algebra, the empty-set rules of the queries, iteration order and
// snapshot iteration, and the number encodings of Set and NumSet.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sets.h"

namespace {

// Copies the elements out and destroys the vector, so a caller can pass a fresh result straight in
// but must not use it afterwards.
std::vector<uintptr_t> elems(Vector* v) {
    std::vector<uintptr_t> out;
    for (uint32_t i = 0; i < vec_size(v); ++i) out.push_back(reinterpret_cast<uintptr_t>(vec_elementAt(v, i)));
    vec_destroy(v);
    return out;
}

// Starts from a null set and lets the first addition create it, which is why bitset_add is given
// the address of the pointer.
BitSet* bits(std::initializer_list<uint32_t> ms) {
    BitSet* s = nullptr;
    for (uint32_t m : ms) bitset_add(&s, m);
    return s;  // null for an empty list
}

// Null and empty count as the same set in each query. The subset query asks whether x holds all of
// y: {1, 2} against {2} gives 1, and the reverse gives 0. The complement query asks whether x has
// a member that y lacks.
TEST(BitSet, QueryRulesWithNullAndEmptySets) {
    BitSet* e = bitset_new();  // empty but not null
    BitSet* a = bits({1, 2});
    BitSet* b = bits({2});
    struct Row {
        const char* name;
        const BitSet *x, *y;
        int complement, equal, intersect, subset;
    } rows[] = {
        {"null,null", nullptr, nullptr, 0, 1, 0, 1},
        {"null,empty", nullptr, e, 0, 1, 0, 1},
        {"a,null", a, nullptr, 1, 0, 0, 1},
        {"null,a", nullptr, a, 0, 0, 0, 0},
        {"a,b", a, b, 1, 0, 1, 1},
        {"b,a", b, a, 0, 0, 1, 0},
        {"a,a", a, a, 0, 1, 1, 1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(bitset_queryComplement(r.x, r.y), r.complement) << r.name;
        EXPECT_EQ(bitset_queryEqual(r.x, r.y), r.equal) << r.name;
        EXPECT_EQ(bitset_queryIntersect(r.x, r.y), r.intersect) << r.name;
        EXPECT_EQ(bitset_querySubset(r.x, r.y), r.subset) << r.name;
    }
    bitset_destroy(e);
    bitset_destroy(a);
    bitset_destroy(b);
}

// Operations whose result is empty leave a null pointer null; no set is made for them.
TEST(BitSet, CreationOnlyWhenMembersArrive) {
    EXPECT_EQ(bitset_clone(nullptr), nullptr);
    BitSet* e = bitset_new();
    EXPECT_EQ(bitset_clone(e), nullptr);
    EXPECT_EQ(bitset_newUnion(nullptr, e), nullptr);
    // 64 lies outside the range of members, yet removal just answers 0, whereas adding 64 is
    // fatal.
    EXPECT_EQ(bitset_remove(nullptr, 64), 0);  // even with a null address
    BitSet* s = nullptr;
    bitset_intersect(&s, e);
    bitset_complement(&s, e);
    EXPECT_EQ(s, nullptr);
    bitset_copy(&s, e);
    EXPECT_EQ(s, nullptr);
    bitset_difference(&s, e);
    EXPECT_EQ(s, nullptr);
    // The mask 0x5 has bits 0 and 2 set, which makes two members and creates the set at last.
    bitset_addMask(&s, 0x5);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(bitset_id(nullptr), 0u);
    EXPECT_GT(bitset_id(s), 0u);
    EXPECT_EQ(bitset_size(s), 2u);
    const std::string text = bitset_toString(s);
    // Only the last 12 characters are compared: a colon, a blank and the ten characters of the
    // bracketed word.
    EXPECT_EQ(text.substr(text.size() - 12), ": [00000005]");
    EXPECT_NE(std::string(bitset_toString(nullptr)).find(": empty NULL set"), std::string::npos);
    bitset_copy(&s, e);  // an empty source clears the destination
    EXPECT_EQ(bitset_queryEmpty(s), 1);
    bitset_destroy(s);
    bitset_destroy(e);
}

TEST(BitSet, VectorIterationAndAlgebra) {
    // 31 and 32 lie on either side of a 32-bit boundary and 63 is the highest member allowed, the
    // places where shift or word errors would show.
    BitSet* s = bits({63, 31, 32});
    EXPECT_EQ(elems(bitset_vector(s)), (std::vector<uintptr_t>{31, 32, 63}));
    std::vector<uint32_t> seen;
    // A loop starts with a reset, and each round passes the answer of iterHasNext through iterDone
    // before asking for the next member.
    bitset_iterReset(s);
    while (bitset_iterDone(s, bitset_iterHasNext(s))) seen.push_back(bitset_iterNext(s));
    EXPECT_EQ(seen, (std::vector<uint32_t>{31, 32, 63}));
    EXPECT_EQ(bitset_anyMember(s), 31u);
    // With no member to give, the answer is 64, one more than the largest possible member.
    EXPECT_EQ(bitset_anyMember(nullptr), 64u);
    BitSet* t = bits({32, 1});
    BitSet* u = bitset_newUnion(s, t);
    BitSet* i = bitset_newIntersect(s, t);
    BitSet* c = bitset_newComplement(s, t);
    BitSet* d = bitset_clone(s);
    // Despite its name this keeps the members found in exactly one of the two sets. From {31, 32,
    // 63} and {1, 32}, the shared 32 goes and 1 comes in, giving {1, 31, 63}. The complement above
    // only takes away.
    bitset_difference(&d, t);
    EXPECT_EQ(elems(bitset_vector(u)), (std::vector<uintptr_t>{1, 31, 32, 63}));
    EXPECT_EQ(elems(bitset_vector(i)), (std::vector<uintptr_t>{32}));
    EXPECT_EQ(elems(bitset_vector(c)), (std::vector<uintptr_t>{31, 63}));
    EXPECT_EQ(elems(bitset_vector(d)), (std::vector<uintptr_t>{1, 31, 63}));
    for (BitSet* x : {s, t, u, i, c, d}) bitset_destroy(x);
}

// The arguments point at the elements, not the elements themselves, hence the extra load.
// Comparing instead of subtracting avoids a difference that would not fit an int.
int reverse_order(const void* a, const void* b) {
    auto x = *static_cast<void* const*>(a), y = *static_cast<void* const*>(b);
    return x < y ? 1 : (x > y ? -1 : 0);
}

void* P(uintptr_t n) { return reinterpret_cast<void*>(n); }

// The first three sets use the default order and pq its own, which makes no difference to the
// queries between them.
TEST(PtrSet, QueryRulesAndEquality) {
    PtrSet* e = ptrset_new(nullptr);
    PtrSet* e2 = ptrset_new(nullptr);
    PtrSet* p = ptrset_new(nullptr);
    PtrSet* pq = ptrset_new(reverse_order);
    ptrset_add(p, P(100));
    ptrset_add(pq, P(100));
    ptrset_add(pq, P(200));
    EXPECT_EQ(ptrset_queryComplement(p, e), 1);
    EXPECT_EQ(ptrset_queryComplement(e, e2), 0);
    EXPECT_EQ(ptrset_queryEqual(e, e2), 1);
    EXPECT_EQ(ptrset_queryEqual(p, pq), 0);
    EXPECT_EQ(ptrset_queryEqual(pq, p), 0);
    EXPECT_EQ(ptrset_queryIntersect(p, e), 0);
    // As with BitSet, the first argument is the larger side: {100, 200} holds {100}, not the other
    // way round.
    EXPECT_EQ(ptrset_querySubset(pq, p), 1);
    EXPECT_EQ(ptrset_querySubset(p, pq), 0);
    EXPECT_EQ(ptrset_querySubset(e, e2), 1);
    // The compare function orders vectors and snapshots.
    EXPECT_EQ(elems(ptrset_vector(pq)), (std::vector<uintptr_t>{200, 100}));
    // The hash is the sum of the members, 100 + 200, so the set's ordering has no effect on it.
    EXPECT_EQ(ptrset_hash(pq), 300u);
    ptrset_intersect(pq, e);  // drops the table
    EXPECT_EQ(pq->table, nullptr);
    EXPECT_EQ(ptrset_queryEmpty(pq), 1);
    for (PtrSet* x : {e, e2, p, pq}) ptrset_destroy(x);
}

TEST(PtrSet, IterationSeesTheSnapshot) {
    PtrSet* s = ptrset_new(nullptr);
    for (uintptr_t n : {10, 20, 30}) ptrset_add(s, P(n));
    std::vector<uintptr_t> seen;
    ptrset_iterReset(s);
    while (ptrset_iterDone(s, ptrset_iterHasNext(s))) {
        uintptr_t m = reinterpret_cast<uintptr_t>(ptrset_iterNext(s));
        seen.push_back(m);
        // The set changes in the middle of the loop. The added members are not visited, and 30 is
        // still visited although the first round removed it; later removals of 30 find nothing.
        ptrset_add(s, P(m + 1000));
        ptrset_remove(s, P(30));
    }
    EXPECT_EQ(seen, (std::vector<uintptr_t>{10, 20, 30}));
    EXPECT_EQ(ptrset_size(s), 5u);  // 10, 20, 1010, 1020, 1030
    // A loop over a set with no table ends at once, and a table made inside
    // it does not break the loop.
    PtrSet* t = ptrset_new(nullptr);
    int rounds = 0;
    ptrset_iterReset(t);
    while (ptrset_iterDone(t, ptrset_iterHasNext(t))) ++rounds;
    EXPECT_EQ(rounds, 0);
    ptrset_iterReset(t);
    // The reset found no table, and that decision holds for the whole loop: the new member is not
    // offered.
    ptrset_add(t, P(5));
    EXPECT_EQ(ptrset_iterHasNext(t), 0);
    // Ends the iteration begun by the reset above before the set is destroyed.
    ptrset_iterDone(t, 0);
    ptrset_destroy(s);
    ptrset_destroy(t);
}

// Members below 64 come out before the larger ones, whatever order they were added in: 3, 70, 63
// gives 3, 63, 70.
TEST(Set, SmallMembersFirstThenLarge) {
    Set* s = set_new(nullptr);
    for (uintptr_t n : {3, 70, 63}) set_add(s, n);
    EXPECT_EQ(elems(set_vector(s)), (std::vector<uintptr_t>{3, 63, 70}));
    std::vector<uintptr_t> seen;
    set_iterReset(s);
    while (set_iterDone(s, set_iterHasNext(s))) seen.push_back(set_iterNext(s));
    EXPECT_EQ(seen, (std::vector<uintptr_t>{3, 63, 70}));
    EXPECT_EQ(set_size(s), 3u);
    // 64 is the first value past the small range and was not added, so a slip at that border would
    // show here.
    EXPECT_EQ(set_contains(s, 64), 0);
    EXPECT_EQ(set_contains(s, 70), 1);
    Set* t = set_new(nullptr);
    set_add(t, 70);
    // The set s holds t, so the subset query gives 1, and t has nothing that s lacks, so the
    // complement query gives 0.
    EXPECT_EQ(set_querySubset(s, t), 1);
    EXPECT_EQ(set_queryComplement(t, s), 0);
    EXPECT_EQ(set_queryIntersect(s, t), 1);
    Set* c = set_newComplement(s, t);
    EXPECT_EQ(elems(set_vector(c)), (std::vector<uintptr_t>{3, 63}));
    // Again the symmetric form: 70 is in t but not in c, so it is added, and c becomes equal to s.
    set_difference(c, t);
    EXPECT_EQ(elems(set_vector(c)), (std::vector<uintptr_t>{3, 63, 70}));
    EXPECT_EQ(set_queryEqual(c, s), 1);
    EXPECT_EQ(set_remove(c, 63), 1);
    // Removal reports whether the member was there, so the second attempt gives 0.
    EXPECT_EQ(set_remove(c, 63), 0);
    set_empty(c);
    EXPECT_EQ(set_queryEmpty(c), 1);
    for (Set* x : {s, t, c}) set_destroy(x);
}

// Storing N + 1 lets 0 be a member. The price is the all-ones value, which would wrap to 0 and so
// can never be one.
TEST(NumSet, StoresNPlusOne) {
    NumSet* s = numset_new();
    // The answer for an empty set is that same impossible value, so it cannot be mistaken for a
    // member.
    EXPECT_EQ(numset_anyMember(s), ~uint64_t{0});
    numset_add(s, 0);
    EXPECT_EQ(numset_contains(s, 0), 1);
    EXPECT_EQ(numset_contains(s, ~uint64_t{0}), 0);
    EXPECT_EQ(numset_canContain(~uint64_t{0}), 0);
    numset_add(s, 5);
    // Shares its low 32 bits with 5. Both must survive as separate members, which fails if a
    // number is cut to 32 bits on the way.
    numset_add(s, 5 + (uint64_t{1} << 32));
    std::vector<uint64_t> seen;
    numset_iterReset(s);
    while (numset_iterDone(s, numset_iterHasNext(s))) seen.push_back(numset_iterNext(s));
    EXPECT_EQ(seen, (std::vector<uint64_t>{0, 5, 5 + (uint64_t{1} << 32)}));
    numset_clear(s);
    EXPECT_EQ(numset_isEmpty(s), 1);
    numset_destroy(s);
}

// Each death statement runs in a child process, so the sets here are unchanged and can still be
// destroyed at the end.
TEST(SetsDeath, Misuse) {
    BitSet* s = bits({1});
    EXPECT_DEATH(bitset_add(&s, 64), "");
    // No reset came before this call, and asking for a member outside an iteration is fatal.
    EXPECT_DEATH(bitset_iterNext(s), "");
    NumSet* n = numset_new();
    EXPECT_DEATH(numset_add(n, ~uint64_t{0}), "");
    bitset_destroy(s);
    numset_destroy(n);
}

}  // namespace
