// Free cache: the keep-or-free rule at the limit, last-in-first-out reuse
// with zero-filling, and the null-cache answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "freecache.h"

TEST(FreeCache, KeepsUpToTheLimitAndHandsOutZeroFilledLatestFirst) {
    FreeCache* c = freecache_new(32, 2);
    EXPECT_TRUE(freecache_isEmpty(c));
    EXPECT_FALSE(freecache_isFull(c));
    void* objs[3];
    // The 0xAB fill makes the later zero checks meaningful: memory straight from malloc may happen
    // to be zero already, which would hide a missing clear.
    for (void*& o : objs) {
        o = std::malloc(32);
        std::memset(o, 0xAB, 32);
    }
    // The result is the number of objects kept after the call, so 1, then 2 at the limit of 2; 0
    // means the object was not kept and objs[2] must not be touched again.
    EXPECT_EQ(freecache_add(c, objs[0]), 1u);
    EXPECT_EQ(freecache_add(c, objs[1]), 2u);
    EXPECT_TRUE(freecache_isFull(c));
    EXPECT_EQ(freecache_add(c, objs[2]), 0u);  // freed
    EXPECT_EQ(freecache_numFree(c), 2u);
    EXPECT_EQ(freecache_maxFree(c), 2u);

    void* a = freecache_get(c);
    EXPECT_EQ(a, objs[1]);
    const unsigned char zero[32] = {};
    EXPECT_EQ(std::memcmp(a, zero, 32), 0);
    void* b = freecache_get(c);
    EXPECT_EQ(b, objs[0]);
    EXPECT_EQ(std::memcmp(b, zero, 32), 0);
    EXPECT_TRUE(freecache_isEmpty(c));
    void* fresh = freecache_get(c);  // nothing kept: a new zero-filled block
    EXPECT_EQ(std::memcmp(fresh, zero, 32), 0);

    // Only a goes back to the cache, so b and fresh still belong to the test and are released by
    // hand.
    freecache_add(c, a);
    EXPECT_EQ(freecache_destroy(c), 0);  // frees what it keeps
    std::free(b);
    std::free(fresh);
}

TEST(FreeCache, NullCache) {
    EXPECT_EQ(freecache_get(nullptr), nullptr);
    // A null cache reports full and empty at once, in line with its count and limit both being 0.
    EXPECT_TRUE(freecache_isFull(nullptr));
    EXPECT_TRUE(freecache_isEmpty(nullptr));
    EXPECT_EQ(freecache_numFree(nullptr), 0u);
    EXPECT_EQ(freecache_maxFree(nullptr), 0u);
    EXPECT_EQ(freecache_destroy(nullptr), 0);
}

TEST(FreeCache, PrintListsKeptObjects) {
    FreeCache* c = freecache_new(16, 4);
    void* o = std::malloc(16);
    freecache_add(c, o);
    testing::internal::CaptureStderr();
    freecache_print(c);
    std::string got = testing::internal::GetCapturedStderr();
    char want[256];
    // The addresses differ on each run, so the expected text is built from the live pointers.
    std::snprintf(want, sizeof want,
                  "Freecache: %p\n\tobj_size: 16\n\tnum_free: 1\n\tmax_free: 4\n\tfree_list:\n\t\t[%p]\n",
                  static_cast<void*>(c), o);
    EXPECT_EQ(got, want);
    freecache_destroy(c);
}
