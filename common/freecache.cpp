// Free cache: objects kept on an intrusive list through their first word.
#include "freecache.h"

#include "alloc.h"
#include "contract.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Recycles blocks of one size through a bounded last-in, first-out list whose links sit in the
// first word of each kept block, so keeping one costs no extra memory. An added block becomes the
// head; a get pops and zeroes the head, or allocates when the list is empty. Kept blocks are
// released with std::free and cleared for obj_size bytes, so an added object must be a
// malloc-family block of at least that size.
FreeCache* freecache_new(uint64_t obj_size, uint32_t max_objs) {
    QV_REQUIRE(obj_size != 0);
    QV_REQUIRE(max_objs != 0);
    QV_REQUIRE(obj_size >= sizeof(void*));
    FreeCache* c = static_cast<FreeCache*>(checked_calloc(sizeof(FreeCache)));
    c->obj_size = obj_size;
    c->max_free = max_objs;
    return c;
}

void freecache_clear(FreeCache* cache) {
    if (!cache) return;
    void* p = cache->free_list;
    while (p) {
        // The link lies inside the block, so it must be read before the block is freed.
        void* next = *static_cast<void**>(p);
        std::free(p);
        p = next;
    }
    cache->free_list = nullptr;
    cache->num_free = 0;
}

int freecache_destroy(FreeCache* cache) {
    if (!cache) return 0;
    freecache_clear(cache);
    std::free(cache);
    return 0;
}

uint32_t freecache_add(FreeCache* cache, void* object) {
    QV_REQUIRE(cache != nullptr);
    if (!object) return 0;
    // With max_free 2 and two blocks kept, a third is freed and 0 returned.
    if (cache->num_free >= cache->max_free) {
        std::free(object);
        return 0;
    }
    *static_cast<void**>(object) = cache->free_list;
    cache->free_list = object;
    return ++cache->num_free;
}

void* freecache_get(FreeCache* cache) {
    if (!cache) return nullptr;
    void* p = cache->free_list;
    if (!p) return checked_calloc(cache->obj_size);
    cache->free_list = *static_cast<void**>(p);
    --cache->num_free;
    // Wipes the list link along with the last user's data.
    std::memset(p, 0, cache->obj_size);
    return p;
}

int freecache_isFull(const FreeCache* cache) { return !cache || cache->num_free == cache->max_free; }
int freecache_isEmpty(const FreeCache* cache) { return !cache || cache->num_free == 0; }
uint32_t freecache_numFree(const FreeCache* cache) { return cache ? cache->num_free : 0; }
uint32_t freecache_maxFree(const FreeCache* cache) { return cache ? cache->max_free : 0; }

void freecache_print(const FreeCache* cache) {
    std::fprintf(stderr, "Freecache: %p\n", static_cast<const void*>(cache));
    if (!cache) return;
    std::fprintf(stderr, "\tobj_size: %ju\n", static_cast<uintmax_t>(cache->obj_size));
    std::fprintf(stderr, "\tnum_free: %u\n", cache->num_free);
    std::fprintf(stderr, "\tmax_free: %u\n", cache->max_free);
    std::fprintf(stderr, "\tfree_list:\n");
    for (void* p = cache->free_list; p; p = *static_cast<void**>(p)) std::fprintf(stderr, "\t\t[%p]\n", p);
}
