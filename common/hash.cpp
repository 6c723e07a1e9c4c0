// Hash table: fixed bucket array of chains, nodes of all tables recycled
// through one module-wide free list, and the master list of statistics.
#include "hash.h"

#include "alloc.h"
#include "contract.h"
#include "osdep_sort.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// The module's state: the node pool shared by every table and the
// statistics of the trace facility's adt setting.
struct HashState {
    // A pooled node belongs to no table, so one freed by a table can serve another. The list has
    // no upper limit and shrinks when nodes are taken or hash_reset runs.
    HashNode* freeNodes = nullptr;   // freed nodes kept for reuse, linked through next
    // Read when a table is made; switching it off later leaves existing records in use.
    bool masterOn = false;           // new tables get a statistics record
    // Clones of recorded tables are added as well, whatever masterOn says by then.
    Vector* master = nullptr;        // HashDebugRecord*, one per table made while on
    adt_tracef_fn tracef = nullptr;  // trace-line writer of the statistics (null: standard error)
};
HashState st;

HashNode* node_get() {
    if (HashNode* n = st.freeNodes) {
        st.freeNodes = n->next;
        // Callers hang the node at the end of a chain without setting next, so a stale link here
        // would pull pooled nodes into a table.
        n->next = nullptr;
        return n;
    }
    return static_cast<HashNode*>(checked_calloc(sizeof(HashNode)));
}

// Drops the key and value pointers without freeing what they point to; a table owns its nodes, not
// its keys or values.
void node_put(HashNode* n) {
    n->key = nullptr;
    n->value = nullptr;
    n->next = st.freeNodes;
    st.freeNodes = n;
}

// Null for a table without statistics, so callers test the result before counting.
HashDebugRecord* live_record(const HashTable* t) {
    HashDebugRecord* r = t->debug;
    if (r) QV_REQUIRE(r->flags & HASH_ALIVE);
    return r;
}

void record_append(HashDebugRecord* r) {
    if (!st.master) st.master = vec_new_func(__FILE__, __LINE__);
    vec_add(st.master, r);
}

// Leaves the bucket array allocated and all null, ready for new entries. The statistics are not
// touched here; callers reset used_buckets themselves.
void free_chains(HashTable* t) {
    for (uint32_t b = 0; b < t->bucket_count; ++b) {
        HashNode* n = t->buckets[b];
        while (n) {
            HashNode* next = n->next;
            node_put(n);
            n = next;
        }
        t->buckets[b] = nullptr;
    }
    t->entry_count = 0;
}

// Appends src's entries to the empty table t, chain by chain in order.
void copy_entries(HashTable* t, const HashTable* src) {
    // Nodes go to the same bucket index without rehashing, so t must have at least src's bucket
    // count, and the same count for lookups to find them.
    for (uint32_t b = 0; b < src->bucket_count; ++b) {
        HashNode** tail = &t->buckets[b];
        for (const HashNode* s = src->buckets[b]; s; s = s->next) {
            HashNode* n = node_get();
            n->key = s->key;
            n->value = s->value;
            *tail = n;
            // Following the last link keeps the chain order without walking the chain for each
            // entry.
            tail = &n->next;
        }
    }
    t->entry_count = src->entry_count;
}

// The text is passed as an argument to "%s", so a percent sign in it is not read as a format.
void emit_trace(adt_tracef_fn fn, const char* file, int line, const char* text) {
    if (fn)
        fn(file, line, "%s", text);
    else
        std::fprintf(stderr, "%s\n", text);
}

}  // namespace

// The bucket count stays as given here however many entries arrive, so chains grow instead. Null
// functions select the identity hash and pointer comparison, which treat keys as plain addresses.
HashTable* hash_new_func(uint32_t buckets, hash_fn hash, hash_compare_fn compare, const char* file, int line) {
    QV_REQUIRE(buckets != 0);
    auto* t = static_cast<HashTable*>(checked_calloc(sizeof(HashTable)));
    t->bucket_count = buckets;
    t->hash = hash ? hash : hash_identityHash;
    t->compare = compare ? compare : hash_ptrCompare;
    t->buckets = static_cast<HashNode**>(checked_callocN(buckets, sizeof(HashNode*)));
    if (st.masterOn) {
        auto* r = static_cast<HashDebugRecord*>(checked_calloc(sizeof(HashDebugRecord)));
        r->table = t;
        r->flags =
            HASH_ALIVE | (compare ? 0u : uint32_t(HASH_DEFAULT_COMPARE)) | (hash ? 0u : uint32_t(HASH_DEFAULT_HASH));
        // The pointer is kept, not copied, so the text must outlive the record, as a __FILE__
        // literal does.
        r->file = file ? file : "";
        r->line = static_cast<uint32_t>(line);
        r->capacity = buckets;
        t->debug = r;
        record_append(r);
    }
    return t;
}

void hash_destroy(HashTable* t) {
    if (!t) return;
    HashDebugRecord* r = live_record(t);
    free_chains(t);
    std::free(t->buckets);
    if (r) {
        // The record stays on the master list after its table is gone, so a later dump still shows
        // its peaks and clashes. From here on its table pointer serves as an address to print and
        // must not be followed.
        r->flags &= ~HASH_ALIVE;
        r->used_buckets = 0;
    }
    std::free(t);
}

// Keeps the buckets and functions for reuse. In the record, the clash total and the peaks survive;
// the current bucket use returns to 0.
void hash_removeAll(HashTable* t) {
    QV_REQUIRE(t != nullptr);
    free_chains(t);
    if (HashDebugRecord* r = live_record(t)) r->used_buckets = 0;
}

// The clone gets its own nodes and buckets but shares the key and value pointers with the source.
HashTable* hash_clone_func(const HashTable* t, const char* file, int line) {
    QV_REQUIRE(t != nullptr);
    auto* c = static_cast<HashTable*>(checked_calloc(sizeof(HashTable)));
    c->bucket_count = t->bucket_count;
    c->hash = t->hash;
    c->compare = t->compare;
    c->buckets = static_cast<HashNode**>(checked_callocN(t->bucket_count, sizeof(HashNode*)));
    copy_entries(c, t);
    if (t->debug) {
        auto* r = static_cast<HashDebugRecord*>(checked_calloc(sizeof(HashDebugRecord)));
        *r = *t->debug;
        // The copied record carries over the source's counts and flags; the table and the place of
        // creation are replaced.
        r->table = c;
        r->file = file ? file : "";
        r->line = static_cast<uint32_t>(line);
        c->debug = r;
        record_append(r);
    }
    return c;
}

// Callers must go on with the returned pointer: a null src destroys dest and yields null, and a
// null dest yields a new clone.
HashTable* hash_copy_func(HashTable* dest, const HashTable* src, const char* file, int line) {
    if (!src) {
        hash_destroy(dest);
        return nullptr;
    }
    if (!dest) return hash_clone_func(src, file, line);
    // Has to come before hash_removeAll, which would empty the source as well.
    if (dest == src) return dest;
    hash_removeAll(dest);
    if (dest->bucket_count != src->bucket_count) {
        // The nodes are already back in the pool, so dropping the old array loses none.
        std::free(dest->buckets);
        dest->bucket_count = src->bucket_count;
        dest->buckets = static_cast<HashNode**>(checked_callocN(src->bucket_count, sizeof(HashNode*)));
    }
    copy_entries(dest, src);
    return dest;
}

// Returns 1 when the entry was added and 0 when an equal key exists, whose value then stays as it
// was. The key and value pointers are stored as given, so the key must stay valid and unchanged
// while it is in the table.
int hash_insert_func(HashTable* t, const void* key, const void* value, const char* file, int line) {
    QV_REQUIRE(t != nullptr);
    uint32_t b = t->hash(key) % t->bucket_count;
    // link ends on the null pointer that closes the chain, be it the bucket itself or the last
    // node's next, so an empty bucket needs no special case.
    HashNode** link = &t->buckets[b];
    int clashes = 0;
    for (; *link; link = &(*link)->next, ++clashes)
        if (t->compare(key, (*link)->key) == 0) return 0;
    HashNode* n = node_get();
    n->key = key;
    n->value = const_cast<void*>(value);
    *link = n;
    // Raised before the trace line is built, so the count printed there includes the new entry.
    ++t->entry_count;
    if (HashDebugRecord* r = live_record(t)) {
        // No clash means the bucket was empty, so one more bucket is in use. Three keys landing in
        // one bucket add 0, 1 and 2 clashes, giving a total of 3 with used_buckets raised once.
        if (clashes > 0) {
            char buf[4096];
            std::snprintf(buf, sizeof buf, "HASH @ %s:%d (%u/%u) clashed %d times inserting (%p,%p)", r->file,
                          static_cast<int>(r->line), t->entry_count, t->bucket_count, clashes, key, value);
            emit_trace(st.tracef, file, line, buf);
            r->clashes += static_cast<uint32_t>(clashes);
        } else if (++r->used_buckets > r->max_used_buckets) {
            r->max_used_buckets = r->used_buckets;
        }
        if (r->max_entries < t->entry_count) r->max_entries = t->entry_count;
    }
    return 1;
}

// A replaced entry is removed and inserted anew, so the stored key pointer changes too and the
// entry moves to the end of its chain.
int hash_replace(HashTable* t, const void* key, const void* value) {
    QV_REQUIRE(t != nullptr);
    if (hash_lookup(t, key)) hash_remove(t, key);
    return hash_insert_func(t, key, value, __FILE__, __LINE__);
}

// Null can mean an absent key or a stored null value; hash_haskey tells the two apart.
void* hash_lookup(const HashTable* t, const void* key) {
    QV_REQUIRE(t != nullptr);
    for (const HashNode* n = t->buckets[t->hash(key) % t->bucket_count]; n; n = n->next)
        if (t->compare(key, n->key) == 0) return n->value;
    return nullptr;
}

int hash_haskey(const HashTable* t, const void* key) {
    QV_REQUIRE(t != nullptr);
    for (const HashNode* n = t->buckets[t->hash(key) % t->bucket_count]; n; n = n->next)
        if (t->compare(key, n->key) == 0) return 1;
    return 0;
}

void* hash_remove(HashTable* t, const void* key) {
    QV_REQUIRE(t != nullptr);
    uint32_t b = t->hash(key) % t->bucket_count;
    for (HashNode** link = &t->buckets[b]; *link; link = &(*link)->next) {
        HashNode* n = *link;
        if (t->compare(key, n->key) != 0) continue;
        HashDebugRecord* r = live_record(t);
        // Taken before node_put, which clears the node.
        void* value = n->value;
        *link = n->next;
        node_put(n);
        --t->entry_count;
        // The bucket counts as unused again once its last entry is gone; max_used_buckets keeps
        // the peak.
        if (r && !t->buckets[b] && r->used_buckets) --r->used_buckets;
        return value;
    }
    return nullptr;
}

uint32_t hash_count(const HashTable* t) {
    QV_REQUIRE(t != nullptr);
    return t->entry_count;
}

// Visits buckets in index order and stops at the first nonzero visitor result, which it returns.
// The visitor may remove the entry it was given, but not the one after it, since that node is
// already saved as the next stop.
int hash_forEach(const HashTable* t, void* context, hash_visit_fn fn) {
    QV_REQUIRE(t != nullptr);
    for (uint32_t b = 0; b < t->bucket_count; ++b)
        for (const HashNode* n = t->buckets[b]; n;) {
            const HashNode* next = n->next;  // the visitor may remove this entry
            if (int r = fn(context, n->key, n->value)) return r;
            n = next;
        }
    return 0;
}

// Walks buckets and chains in the same order as hash_keys. The vector is new, but the values in it
// are still the table's own pointers.
Vector* hash_values(const HashTable* t) {
    QV_REQUIRE(t != nullptr);
    Vector* v = vec_new_func(__FILE__, __LINE__);
    for (uint32_t b = 0; b < t->bucket_count; ++b)
        for (const HashNode* n = t->buckets[b]; n; n = n->next) vec_add(v, n->value);
    return v;
}

Vector* hash_keys(const HashTable* t) {
    QV_REQUIRE(t != nullptr);
    Vector* v = vec_new_func(__FILE__, __LINE__);
    for (uint32_t b = 0; b < t->bucket_count; ++b)
        for (const HashNode* n = t->buckets[b]; n; n = n->next) vec_add(v, n->key);
    return v;
}

// ---- hash and compare functions ---------------------------------------------

uint32_t hash_string(const void* text) {
    // Each byte gives h * 33 + byte, wrapping at 32 bits: "a" yields 5381 * 33 + 97 = 177670.
    // Bytes are read as signed on every platform, so 0xFF adds -1 and yields 177572.
    uint32_t h = 5381;
    for (const signed char* p = static_cast<const signed char*>(text); *p; ++p)
        h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(*p));
    return h;
}

// Pairs with hash_strcasecmp: keys that compare equal must hash alike, and "A" and "a" both give
// 177670.
uint32_t hash_stringNoCase(const void* text) {
    uint32_t h = 5381;
    for (const signed char* p = static_cast<const signed char*>(text); *p; ++p)
        // Bytes above 0x7F count with their negative value, which tolower keeps.
        h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(*p < 0 ? *p : std::tolower(*p)));
    return h;
}

int hash_strcmp(const void* a, const void* b) {
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

int hash_strcasecmp(const void* a, const void* b) {
    return strcasecmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

// Keeps the low 32 bits of the address. Aligned pointers share their low bits, so the bucket count
// matters: addresses that are multiples of 16 all fall into bucket 0 of 16, while with 17 buckets
// 0x10 goes to 16 and 0x20 to 15.
uint32_t hash_identityHash(const void* key) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)); }

// Tells equal from different and gives no order, so it does not suit sorting.
int hash_ptrCompare(const void* a, const void* b) { return a == b ? 0 : 1; }

// ---- container statistics -----------------------------------------------------

void hash_enableMasterList(int on) { st.masterOn = on != 0; }
// Serves both the clash lines of hash_insert_func and hash_dumpMasterList; null sends them to
// standard error.
void hash_setTracef(adt_tracef_fn fn) { st.tracef = fn; }

// Frees the pooled nodes alone; those still held by tables stay valid and join the pool when
// released.
void hash_reset() {
    while (HashNode* n = st.freeNodes) {
        st.freeNodes = n->next;
        std::free(n);
    }
    st.masterOn = false;
    st.tracef = nullptr;
}

namespace {

// Puts the most clashes first. The arguments point at vector slots, hence the extra dereference,
// and the counts are compared rather than subtracted because an unsigned difference could wrap.
int compare_records(const void* a, const void* b) {
    auto* x = *static_cast<HashDebugRecord* const*>(a);
    auto* y = *static_cast<HashDebugRecord* const*>(b);
    if (x->clashes != y->clashes) return x->clashes > y->clashes ? -1 : 1;
    return 0;
}

// Emits nothing, not even the headings, when no record was ever made. The sort reorders the master
// list itself, so records no longer stand in order of creation afterwards.
template <typename Emit> void dump_master(Emit emit) {
    if (!st.master) return;
    vec_sort(st.master, compare_records);
    emit("# Hash Table Master List:");
    emit("# ptr    file:line    max_util/capacity    max_usage/capacity    clashes    voidcmp    voidhash    alive");
    char buf[4096];
    for (uint32_t i = 0; i < st.master->count; ++i) {
        auto* r = static_cast<HashDebugRecord*>(st.master->data[i]);
        // Both ratios divide by the bucket count, so the second can pass 1: a peak of 20 entries
        // in 8 buckets prints 20/8.
        std::snprintf(buf, sizeof buf, "# %p    %s:%d    %u/%u    %u/%u    %u    %c    %c    %c",
                      static_cast<void*>(r->table), r->file, static_cast<int>(r->line), r->max_used_buckets,
                      r->capacity, r->max_entries, r->capacity, r->clashes,
                      (r->flags & HASH_DEFAULT_COMPARE) ? 'Y' : 'n', (r->flags & HASH_DEFAULT_HASH) ? 'Y' : 'n',
                      (r->flags & HASH_ALIVE) ? 'Y' : 'n');
        emit(buf);
    }
}

}  // namespace

void hash_dumpMasterList() {
    dump_master([](const char* line) { emit_trace(st.tracef, __FILE__, __LINE__, line); });
}

// Writes straight to the given stream, bypassing the trace writer.
void hash_dumpMasterListTo(FILE* out) {
    dump_master([out](const char* line) { std::fprintf(out, "%s\n", line); });
}
