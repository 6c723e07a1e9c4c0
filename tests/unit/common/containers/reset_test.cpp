// The containers' module resets: after one, ids and node numbers start again
// and the statistics are off, as in a fresh program, while what was made
// before still works and can be freed. Each case runs in a child process:
// the modules' state is the whole program's.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hash.h"
#include "sets.h"
#include "skiplist.h"
#include "vector.h"

namespace {

void* P(uintptr_t n) { return reinterpret_cast<void*>(n); }

// The levels of the nodes a list of n keys gets, in key order.
std::vector<uint32_t> levels_of(SkipList* l) {
    std::vector<uint32_t> out;
    for (SkipListNode* n = l->header->forward[0]; n; n = n->forward[0]) out.push_back(n->levels);
    return out;
}

SkipList* filled(uintptr_t n) {
    SkipList* l = skiplist_new(nullptr, nullptr);
    for (uintptr_t k = 1; k <= n; ++k) skiplist_insert(l, P(k), P(k));
    return l;
}

void VectorChild() {
    vec_enableMasterList(1);
    Vector* old = vec_new();
    vec_new();
    vec_add(old, P(1));
    vec_iterReset(old);
    vec_iterDone(old, 0);
    vec_reset();
    Vector* v = vec_new();
    bool ok = v->id == 0 && v->debug == nullptr;
    vec_add(old, P(2));
    vec_iterReset(old);
    ok = ok && vec_iterNext(old) == P(1);
    vec_iterDone(old, 0);
    vec_destroy(old);
    vec_destroy(v);
    std::exit(ok ? 0 : 1);
}

void HashChild() {
    HashTable* old = hash_new(4, nullptr, nullptr);
    for (uintptr_t k = 1; k <= 20; ++k) hash_insert(old, P(k), P(k));
    for (uintptr_t k = 1; k <= 10; ++k) hash_remove(old, P(k));
    hash_enableMasterList(1);
    hash_reset();
    HashTable* t = hash_new(4, nullptr, nullptr);
    bool ok = t->debug == nullptr;
    hash_insert(old, P(1), P(7));
    ok = ok && hash_lookup(old, P(1)) == P(7) && hash_lookup(old, P(15)) == P(15);
    hash_destroy(old);
    hash_destroy(t);
    std::exit(ok ? 0 : 1);
}

void SkipListChild() {
    skiplist_reset();
    SkipList* first = filled(200);
    std::vector<uint32_t> fresh = levels_of(first);
    skiplist_enableMasterList(1);
    skiplist_reset();
    SkipList* again = filled(200);
    bool ok = again->header->serial == 0 && again->debug == nullptr && levels_of(again) == fresh;
    skiplist_insert(first, P(500), P(500));
    ok = ok && skiplist_lookup(first, P(500)) == P(500);
    skiplist_destroy(first);
    skiplist_destroy(again);
    std::exit(ok ? 0 : 1);
}

void SetsChild() {
    BitSet* old = bitset_new();
    Set* oldSet = set_new(nullptr);
    bitset_destroy(bitset_new());
    sets_reset();
    BitSet* b = bitset_new();
    PtrSet* p = ptrset_new(nullptr);
    Set* s = set_new(nullptr);
    bool ok = b->id == 1 && p->id == 0 && s->id == 0;
    bitset_destroy(old);
    set_destroy(oldSet);
    bitset_destroy(b);
    ptrset_destroy(p);
    set_destroy(s);
    std::exit(ok ? 0 : 1);
}

TEST(ContainerReset, Vector) { EXPECT_EXIT(VectorChild(), ::testing::ExitedWithCode(0), ""); }
TEST(ContainerReset, HashTable) { EXPECT_EXIT(HashChild(), ::testing::ExitedWithCode(0), ""); }
TEST(ContainerReset, SkipListNumbersAndLevelsStartAgain) {
    EXPECT_EXIT(SkipListChild(), ::testing::ExitedWithCode(0), "");
}
TEST(ContainerReset, SetIds) { EXPECT_EXIT(SetsChild(), ::testing::ExitedWithCode(0), ""); }

}  // namespace
