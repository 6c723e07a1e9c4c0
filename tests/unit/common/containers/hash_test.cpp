// Hash table: djb2 over signed bytes and the bucket order it gives, chain
// order under removal and reinsertion, replace and copy semantics, and the
// statistics the master list keeps.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hash.h"

namespace {

// These tests check the table from outside through small integers cast to pointers, so with the
// default identity hash a key's bucket is simply the key modulo the bucket count. Expected orders
// are written as literal lists and compared with what hash_keys, hash_values and hash_forEach
// deliver. The plain tests build and destroy their own tables, but freed nodes go to a store that
// tables share. The master list tests run their body in a child process, which compares collected
// text or records itself and reports only through its exit status.
void* P(uintptr_t n) { return reinterpret_cast<void*>(n); }
uintptr_t N(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Copies each key's text, so that lists compare by content and not by address. The vector from
// hash_keys belongs to the caller, hence the destroy once the copies are made; the table's keys
// are untouched by it.
std::vector<std::string> string_keys(const HashTable* t) {
    Vector* k = hash_keys(t);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < vec_size(k); ++i) out.emplace_back(static_cast<const char*>(vec_elementAt(k, i)));
    vec_destroy(k);
    return out;
}

// Same walk for keys made with P: the pointer value is the key and is never dereferenced.
std::vector<uintptr_t> int_keys(const HashTable* t) {
    Vector* k = hash_keys(t);
    std::vector<uintptr_t> out;
    for (uint32_t i = 0; i < vec_size(k); ++i) out.push_back(N(vec_elementAt(k, i)));
    vec_destroy(k);
    return out;
}

}  // namespace

// The hash starts at 5381 and does hash * 33 + byte for each character, so "a" gives 5381 * 33 +
// 97 = 177670 and the empty text stays at 5381.
TEST(HashFunctions, Djb2OverSignedBytes) {
    struct Case {
        const char* text;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 5381u},
        {"a", 177670u},
        {"\xE9", 177550u},  // 5381 * 33 - 23: the byte counts as -23, not 233
        {"zeta", 2090971833u},
        {"\xE9t\xE9", 193355755u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hash_string(c.text), c.hash) << c.text;
        // None of the table's texts has an ASCII capital, so folding changes nothing and both
        // functions must agree.
        EXPECT_EQ(hash_stringNoCase(c.text), c.hash) << c.text;
    }
    EXPECT_EQ(hash_stringNoCase("ZeTa"), 2090971833u);
    EXPECT_NE(hash_string("ZeTa"), 2090971833u);
    // 5381 * 33 - 55 = 177518. Folding 0xC9 to 0xE9, as Latin-1 would, gives 177550 instead.
    EXPECT_EQ(hash_stringNoCase("\xC9"), 177518u);  // bytes above 0x7F are not case-folded
    // The value needs 33 bits; the hash keeps the low 32, which drops the leading 1.
    EXPECT_EQ(hash_identityHash(P(0x123456789ull)), 0x23456789u);
    EXPECT_EQ(hash_ptrCompare(P(4), P(4)), 0);
    // Different pointers give a plain 1, so callers may rely on zero against non-zero here, not on
    // a sign that orders them.
    EXPECT_EQ(hash_ptrCompare(P(4), P(5)), 1);
    EXPECT_EQ(hash_strcasecmp("AbC", "aBc"), 0);
    EXPECT_LT(hash_strcmp("abc", "abd"), 0);
}

TEST(HashTable, KeysComeBucketByBucketInInsertionOrder) {
    // djb2 modulo 10 of each key: alpha 9, beta 5, gamma 6, delta 3,
    // epsilon 1, zeta 3, eta 1, theta 7, iota 4, kappa 6, and \xE9 0 (it
    // would be 6 with unsigned bytes).
    const char* keys[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta",
                          "eta",   "theta", "iota", "kappa", "\xE9"};
    HashTable* t = hash_new(10, hash_string, hash_strcmp);
    // Key and value are the same pointer, which lets the value list below be checked against the
    // key list.
    for (const char* k : keys) EXPECT_EQ(hash_insert(t, k, k), 1);
    EXPECT_EQ(hash_count(t), 11u);
    // Buckets 2 and 8 are empty and add nothing. Bucket 1 holds epsilon before eta and bucket 3
    // delta before zeta, because new nodes go to the end of a chain.
    const std::vector<std::string> want = {"\xE9", "epsilon", "eta",   "delta", "zeta", "iota",
                                           "beta", "gamma",   "kappa", "theta", "alpha"};
    EXPECT_EQ(string_keys(t), want);

    Vector* values = hash_values(t);
    std::vector<std::string> vs;
    for (uint32_t i = 0; i < vec_size(values); ++i) vs.emplace_back(static_cast<const char*>(vec_elementAt(values, i)));
    EXPECT_EQ(vs, want);
    vec_destroy(values);

    std::vector<std::string> visited;
    // The lambda captures nothing, so that it can be passed as a plain callback; the vector
    // travels through the context pointer. The walk returns 0 when no callback asked it to stop.
    EXPECT_EQ(hash_forEach(t, &visited,
                           [](void* ctx, const void* key, void*) {
                               static_cast<std::vector<std::string>*>(ctx)->emplace_back(static_cast<const char*>(key));
                               return 0;
                           }),
              0);
    EXPECT_EQ(visited, want);
    hash_destroy(t);
}

TEST(HashTable, InsertNeverOverwrites) {
    HashTable* t = hash_new(7, nullptr, nullptr);
    // Null functions select the pointer defaults, which most integer-key tests here depend on.
    EXPECT_EQ(t->hash, hash_identityHash);
    EXPECT_EQ(t->compare, hash_ptrCompare);
    EXPECT_EQ(hash_insert(t, P(3), P(30)), 1);
    // A second insert under a present key reports 0 and leaves 30 in place; changing a value takes
    // hash_replace.
    EXPECT_EQ(hash_insert(t, P(3), P(31)), 0);
    EXPECT_EQ(N(hash_lookup(t, P(3))), 30u);
    EXPECT_EQ(hash_count(t), 1u);
    hash_destroy(t);
    hash_destroy(nullptr);
}

TEST(HashTable, RemovalAndReinsertionMoveAKeyToTheEndOfItsChain) {
    HashTable* t = hash_new(10, nullptr, nullptr);
    // With ten buckets, 1, 11 and 21 all fall in bucket 1 and form one chain, while 2 is alone in
    // bucket 2. Each value is ten times its key.
    for (uintptr_t k : {1, 11, 21, 2}) hash_insert(t, P(k), P(k * 10));
    // 31 also belongs to bucket 1, so the search passes the whole chain without a match; a miss
    // must not change the count.
    EXPECT_EQ(hash_remove(t, P(31)), nullptr);
    EXPECT_EQ(hash_count(t), 4u);
    EXPECT_EQ(int_keys(t), (std::vector<uintptr_t>{1, 11, 21, 2}));
    // Removal hands back the stored value. Here the node is the head of its chain, so the bucket
    // itself must be relinked to 11.
    EXPECT_EQ(N(hash_remove(t, P(1))), 10u);
    EXPECT_EQ(hash_count(t), 3u);
    hash_insert(t, P(1), P(100));
    EXPECT_EQ(int_keys(t), (std::vector<uintptr_t>{11, 21, 1, 2}));
    EXPECT_EQ(N(hash_remove(t, P(21))), 210u);  // from the middle of a chain
    EXPECT_EQ(int_keys(t), (std::vector<uintptr_t>{11, 1, 2}));
    hash_removeAll(t);
    EXPECT_EQ(hash_count(t), 0u);
    EXPECT_EQ(int_keys(t), std::vector<uintptr_t>{});
    EXPECT_EQ(hash_insert(t, P(5), P(50)), 1);  // buckets stay usable
    hash_destroy(t);
}

// A null value is legal, so a null from hash_lookup may mean either an absent key or a stored
// null; hash_haskey tells them apart.
TEST(HashTable, NullValuesAndReplace) {
    struct Case {
        const char* what;
        bool present;
        // The stored value is used only when present is true.
        uintptr_t stored, replacement;
        int result;
        uintptr_t after;
    };
    const Case cases[] = {
        {"stored value non-null: changed", true, 7, 8, 1, 8},
        {"absent: inserted", false, 0, 8, 1, 8},
        {"stored value null: kept", true, 0, 8, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HashTable* t = hash_new(3, nullptr, nullptr);
        if (c.present) hash_insert(t, P(4), P(c.stored));
        // The result is 1 when the replacement ends up in the table, by change or by insertion,
        // and 0 when a stored null is kept. In each case the table ends with exactly one entry.
        EXPECT_EQ(hash_replace(t, P(4), P(c.replacement)), c.result);
        EXPECT_EQ(N(hash_lookup(t, P(4))), c.after);
        EXPECT_EQ(hash_haskey(t, P(4)), 1);
        EXPECT_EQ(hash_count(t), 1u);
        hash_destroy(t);
    }
    HashTable* t = hash_new(3, nullptr, nullptr);
    hash_insert(t, P(1), nullptr);
    EXPECT_EQ(hash_lookup(t, P(1)), nullptr);
    EXPECT_EQ(hash_lookup(t, P(2)), nullptr);
    EXPECT_EQ(hash_haskey(t, P(1)), 1);
    EXPECT_EQ(hash_haskey(t, P(2)), 0);
    hash_destroy(t);
}

TEST(HashTable, ForEachStopsAtTheFirstNonZeroResult) {
    HashTable* t = hash_new(10, nullptr, nullptr);
    // Six keys in ten buckets sit one to a bucket, so the walk goes in numeric order. Key 0 is a
    // null pointer and is an ordinary key.
    for (uintptr_t k = 0; k < 6; ++k) hash_insert(t, P(k), P(k));
    std::vector<uintptr_t> seen;
    // The callback records the key before it decides, so 3 is in the list although it stops the
    // walk. Its 42 comes back unchanged as the result of hash_forEach.
    int r = hash_forEach(t, &seen, [](void* ctx, const void* key, void*) {
        static_cast<std::vector<uintptr_t>*>(ctx)->push_back(N(key));
        return N(key) == 3 ? 42 : 0;
    });
    EXPECT_EQ(r, 42);
    EXPECT_EQ(seen, (std::vector<uintptr_t>{0, 1, 2, 3}));
    hash_destroy(t);
}

TEST(HashTable, CloneAndCopyKeepChainOrder) {
    HashTable* src = hash_new(4, nullptr, nullptr);
    for (uintptr_t k : {5, 1, 9, 2, 13}) hash_insert(src, P(k), P(k + 100));
    // Modulo 4 the keys 5, 1, 9 and 13 share bucket 1 and 2 falls in bucket 2, so 13 comes before
    // 2 although it was inserted last.
    const std::vector<uintptr_t> order = {5, 1, 9, 13, 2};
    ASSERT_EQ(int_keys(src), order);

    HashTable* c = hash_clone(src);
    EXPECT_EQ(int_keys(c), order);
    EXPECT_EQ(hash_count(c), 5u);
    hash_remove(c, P(9));
    EXPECT_EQ(hash_count(src), 5u);  // the clone's nodes are its own

    HashTable* dest = hash_new(7, nullptr, nullptr);
    hash_insert(dest, P(77), P(1));
    EXPECT_EQ(hash_copy(dest, src), dest);
    // The destination drops its own entries and takes over the source's bucket count. With seven
    // buckets the keys would come out as 1, 9, 2, 5, 13 instead.
    EXPECT_EQ(dest->bucket_count, 4u);
    EXPECT_EQ(int_keys(dest), order);
    EXPECT_EQ(N(hash_lookup(dest, P(13))), 113u);
    EXPECT_FALSE(hash_haskey(dest, P(77)));

    HashTable* fresh = hash_copy(nullptr, src);
    EXPECT_EQ(int_keys(fresh), order);
    EXPECT_EQ(hash_copy(fresh, nullptr), nullptr);  // destroys the destination
    // The table called fresh is missing on purpose: the copy from null has already destroyed it.
    for (HashTable* t : {src, c, dest}) hash_destroy(t);
}

TEST(HashTable, FreedNodesAreReused) {
    HashTable* t = hash_new(1, nullptr, nullptr);
    hash_insert(t, P(1), P(1));
    // Only the address is kept for a later comparison; the node is not read through this pointer
    // after the removal.
    HashNode* node = t->buckets[0];
    hash_remove(t, P(1));
    HashTable* other = hash_new(1, nullptr, nullptr);
    hash_insert(other, P(2), P(2));
    EXPECT_EQ(other->buckets[0], node);  // the most recently freed node, in any table
    // A reused node must have its link cleared, or the new chain would run on into whatever the
    // node pointed to before.
    EXPECT_EQ(other->buckets[0]->next, nullptr);
    hash_destroy(t);
    hash_destroy(other);
}

// ---- master list (each in a child: the flag and the list are module state) ----

namespace {

// Filled by capture inside the child process, so the parent's copy stays empty.
std::vector<std::string> g_trace;

// Has the shape hash_setTracef expects and flattens each call into one "file:line: text" string,
// so that a whole run compares as a list.
void capture(const char* file, int line, const char* format, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    g_trace.push_back(std::string(file) + ":" + std::to_string(line) + ": " + buf);
}

// Expected lines go through the same printf formatting as the real ones, because the way %p prints
// an address depends on the C library.
std::string fmt(const char* format, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

}  // namespace

static void StatisticsAndClashLinesChild() {
    hash_setTracef(capture);
    hash_enableMasterList(1);
    // One bucket makes every later key clash. An insert counts the nodes already in the chain, so
    // x, y and z add 0 + 1 + 2 = 3 clashes.
    HashTable* a = hash_new_func(1, hash_string, hash_strcmp, "a.c", 4);
    const char* k1 = "x";
    const char* k2 = "y";
    const char* k3 = "z";
    hash_insert_func(a, k1, P(1), "use.c", 10);
    hash_insert_func(a, k2, P(2), "use.c", 11);
    hash_insert_func(a, k3, P(3), "use.c", 12);
    // The dump still shows 3/1 for usage after this, since it reports the highest number of
    // entries reached and not the present one.
    hash_remove(a, k2);
    // Modulo 8, keys 1 and 9 share a bucket and 2 has its own: two buckets used, three entries,
    // one clash.
    HashTable* b = hash_new_func(8, nullptr, nullptr, "b.c", 9);
    hash_insert_func(b, P(1), P(1), "use.c", 20);
    hash_insert_func(b, P(2), P(1), "use.c", 21);
    hash_insert_func(b, P(9), P(1), "use.c", 22);  // one clash with 1
    // Only the hash is defaulted, so the two default-function columns differ (n for compare, Y for
    // hash). The table is destroyed at once, yet its record must still be listed as not alive.
    HashTable* c = hash_new_func(2, nullptr, hash_strcmp, "c.c", 1);
    hash_destroy(c);
    // Switching the list off affects tables made afterwards; a and b keep their records and are
    // still dumped.
    hash_enableMasterList(0);
    HashTable* untracked = hash_new_func(2, nullptr, nullptr, "u.c", 1);
    hash_insert(untracked, P(1), P(1));

    // Only inserts that clash are traced. The line starts with the place of the insert, then names
    // the place where the table was made, then entries over buckets with the new entry counted.
    std::vector<std::string> want = {
        fmt("use.c:11: HASH @ a.c:4 (2/1) clashed 1 times inserting (%p,%p)", (const void*)k2, P(2)),
        fmt("use.c:12: HASH @ a.c:4 (3/1) clashed 2 times inserting (%p,%p)", (const void*)k3, P(3)),
        fmt("use.c:22: HASH @ b.c:9 (3/8) clashed 1 times inserting (%p,%p)", P(9), P(1)),
    };
    bool ok = g_trace == want;

    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    hash_dumpMasterListTo(out);
    // The stream must be closed before text and size are read, as open_memstream settles them only
    // on flush or close. The buffer is then the caller's to free.
    std::fclose(out);
    std::string wantDump =
        "# Hash Table Master List:\n"
        "# ptr    file:line    max_util/capacity    max_usage/capacity    clashes    voidcmp    voidhash    alive\n" +
        fmt("# %p    a.c:4    1/1    3/1    3    n    n    Y\n", (void*)a) +
        fmt("# %p    b.c:9    2/8    3/8    1    Y    Y    Y\n", (void*)b) +
        fmt("# %p    c.c:1    0/2    0/2    0    n    Y    n\n", (void*)c);
    ok = ok && std::string(text, size) == wantDump;
    // Removing y left x and z in the single bucket, so it still counts as used.
    ok = ok && a->debug->used_buckets == 1 && !untracked->debug;
    if (!ok) {
        for (auto& l : g_trace) std::fprintf(stderr, "%s\n", l.c_str());
        std::fprintf(stderr, "%s", text);
    }
    std::free(text);
    for (HashTable* t : {a, b, untracked}) hash_destroy(t);
    std::exit(ok ? 0 : 1);
}

TEST(HashMasterList, StatisticsAndClashLines) {
    EXPECT_EXIT(StatisticsAndClashLinesChild(), ::testing::ExitedWithCode(0), "");
}

static void CloneCopiesTheRecordChild() {
    hash_enableMasterList(1);
    HashTable* a = hash_new_func(4, nullptr, nullptr, "a.c", 1);
    hash_insert(a, P(1), P(1));
    HashTable* c = hash_clone_func(a, "clone.c", 2);
    bool ok = c->debug && c->debug != a->debug && c->debug->table == c &&
              c->debug->file == std::string("clone.c") && c->debug->line == 2 && c->debug->max_entries == 1;
    hash_destroy(a);
    // The record is fetched first because the table is gone after the destroy, while the master
    // list keeps the record readable.
    HashDebugRecord* r = c->debug;
    hash_destroy(c);
    ok = ok && !(r->flags & HASH_ALIVE) && r->used_buckets == 0;
    std::exit(ok ? 0 : 1);
}

TEST(HashMasterList, CloneCopiesTheRecord) {
    EXPECT_EXIT(CloneCopiesTheRecordChild(), ::testing::ExitedWithCode(0), "");
}
