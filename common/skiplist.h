// Skip list: the ordered map of the system. Entries stand in the order of the
// key's hash, then of the caller's compare function, so a walk visits keys in
// an order that does not depend on the order of insertion.
#pragma once
#include <cstdint>
#include <source_location>
#include "vector.h"

typedef uint32_t (*skiplist_hash_fn)(const void* key);
// 0 when the keys match; positive when key comes after the stored key.
typedef int (*skiplist_compare_fn)(const void* key, const void* stored);
// Text of a key for the debug prints (an interned string).
typedef const char* (*skiplist_keytext_fn)(const void* key);
typedef int (*skiplist_visit_fn)(void* context, const void* key, void* value);

enum : uint32_t { SKIPLIST_MAX_LEVELS = 16 };

struct SkipListNode {
    void* value;
    const void* key;
    uint32_t hash;
    uint32_t levels;  // 1 to 16
    uint32_t serial;
    SkipListNode* forward[1];  // one link per level (allocated to size)
};

struct SkipList;
struct SkipListDebugRecord {
    SkipList* list;
    uint32_t flags;  // SKIPLIST_ALIVE, SKIPLIST_DEFAULT_COMPARE, SKIPLIST_DEFAULT_HASH
    const char* file;
    uint32_t line;
    uint32_t max_usage;
    uint32_t clashes;
    uint32_t inserts;
    uint32_t max_chain;
    skiplist_keytext_fn key_text;
};
enum : uint32_t { SKIPLIST_ALIVE = 1u, SKIPLIST_DEFAULT_COMPARE = 2u, SKIPLIST_DEFAULT_HASH = 4u };

struct SkipList {
    SkipListNode* header;  // room for 16 links; its level count is the list's
    SkipListNode* update[SKIPLIST_MAX_LEVELS];
    uint32_t count;
    skiplist_hash_fn hash;
    skiplist_compare_fn compare;
    SkipListDebugRecord* debug;
};

// Null functions mean the defaults: the key's low 32 bits as hash, and the
// keys compared as unsigned pointer-sized numbers.
SkipList* skiplist_new_func(skiplist_hash_fn hash, skiplist_compare_fn compare, skiplist_keytext_fn key_text,
                            const char* file, int line);
inline SkipList* skiplist_new(skiplist_hash_fn hash, skiplist_compare_fn compare,
                              skiplist_keytext_fn key_text = nullptr,
                              std::source_location at = std::source_location::current()) {
    return skiplist_new_func(hash, compare, key_text, at.file_name(), static_cast<int>(at.line()));
}
void skiplist_destroy(SkipList* list);
void skiplist_removeAll(SkipList* list);
SkipList* skiplist_clone(const SkipList* list);
Vector* skiplist_values(const SkipList* list);
Vector* skiplist_keys(const SkipList* list);

// 1 when inserted; 0 when the key is present (an insertion never overwrites).
int skiplist_insert_func(SkipList* list, const void* key, const void* value, const char* file, int line);
inline int skiplist_insert(SkipList* list, const void* key, const void* value,
                           std::source_location at = std::source_location::current()) {
    return skiplist_insert_func(list, key, value, at.file_name(), static_cast<int>(at.line()));
}
void* skiplist_remove(SkipList* list, const void* key);  // the value, or 0
void* skiplist_lookup(SkipList* list, const void* key);
int skiplist_haskey(SkipList* list, const void* key);
// The key's value, else the value of the last entry before it; 0 when none.
void* skiplist_lookupFloor(SkipList* list, const void* key);
// The value of the first entry after the key, present or not; 0 when none.
void* skiplist_lookupNext(SkipList* list, const void* key);
void* skiplist_first(const SkipList* list);
uint32_t skiplist_count(const SkipList* list);
int skiplist_forEach(const SkipList* list, void* context, skiplist_visit_fn fn);

uint32_t skiplist_stringHash(const void* text);
const char* skiplist_ptrToString(const void* key);

void skiplist_enableMasterList(int on);
// Turns the statistics off and restarts the node numbers and the level
// generator (tests). The master list stays: its records belong to the
// lists still alive.
void skiplist_reset();
void skiplist_dumpMasterList();
void print_node(const SkipListNode* node, skiplist_keytext_fn key_text);
void skiplist_print(const SkipList* list);
