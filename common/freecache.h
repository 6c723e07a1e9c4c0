// Free cache: a pool of freed objects of one size, handed out again last in,
// first out and always zero-filled, so that the hottest small records (vector
// iterators, bit sets) skip the allocator.
#pragma once

#include <cstdint>

struct FreeCache {
    uint64_t obj_size;  // bytes per object, at least a pointer
    uint32_t num_free;  // objects kept now
    uint32_t max_free;  // most objects kept
    void* free_list;    // kept objects, linked through their first word
};

FreeCache* freecache_new(uint64_t obj_size, uint32_t max_objs);
int freecache_destroy(FreeCache* cache);
// Frees every kept object; the cache stays in use.
void freecache_clear(FreeCache* cache);
// Keeps the object (new num_free) while there is room, else frees it (0).
uint32_t freecache_add(FreeCache* cache, void* object);
// A zero-filled object: the latest kept one, else a new block; null for null.
void* freecache_get(FreeCache* cache);
int freecache_isFull(const FreeCache* cache);
int freecache_isEmpty(const FreeCache* cache);
uint32_t freecache_numFree(const FreeCache* cache);
uint32_t freecache_maxFree(const FreeCache* cache);
// Debug print to standard error.
void freecache_print(const FreeCache* cache);
