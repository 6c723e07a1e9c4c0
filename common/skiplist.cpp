// Skip list: ordered insertion and lookup in logarithmic expected time, with
// the container statistics of the trace facility's adt setting.
#include "skiplist.h"

#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "contract.h"
#include "osdep_sort.h"
#include "qvdebug.h"
#include "strcache.h"

namespace {

// The module's state: node numbers, the level generator and the
// statistics of the trace facility's adt setting.
struct SkipListState {
    bool masterOn = false;     // new lists get a statistics record
    Vector* master = nullptr;  // SkipListDebugRecord*, one per list made while on
    uint32_t serial = 0;       // number of the next node made (shown by the node dump)
    bool seeded = false;       // the level generator has been seeded (once, with 0)
};
SkipListState st;

// On a 64-bit host keys that differ only above bit 31 share a hash: 0x100000010 and 0x10 both give
// 0x10. The compare function then keeps them apart.
uint32_t default_hash(const void* key) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)); }

// Compares instead of subtracting, because a pointer-sized difference need not fit in an int.
int default_compare(const void* a, const void* b) {
    uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// The struct already holds one link, so only levels - 1 more are added: with 8-byte pointers, 3
// levels take 16 extra bytes. levels must be at least 1, as 0 would wrap the unsigned subtraction.
// The list code relies on the block coming back zeroed, so that unset links read as null.
SkipListNode* node_new(uint32_t levels) {
    size_t size = sizeof(SkipListNode) + (levels - 1) * sizeof(SkipListNode*);
    auto* n = static_cast<SkipListNode*>(checked_calloc(size));
    n->levels = levels;
    n->serial = st.serial++;
    return n;
}

// Reads the record without a test, so the caller must first know that l->debug is set.
bool is_alive(const SkipList* l) { return l->debug->flags & SKIPLIST_ALIVE; }

// Whether the node is ordered before a key of the given hash.
bool before(const SkipList* l, const SkipListNode* n, const void* key, uint32_t h) {
    // compare runs only when the hashes are equal, and the searched key is its first argument.
    // Keys that compare equal must therefore also hash equal, or they would be stored as two
    // entries.
    return n->hash < h || (n->hash == h && l->compare(key, n->key) > 0);
}

// Accepts a null node, so callers can pass the end of a level without testing for it.
bool matches(const SkipList* l, const SkipListNode* n, const void* key, uint32_t h) {
    return n && n->hash == h && l->compare(key, n->key) == 0;
}

// Fills the update vector; the result is the candidate node after level 0.
SkipListNode* search(SkipList* l, const void* key, uint32_t h) {
    SkipListNode* x = l->header;
    for (int lvl = static_cast<int>(l->header->levels) - 1; lvl >= 0; --lvl) {
        while (x->forward[lvl] && before(l, x->forward[lvl], key, h)) x = x->forward[lvl];
        // The last node before the key on this level, or the header. Slots at or above the list's
        // level count are not written and may hold stale pointers.
        l->update[lvl] = x;
    }
    // The first node not ordered before the key: its match, else its successor, else null at the
    // end.
    return x->forward[0];
}

// Lookup search: stops at once on a node that holds the key, at any level.
SkipListNode* find(const SkipList* l, const void* key) {
    // Unlike search, this leaves l->update alone and so works on a const list.
    uint32_t h = l->hash(key);
    const SkipListNode* x = l->header;
    for (int lvl = static_cast<int>(l->header->levels) - 1; lvl >= 0; --lvl) {
        while (SkipListNode* next = x->forward[lvl]) {
            if (matches(l, next, key, h)) return next;
            if (!before(l, next, key, h)) break;
            x = next;
        }
    }
    return nullptr;
}

void trace_line(const char* file, int line, const char* text) { tracef(file, line, "%s", text); }

// Checks the hashes on each level, not the compare order among equal hashes. It runs after each
// insertion into a list with a record, which makes those insertions linear in the list's size. It
// needs l->debug for the key text.
void check_order(const SkipList* l, const char* file, int line) {
    for (uint32_t lvl = 0; lvl < l->header->levels; ++lvl) {
        for (const SkipListNode* n = l->header->forward[lvl]; n && n->forward[lvl]; n = n->forward[lvl]) {
            if (n->hash > n->forward[lvl]->hash) {
                tracef(file, line, "SKIPLIST Node out-of-order: @ %s:%d", file, line);
                print_node(n, l->debug->key_text);
                trace_line(file, line, "List AFTER:");
                skiplist_print(l);
                QV_REQUIRE(!"skip list out of order");
            }
        }
    }
}

// The sort passes pointers to the vector's slots, hence the double indirection. Larger counts come
// first: clashes, then inserts, then peak size.
int compare_records(const void* a, const void* b) {
    auto* x = *static_cast<SkipListDebugRecord* const*>(a);
    auto* y = *static_cast<SkipListDebugRecord* const*>(b);
    if (x->clashes != y->clashes) return x->clashes > y->clashes ? -1 : 1;
    if (x->inserts != y->inserts) return x->inserts > y->inserts ? -1 : 1;
    if (x->max_usage != y->max_usage) return x->max_usage > y->max_usage ? -1 : 1;
    return 0;
}

}  // namespace

SkipList* skiplist_new_func(skiplist_hash_fn hash, skiplist_compare_fn compare, skiplist_keytext_fn key_text,
                            const char* file, int line) {
    auto* l = static_cast<SkipList*>(checked_calloc(sizeof(SkipList)));
    // The header is allocated with all 16 links so that it never has to move when the list grows
    // taller; the level count is then cut to the one level in use. It also takes a serial number,
    // so in a fresh run the first list's header is 0.
    l->header = node_new(SKIPLIST_MAX_LEVELS);
    l->header->levels = 1;
    l->hash = hash ? hash : default_hash;
    l->compare = compare ? compare : default_compare;
    if (st.masterOn) {
        auto* r = static_cast<SkipListDebugRecord*>(checked_calloc(sizeof(SkipListDebugRecord)));
        r->list = l;
        r->flags = SKIPLIST_ALIVE | (compare ? 0u : uint32_t{SKIPLIST_DEFAULT_COMPARE}) |
                   (hash ? 0u : uint32_t{SKIPLIST_DEFAULT_HASH});
        // The pointer is kept, not the text, so the file name must outlive the record, which
        // itself outlives the list.
        r->file = file;
        r->line = static_cast<uint32_t>(line);
        r->key_text = key_text ? key_text : skiplist_ptrToString;
        if (!st.master) st.master = vec_new();
        vec_add(st.master, r);
        l->debug = r;
    }
    return l;
}

// Level 0 links every node, so walking it frees them all. The next link is read before the node is
// freed. Keys and values are left to the caller.
static void free_nodes(SkipList* l) {
    SkipListNode* n = l->header->forward[0];
    while (n) {
        SkipListNode* next = n->forward[0];
        free(n);
        n = next;
    }
    for (uint32_t i = 0; i < SKIPLIST_MAX_LEVELS; ++i) l->header->forward[i] = nullptr;
}

void skiplist_destroy(SkipList* l) {
    if (!l) return;
    free_nodes(l);
    free(l->header);
    // The record stays in the master list for later dumps, so it is marked dead instead of freed.
    // This must come before free(l), which takes the debug pointer with it.
    if (l->debug) l->debug->flags &= ~SKIPLIST_ALIVE;
    free(l);
}

void skiplist_removeAll(SkipList* l) {
    QV_REQUIRE(l);
    if (l->count == 0) return;
    free_nodes(l);
    l->count = 0;
    l->header->levels = 1;
}

SkipList* skiplist_clone(const SkipList* l) {
    QV_REQUIRE(l);
    // Defaults are passed on as null so that the copy's record is flagged with the default
    // functions too. Keys and values are shared with the source, while node levels are drawn anew.
    SkipList* c = skiplist_new_func(l->hash == default_hash ? nullptr : l->hash,
                                    l->compare == default_compare ? nullptr : l->compare, nullptr, __FILE__, __LINE__);
    for (const SkipListNode* n = l->header->forward[0]; n; n = n->forward[0])
        skiplist_insert_func(c, n->key, n->value, __FILE__, __LINE__);
    return c;
}

Vector* skiplist_values(const SkipList* l) {
    QV_REQUIRE(l);
    Vector* v = vec_new();
    for (const SkipListNode* n = l->header->forward[0]; n; n = n->forward[0]) vec_add(v, n->value);
    return v;
}

// Same order as skiplist_values, so equal indexes belong together if the list is unchanged between
// the calls.
Vector* skiplist_keys(const SkipList* l) {
    QV_REQUIRE(l);
    Vector* v = vec_new();
    for (const SkipListNode* n = l->header->forward[0]; n; n = n->forward[0]) vec_add(v, n->key);
    return v;
}

int skiplist_insert_func(SkipList* l, const void* key, const void* value, const char* file, int line) {
    QV_REQUIRE(l);
    QV_REQUIRE(l->debug == nullptr || is_alive(l));
    // Cleared so that the check before splicing catches a level the search failed to fill.
    for (uint32_t i = 0; i < l->header->levels; ++i) l->update[i] = nullptr;
    uint32_t h = l->hash(key);
    // The search, counting at level 0 the nodes of the same hash it passes.
    SkipListNode* x = l->header;
    uint32_t chain = 0;
    for (int lvl = static_cast<int>(l->header->levels) - 1; lvl >= 0; --lvl) {
        while (x->forward[lvl] && before(l, x->forward[lvl], key, h)) {
            x = x->forward[lvl];
            if (lvl == 0 && x->hash == h) ++chain;
        }
        l->update[lvl] = x;
    }
    SkipListNode* cand = x->forward[0];
    bool present = matches(l, cand, key, h);
    if (l->debug) {
        // A present key is counted here through cand itself, so only a new key adds one more
        // below.
        for (const SkipListNode* n = cand; n && n->hash == h; n = n->forward[0]) ++chain;
        if (!present) ++chain;
        if (chain > l->debug->max_chain) l->debug->max_chain = chain;
    }
    // A refused insertion may have raised max_chain, but it draws no random number and does not
    // count in inserts.
    if (present) return 0;

    // A fixed seed makes node heights repeatable from run to run. rand is shared by the whole
    // process, so other callers can change the heights, but not the order of entries.
    if (!st.seeded) {
        srand(0);
        (void)rand();
        st.seeded = true;
    }
    // Each further level has a chance of one in four: 2 levels or more for 1/4 of nodes, 3 or more
    // for 1/16. A node may top the list by one level at most, so a list of 3 levels gets no node
    // above 4.
    uint32_t levels = 1;
    while ((rand() & 3) == 0 && levels < SKIPLIST_MAX_LEVELS && levels <= l->header->levels) ++levels;

    SkipListNode* n = node_new(levels);
    n->key = key;
    n->value = const_cast<void*>(value);
    // The hash is stored and not computed again, so a key must not change in a way that alters its
    // hash or order while it is in the list.
    n->hash = h;
    if (levels > l->header->levels) {
        // The search did not visit these new levels; the header is the predecessor there.
        for (uint32_t i = l->header->levels; i < levels; ++i) {
            l->header->forward[i] = nullptr;
            l->update[i] = l->header;
        }
        l->header->levels = levels;
    }
    for (int lvl = static_cast<int>(levels) - 1; lvl >= 0; --lvl) {
        QV_REQUIRE(l->update[lvl]);
        // The new node takes over the old link before the predecessor is redirected; the other
        // order would lose the rest of the level.
        n->forward[lvl] = l->update[lvl]->forward[lvl];
        l->update[lvl]->forward[lvl] = n;
    }
    if (l->debug) {
        SkipListNode* pred = l->update[0];
        // Equal hashes stand next to each other, so looking at both neighbours is enough. The
        // result is 0 or 1, and the trace shows the count from before this insertion.
        int clash = (pred != l->header && pred->hash == h) || (n->forward[0] && n->forward[0]->hash == h);
        if (clash) {
            l->debug->clashes += 1;
            tracef(file, line, "SKIPLIST @ %s:%d (#%u) clashed %d times inserting (%p,%p)", l->debug->file,
                   static_cast<int>(l->debug->line), l->count, clash, key, value);
        }
    }
    ++l->count;
    if (l->debug) {
        ++l->debug->inserts;
        if (l->debug->max_usage < l->count) l->debug->max_usage = l->count;
        check_order(l, file, line);
    }
    return 1;
}

void* skiplist_remove(SkipList* l, const void* key) {
    QV_REQUIRE(l);
    uint32_t h = l->hash(key);
    SkipListNode* cand = search(l, key, h);
    if (!matches(l, cand, key, h)) return nullptr;
    // A node is never taller than the list, so search has just filled each slot read here. The
    // list's level count is not lowered.
    for (uint32_t lvl = 0; lvl < cand->levels; ++lvl) {
        QV_REQUIRE(l->update[lvl]);
        if (l->update[lvl]->forward[lvl] == cand) l->update[lvl]->forward[lvl] = cand->forward[lvl];
    }
    void* value = cand->value;
    free(cand);
    --l->count;
    return value;
}

// A stored null value looks like a missing key; skiplist_haskey tells them apart.
void* skiplist_lookup(SkipList* l, const void* key) {
    QV_REQUIRE(l);
    SkipListNode* n = find(l, key);
    return n ? n->value : nullptr;
}

// A null list counts as empty here, whereas the other lookups require a list.
int skiplist_haskey(SkipList* l, const void* key) { return l && find(l, key) ? 1 : 0; }

void* skiplist_lookupFloor(SkipList* l, const void* key) {
    QV_REQUIRE(l);
    uint32_t h = l->hash(key);
    SkipListNode* cand = search(l, key, h);
    if (matches(l, cand, key, h)) return cand->value;
    // With default functions and keys 10, 20 and 30, key 25 leaves update[0] at 20, and key 5
    // leaves it at the header, which gives null.
    return l->update[0] == l->header ? nullptr : l->update[0]->value;
}

void* skiplist_lookupNext(SkipList* l, const void* key) {
    QV_REQUIRE(l);
    uint32_t h = l->hash(key);
    SkipListNode* cand = search(l, key, h);
    // With keys 10, 20 and 30, both 20 and 25 lead to the value of 30, and 30 leads to null.
    if (matches(l, cand, key, h)) cand = cand->forward[0];
    return cand ? cand->value : nullptr;
}

void* skiplist_first(const SkipList* l) {
    QV_REQUIRE(l);
    return l->header->forward[0] ? l->header->forward[0]->value : nullptr;
}

uint32_t skiplist_count(const SkipList* l) {
    QV_REQUIRE(l);
    return l->count;
}

// The next link is read after fn returns, so fn must not remove the entry it is visiting. Its
// result is ignored and does not stop the walk.
int skiplist_forEach(const SkipList* l, void* context, skiplist_visit_fn fn) {
    QV_REQUIRE(l);
    for (const SkipListNode* n = l->header->forward[0]; n; n = n->forward[0]) fn(context, n->key, n->value);
    return 0;
}

uint32_t skiplist_stringHash(const void* text) {
    uint32_t h = 0;
    const auto* s = static_cast<const signed char*>(text);
    for (;; ++s) {
        // The terminator is added too, as one last doubling: "ab" gives 97, then 292, then 584.
        // Bytes are read as signed on every host, so the order stays the same. A character 32 or
        // more places before the terminator is shifted out entirely.
        h = h * 2 + static_cast<uint32_t>(static_cast<int32_t>(*s));
        if (*s == 0) break;
    }
    return h;
}

const char* skiplist_ptrToString(const void* key) { return key ? cache_sprintf("%p", key) : cache_string("NULL"); }

void skiplist_enableMasterList(int on) { st.masterOn = on != 0; }

void skiplist_reset() {
    st.masterOn = false;
    st.serial = 0;
    // The next insertion seeds again and so repeats the same run of levels.
    st.seeded = false;
}

void skiplist_dumpMasterList() {
    trace_line(__FILE__, __LINE__, "# Skiplist Master List:");
    if (!st.master || vec_size(st.master) == 0) {
        trace_line(__FILE__, __LINE__, "# None.");
        return;
    }
    // Sorting a copy keeps the master list in order of creation.
    Vector* sorted = vec_copy(st.master);
    vec_sort(sorted, compare_records);
    trace_line(__FILE__, __LINE__,
               "# ptr    file:line    max_usage    clashes/inserts    max_chain    voidcmp    voidhash    alive");
    for (uint32_t i = 0; i < vec_size(sorted); ++i) {
        auto* r = static_cast<SkipListDebugRecord*>(vec_elementAt(sorted, i));
        // The list pointer is printed as an address only, since the list may already be destroyed.
        tracef(__FILE__, __LINE__, "# %p    %s:%d    %u    %u/%u    %u    %c    %c    %c", static_cast<void*>(r->list),
               r->file, static_cast<int>(r->line), r->max_usage, r->clashes, r->inserts, r->max_chain,
               (r->flags & SKIPLIST_DEFAULT_COMPARE) ? 'Y' : 'n', (r->flags & SKIPLIST_DEFAULT_HASH) ? 'Y' : 'n',
               (r->flags & SKIPLIST_ALIVE) ? 'Y' : 'n');
    }
    vec_destroy(sorted);
}

void print_node(const SkipListNode* n, skiplist_keytext_fn key_text) {
    QV_REQUIRE(key_text);
    // skiplist_print passes the header here as well, whose key is null, so a key_text function
    // must cope with null.
    tracef(__FILE__, __LINE__, "KEY: %s", key_text(n->key));
    tracef(__FILE__, __LINE__, "    number: %u", n->serial);
    tracef(__FILE__, __LINE__, "    hash:   %X", n->hash);
    tracef(__FILE__, __LINE__, "    order:  %u", n->levels);
    for (int lvl = static_cast<int>(n->levels) - 1; lvl >= 0; --lvl) {
        const SkipListNode* next = n->forward[lvl];
        tracef(__FILE__, __LINE__, "        %u) %s", static_cast<unsigned>(lvl), next ? key_text(next->key) : "Nil");
    }
}

void skiplist_print(const SkipList* l) {
    QV_REQUIRE(l);
    skiplist_keytext_fn text = l->debug ? l->debug->key_text : skiplist_ptrToString;
    tracef(__FILE__, __LINE__, "HEAD(%4d)", static_cast<int>(l->count));
    print_node(l->header, text);
    for (const SkipListNode* n = l->header->forward[0]; n; n = n->forward[0]) print_node(n, text);
}
