// Hash table: the chained map of symbol tables, option tables, file lists and
// the string cache. The bucket count is fixed at creation (no rehashing), and
// chains keep insertion order, so the hash function, the bucket count and the
// order of insertion decide the order in which programs print a table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <source_location>

#include "vector.h"

typedef uint32_t (*hash_fn)(const void* key);
// 0 when key matches the stored key.
typedef int (*hash_compare_fn)(const void* key, const void* stored);
// Visitor of hash_forEach: a non-zero result stops the walk.
typedef int (*hash_visit_fn)(void* context, const void* key, void* value);

struct HashNode {
    void* value;
    const void* key;
    HashNode* next;
};

struct HashTable;

struct HashDebugRecord {
    HashTable* table;
    uint32_t flags;  // HASH_ALIVE, HASH_DEFAULT_COMPARE, HASH_DEFAULT_HASH
    const char* file;
    uint32_t line;
    uint32_t capacity;          // the bucket count
    uint32_t max_entries;       // highest entry count seen
    uint32_t max_used_buckets;  // highest number of non-empty buckets seen
    uint32_t used_buckets;      // non-empty buckets now
    uint32_t clashes;           // total chain length met by insertions
};

enum : uint32_t { HASH_ALIVE = 1u, HASH_DEFAULT_COMPARE = 2u, HASH_DEFAULT_HASH = 4u };

struct HashTable {
    uint32_t bucket_count;  // never 0
    uint32_t entry_count;
    hash_fn hash;
    hash_compare_fn compare;
    HashNode** buckets;  // chain heads, each chain in insertion order
    HashDebugRecord* debug;
};

// ---- construction ---------------------------------------------------------
// Null functions mean hash_identityHash and hash_ptrCompare.
HashTable* hash_new_func(uint32_t buckets, hash_fn hash, hash_compare_fn compare, const char* file, int line);
void hash_destroy(HashTable* t);
void hash_removeAll(HashTable* t);
HashTable* hash_clone_func(const HashTable* t, const char* file, int line);
// Null source: destroys dest and gives null. Null dest: a clone. Else dest is
// emptied and refilled with src's entries (dest keeps its own functions).
HashTable* hash_copy_func(HashTable* dest, const HashTable* src, const char* file, int line);

inline HashTable* hash_new(uint32_t buckets, hash_fn hash, hash_compare_fn compare,
                           std::source_location at = std::source_location::current()) {
    return hash_new_func(buckets, hash, compare, at.file_name(), static_cast<int>(at.line()));
}
inline HashTable* hash_clone(const HashTable* t, std::source_location at = std::source_location::current()) {
    return hash_clone_func(t, at.file_name(), static_cast<int>(at.line()));
}
inline HashTable* hash_copy(HashTable* dest, const HashTable* src,
                            std::source_location at = std::source_location::current()) {
    return hash_copy_func(dest, src, at.file_name(), static_cast<int>(at.line()));
}

// ---- entries --------------------------------------------------------------
// Appends to the key's chain (1); a present key is left as it is (0).
int hash_insert_func(HashTable* t, const void* key, const void* value, const char* file, int line);
inline int hash_insert(HashTable* t, const void* key, const void* value,
                       std::source_location at = std::source_location::current()) {
    return hash_insert_func(t, key, value, at.file_name(), static_cast<int>(at.line()));
}
// Removes the key's entry when its value is non-null, then inserts: a key
// present with a null value keeps it, and the result is then 0.
int hash_replace(HashTable* t, const void* key, const void* value);
void* hash_lookup(const HashTable* t, const void* key);
int hash_haskey(const HashTable* t, const void* key);
void* hash_remove(HashTable* t, const void* key);
uint32_t hash_count(const HashTable* t);
// Bucket 0 first, each chain in order; stops at the first non-zero result.
int hash_forEach(const HashTable* t, void* context, hash_visit_fn fn);
Vector* hash_values(const HashTable* t);
Vector* hash_keys(const HashTable* t);

// ---- hash and compare functions -------------------------------------------
uint32_t hash_string(const void* text);        // djb2 over signed bytes
uint32_t hash_stringNoCase(const void* text);  // the same over tolower of each byte
int hash_strcmp(const void* a, const void* b);
int hash_strcasecmp(const void* a, const void* b);
uint32_t hash_identityHash(const void* key);  // low 32 bits of the key
int hash_ptrCompare(const void* a, const void* b);

// ---- container statistics -------------------------------------------------
// Trace-line writer of clash lines and dumps; set by the trace facility.
void hash_setTracef(adt_tracef_fn fn);
void hash_enableMasterList(int on);
// Frees the nodes kept for reuse, turns the statistics off and forgets the
// trace-line writer (tests). The master list stays: its records belong to
// the tables still alive.
void hash_reset();
void hash_dumpMasterList();
void hash_dumpMasterListTo(FILE* out);
