// Ordered map behaviour: the (hash, compare) order, first-wins insertion,
// floor/next lookups, clone and remove-all, and the free cache's LIFO reuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>

#include "freecache.h"
#include "skiplist.h"

namespace {

// The three helpers pass numbers off as keys and values. The default hash and order work on the
// pointer's own value, so nothing is dereferenced.
const void* K(uintptr_t n) { return reinterpret_cast<const void*>(n); }
void* V(uintptr_t n) { return reinterpret_cast<void*>(n); }
uintptr_t N(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Copies the keys in list order and destroys the vector that skiplist_keys returned.
std::vector<uintptr_t> keys_of(SkipList* l) {
    Vector* v = skiplist_keys(l);
    std::vector<uintptr_t> out;
    for (uint32_t i = 0; i < vec_size(v); ++i) out.push_back(N(vec_elementAt(v, i)));
    vec_destroy(v);
    return out;
}

TEST(SkipList, DefaultOrderIsByHashThenKey) {
    SkipList* l = skiplist_new(nullptr, nullptr);
    // The hash is the low 32 bits of the key, so this one hashes to 5. It is inserted before the
    // real 5, which shows that the order does not come from insertion.
    const uintptr_t big = (uintptr_t{1} << 32) + 5;
    for (uintptr_t k : {uintptr_t{3}, uintptr_t{1}, big, uintptr_t{2}, uintptr_t{5}}) EXPECT_EQ(skiplist_insert(l, K(k), V(k * 10)), 1);
    // 5 and 2^32+5 share a hash: two entries, the smaller key first.
    EXPECT_EQ(keys_of(l), (std::vector<uintptr_t>{1, 2, 3, 5, big}));
    std::vector<uintptr_t> visited;
    // The lambda captures nothing, so that it converts to a plain function pointer; the vector
    // reaches it through the context argument.
    skiplist_forEach(l, &visited, [](void* c, const void* k, void*) {
        static_cast<std::vector<uintptr_t>*>(c)->push_back(N(k));
        return 1;  // results are ignored: the walk goes on
    });
    EXPECT_EQ(visited, keys_of(l));
    skiplist_destroy(l);
}

TEST(SkipList, InsertNeverOverwrites) {
    SkipList* l = skiplist_new(nullptr, nullptr);
    EXPECT_EQ(skiplist_insert(l, K(7), V(1)), 1);
    // A key already present gives 0 and keeps its first value. To replace a value, the key has to
    // be removed first.
    EXPECT_EQ(skiplist_insert(l, K(7), V(2)), 0);
    EXPECT_EQ(N(skiplist_lookup(l, K(7))), 1u);
    EXPECT_EQ(skiplist_count(l), 1u);
    skiplist_destroy(l);
}

TEST(SkipList, FloorNextAndZeroValues) {
    SkipList* l = skiplist_new(nullptr, nullptr);
    skiplist_insert(l, K(10), V(100));
    skiplist_insert(l, K(20), V(200));
    skiplist_insert(l, K(30), nullptr);
    // Floor takes the key itself or the nearest one below; next is strictly above. At 15 they give
    // 100 and 200. Some zeros mean that no such key exists, as for the floor of 5. Others are the
    // value stored under 30, as for the floor of 35 or the next of 20.
    struct Row { uintptr_t key, floor, next; } rows[] = {
        {5, 0, 100}, {10, 100, 200}, {15, 100, 200}, {20, 200, 0}, {25, 200, 0}, {35, 0, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(N(skiplist_lookupFloor(l, K(r.key))), r.floor) << r.key;
        EXPECT_EQ(N(skiplist_lookupNext(l, K(r.key))), r.next) << r.key;
    }
    // A key stored with value 0 reads as absent; haskey tells them apart.
    EXPECT_EQ(skiplist_lookup(l, K(30)), nullptr);
    EXPECT_EQ(skiplist_haskey(l, K(30)), 1);
    EXPECT_EQ(skiplist_haskey(l, K(31)), 0);
    EXPECT_EQ(skiplist_haskey(nullptr, K(31)), 0);
    EXPECT_EQ(N(skiplist_first(l)), 100u);
    skiplist_destroy(l);
}

int cmp_strings(const void* a, const void* b) { return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)); }

TEST(SkipList, StringKeysSharingAHash) {
    EXPECT_EQ(skiplist_stringHash(""), 0u);
    // The code of 'a' is 97, and the hash is twice that.
    EXPECT_EQ(skiplist_stringHash("a"), 194u);
    // "ba" and "ac" collide under h*2+c; the compare function orders them.
    ASSERT_EQ(skiplist_stringHash("ba"), skiplist_stringHash("ac"));
    SkipList* l = skiplist_new(skiplist_stringHash, cmp_strings);
    skiplist_insert(l, "ba", V(1));
    skiplist_insert(l, "ac", V(2));
    skiplist_insert(l, "a", V(3));
    Vector* v = skiplist_values(l);
    ASSERT_EQ(vec_size(v), 3u);
    EXPECT_EQ(N(vec_elementAt(v, 0)), 3u);  // "a": lowest hash
    EXPECT_EQ(N(vec_elementAt(v, 1)), 2u);  // "ac" < "ba"
    EXPECT_EQ(N(vec_elementAt(v, 2)), 1u);
    vec_destroy(v);
    // The string has its own buffer, so its address differs from that of the stored literal.
    std::string probe = "ac";  // lookups compare, never match by address
    EXPECT_EQ(N(skiplist_lookup(l, probe.c_str())), 2u);
    skiplist_destroy(l);
}

TEST(SkipList, RandomAgainstStdMap) {
    // The fixed seed makes a failing run repeatable.
    std::mt19937 rng(7);
    SkipList* l = skiplist_new(nullptr, nullptr);
    // Pairing the low 32 bits with the full key makes the map sort just as the list does, so the
    // final key sequences can be compared directly.
    std::map<std::pair<uint32_t, uintptr_t>, uintptr_t> model;  // (hash, key) -> value
    for (int i = 0; i < 20000; ++i) {
        // The low part runs from 1 to 3000 and the high part from 0 to 2. Up to three keys can
        // share a hash, and 20000 rounds hit the same keys many times.
        uintptr_t k = (rng() % 3000 + 1) | (uintptr_t(rng() % 3) << 32);
        auto mk = std::make_pair(static_cast<uint32_t>(k), k);
        if (rng() % 3) {
            // The value is i + 1 and so never 0, which leaves a 0 from skiplist_remove to mean
            // only that the key was absent.
            int inserted = skiplist_insert(l, K(k), V(i + 1));
            EXPECT_EQ(inserted, model.count(mk) ? 0 : 1);
            // emplace keeps an existing entry, matching the list's refusal to overwrite.
            model.emplace(mk, i + 1);
        } else {
            uintptr_t got = N(skiplist_remove(l, K(k)));
            auto it = model.find(mk);
            EXPECT_EQ(got, it == model.end() ? 0 : it->second);
            if (it != model.end()) model.erase(it);
        }
    }
    ASSERT_EQ(skiplist_count(l), model.size());
    std::vector<uintptr_t> expect;
    for (auto& [mk, v] : model) expect.push_back(mk.second);
    EXPECT_EQ(keys_of(l), expect);
    skiplist_destroy(l);
}

TEST(SkipList, CloneAndRemoveAll) {
    SkipList* l = skiplist_new(nullptr, nullptr);
    for (uintptr_t k = 1; k <= 100; ++k) skiplist_insert(l, K(k), V(k));
    SkipList* c = skiplist_clone(l);
    EXPECT_EQ(keys_of(c), keys_of(l));
    // Emptying the original must leave the clone's 100 entries alone, so the two cannot share
    // nodes.
    skiplist_removeAll(l);
    EXPECT_EQ(skiplist_count(l), 0u);
    EXPECT_EQ(skiplist_first(l), nullptr);
    EXPECT_EQ(skiplist_count(c), 100u);
    // The emptied list is usable again.
    skiplist_insert(l, K(3), V(3));
    EXPECT_EQ(keys_of(l), (std::vector<uintptr_t>{3}));
    // Removing an absent key gives null and changes nothing; the next line still finds 3 and gets
    // its value back.
    EXPECT_EQ(skiplist_remove(l, K(4)), nullptr);
    EXPECT_EQ(N(skiplist_remove(l, K(3))), 3u);
    EXPECT_EQ(skiplist_count(l), 0u);
    skiplist_destroy(l);
    skiplist_destroy(c);
    // Destroying a null list is allowed.
    skiplist_destroy(nullptr);
}

// The cache holds at most two blocks of 16 bytes. Blocks come from malloc because the cache may
// free them, and one that freecache_get returns belongs to the caller again.
TEST(FreeCache, KeepsUpToMaxAndHandsOutLastInZeroFilled) {
    FreeCache* fc = freecache_new(16, 2);
    void* a = malloc(16);
    void* b = malloc(16);
    void* c = malloc(16);
    // Fills b with a nonzero pattern, so that the zero check after it comes back has something to
    // detect.
    std::memset(b, 0xAB, 16);
    EXPECT_EQ(freecache_add(fc, a), 1u);
    EXPECT_EQ(freecache_add(fc, b), 2u);
    // A result of 0 means that the cache was full and has released the block, so c must not be
    // used or freed after this.
    EXPECT_EQ(freecache_add(fc, c), 0u);  // freed
    EXPECT_EQ(freecache_isFull(fc), 1);
    void* got = freecache_get(fc);
    // The block added last comes out first.
    EXPECT_EQ(got, b);
    const unsigned char zero[16] = {0};
    EXPECT_EQ(std::memcmp(got, zero, 16), 0);
    free(got);
    free(freecache_get(fc));
    EXPECT_EQ(freecache_isEmpty(fc), 1);
    freecache_destroy(fc);
}

}  // namespace
