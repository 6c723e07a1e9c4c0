// Number and pointer sets. Records of every kind are recycled through free
// caches; PtrSet iterations walk a snapshot of the members, so members added
// or removed during a loop do not change what it visits.
#include "sets.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "contract.h"
#include "freecache.h"
#include "strcache.h"

namespace {

constexpr uint32_t kCacheMax = 8192;
// The one number a NumSet cannot hold: num_in adds 1, which would wrap it to a null pointer.
constexpr uint64_t kAllOnes = ~uint64_t{0};

// The module's record pools and id counters, made on first use.
struct SetsState {
    FreeCache* bitsets = nullptr;    // freed BitSet records
    FreeCache* bititers = nullptr;   // freed BitSetIterator records
    FreeCache* ptrsets = nullptr;    // freed PtrSet records
    FreeCache* snapshots = nullptr;  // freed PtrSetSnapshot records
    FreeCache* sets = nullptr;       // freed Set records
    uint32_t bitsetIds = 0;          // last BitSet id given (ids start at 1)
    uint32_t ptrsetIds = 0;          // next PtrSet id (ids start at 0)
    uint32_t setIds = 0;             // next Set id (ids start at 0)
};
SetsState st;

// Both pools are made together, so testing one is enough. bitset_iterReset relies on this: a set
// obtained from bitset_new implies that the iterator pool exists.
void bit_caches() {
    if (!st.bitsets) {
        st.bitsets = freecache_new(sizeof(BitSet), kCacheMax);
        st.bititers = freecache_new(sizeof(BitSetIterator), kCacheMax);
    }
}

// Called from ptrset_new, so the iteration functions can use the snapshot pool without testing it.
void ptr_caches() {
    if (!st.ptrsets) {
        st.ptrsets = freecache_new(sizeof(PtrSet), kCacheMax);
        st.snapshots = freecache_new(sizeof(PtrSetSnapshot), kCacheMax);
    }
}

// Lets a null BitSet stand for the empty set throughout the queries and as the source of the set
// operations.
uint64_t bits_of(const BitSet* s) { return s ? s->bits : 0; }

// First member at or after pos, or 64.
uint32_t first_from(uint64_t bits, uint64_t pos) {
    // A position of 64 or more skips the loop, so no shift reaches the width of the type. With
    // members 1 and 4, position 2 gives 4 and position 5 gives 64.
    for (uint64_t i = pos; i < 64; ++i)
        if (bits & (uint64_t{1} << i)) return static_cast<uint32_t>(i);
    return 64;
}

// Creates the set on demand when the result gains members.
void assign_bits(BitSet** s, uint64_t bits) {
    if (!*s) {
        // Null already means empty, so no record is spent on it.
        if (bits == 0) return;
        *s = bitset_new();
    }
    (*s)->bits = bits;
}

// Members of the set in skip-list order (a new vector; empty for no table).
Vector* members(const PtrSet* s) { return s && s->table ? skiplist_keys(s->table) : vec_new(); }

// The table is made at the first add; until then the set has none and counts as empty.
void table_make(PtrSet* s) {
    if (!s->table) s->table = skiplist_new(nullptr, nullptr);
}

// Clearing the pointer puts the set back in the state it had before its first add.
void table_drop(PtrSet* s) {
    skiplist_destroy(s->table);
    s->table = nullptr;
}

}  // namespace

void sets_reset() {
    // Only the contents of the pools are cleared; the pool pointers stay set, so bit_caches and
    // ptr_caches make no new ones. The next BitSet gets id 1 and the next PtrSet and Set id 0, so
    // a set kept across the reset may share its id with a later one.
    for (FreeCache* c : {st.bitsets, st.bititers, st.ptrsets, st.snapshots, st.sets}) freecache_clear(c);
    st.bitsetIds = st.ptrsetIds = st.setIds = 0;
}

// ---- BitSet ----------------------------------------------------------------

BitSet* bitset_new() {
    bit_caches();
    // Only the id is assigned here. The members and the iterator stack are not, so the code
    // depends on the pool handing out zeroed records.
    auto* s = static_cast<BitSet*>(freecache_get(st.bitsets));
    s->id = ++st.bitsetIds;
    return s;
}

void bitset_destroy(BitSet* s) {
    if (!s) return;
    // Iterations still open are returned too. The link is read before the record goes back, since
    // a pooled record no longer belongs to the set.
    while (s->iterator) {
        BitSetIterator* next = s->iterator->next;
        freecache_add(st.bititers, s->iterator);
        s->iterator = next;
    }
    freecache_add(st.bitsets, s);
}

// An empty source gives null rather than an empty record, so callers must accept null as a result.
// Iterators are not copied.
BitSet* bitset_clone(const BitSet* s) {
    if (!s || s->bits == 0) return nullptr;
    BitSet* c = bitset_new();
    c->bits = s->bits;
    return c;
}

void bitset_copy(BitSet** dst, const BitSet* src) {
    QV_REQUIRE(dst);
    // Replacing the members under a running iteration would leave its position pointing into a
    // different set.
    QV_REQUIRE(!*dst || !(*dst)->iterator);
    // An empty source clears an existing record but creates none. Past this test src cannot be
    // null, because its bits are not zero.
    if (bits_of(src) == 0) {
        if (*dst) (*dst)->bits = 0;
        return;
    }
    assign_bits(dst, src->bits);
}

void bitset_add(BitSet** s, uint32_t n) {
    QV_REQUIRE(s);
    // Shifting a 64-bit value by 64 or more is undefined, so larger numbers must be kept out
    // before the shift.
    QV_REQUIRE(n < 64);
    assign_bits(s, bits_of(*s) | (uint64_t{1} << n));
}

// Goes through bitset_add, which creates the set at the first member. A mask of 0x5 adds 0 and 2;
// a mask of 0 leaves a null set null.
void bitset_addMask(BitSet** s, uint64_t mask) {
    QV_REQUIRE(s);
    for (uint32_t i = 0; i < 64; ++i)
        if (mask & (uint64_t{1} << i)) bitset_add(s, i);
}

int bitset_remove(BitSet** s, uint32_t n) {
    // A number that cannot be a member is answered before s is even checked. Removing the last
    // member keeps the record; it does not turn back into null.
    if (n > 63) return 0;
    QV_REQUIRE(s);
    if (!*s || !((*s)->bits & (uint64_t{1} << n))) return 0;
    (*s)->bits &= ~(uint64_t{1} << n);
    return 1;
}

void bitset_union(BitSet** dst, const BitSet* src) {
    QV_REQUIRE(dst);
    // With an empty source a null destination stays null; otherwise the record is created on
    // demand.
    if (bits_of(src)) assign_bits(dst, bits_of(*dst) | src->bits);
}

// The clone is null when a is empty, and the union then creates the record if b has members. Two
// empty sets give null.
BitSet* bitset_newUnion(const BitSet* a, const BitSet* b) {
    BitSet* r = bitset_clone(a);
    bitset_union(&r, b);
    return r;
}

void bitset_intersect(BitSet** dst, const BitSet* src) {
    QV_REQUIRE(dst);
    // A null source counts as empty and so removes every member; a null destination has nothing to
    // lose.
    if (*dst) (*dst)->bits &= bits_of(src);
}

BitSet* bitset_newIntersect(const BitSet* a, const BitSet* b) {
    BitSet* r = bitset_clone(a);
    bitset_intersect(&r, b);
    return r;
}

// Removes the members of src from dst; it does not invert the set. Bits 1110 less 0110 leave 1000.
void bitset_complement(BitSet** dst, const BitSet* src) {
    QV_REQUIRE(dst);
    if (*dst) (*dst)->bits &= ~bits_of(src);
}

BitSet* bitset_newComplement(const BitSet* a, const BitSet* b) {
    BitSet* r = bitset_clone(a);
    bitset_complement(&r, b);
    return r;
}

// Keeps what is in exactly one of the two sets. With {1,2} and {2,3}, 0110 xor 1100 gives 1010,
// that is {1,3}.
void bitset_difference(BitSet** dst, const BitSet* src) {
    QV_REQUIRE(dst);
    if (bits_of(src)) assign_bits(dst, bits_of(*dst) ^ src->bits);
}

// True when a has a member that b lacks.
int bitset_queryComplement(const BitSet* a, const BitSet* b) { return (bits_of(a) & ~bits_of(b)) != 0; }

int bitset_queryEqual(const BitSet* a, const BitSet* b) { return bits_of(a) == bits_of(b); }

int bitset_queryIntersect(const BitSet* a, const BitSet* b) { return (bits_of(a) & bits_of(b)) != 0; }

// Tests whether b lies within a, not the reverse: a = {1,2} and b = {2} give 1. An empty b lies
// within any set.
int bitset_querySubset(const BitSet* a, const BitSet* b) { return (bits_of(b) & ~bits_of(a)) == 0; }

// The range test must come first, as it keeps the shift valid.
int bitset_contains(const BitSet* s, uint32_t n) { return n < 64 && (bits_of(s) & (uint64_t{1} << n)) ? 1 : 0; }

// Uses the low 32 bits only, so equal sets hash alike but members from 32 up do not count: {1} and
// {1,40} both give 2.
uint32_t bitset_hash(const BitSet* s) { return static_cast<uint32_t>(bits_of(s)); }

// Lists the members in ascending order, each number carried in a pointer, so member 0 appears as a
// null element. The caller destroys the vector.
Vector* bitset_vector(const BitSet* s) {
    Vector* v = vec_new();
    for (uint32_t i = 0; i < 64; ++i)
        if (bits_of(s) & (uint64_t{1} << i)) vec_add(v, reinterpret_cast<void*>(static_cast<uintptr_t>(i)));
    return v;
}

// Keeps the record with its id and open iterations.
void bitset_empty(BitSet** s) {
    QV_REQUIRE(s);
    if (*s) (*s)->bits = 0;
}

int bitset_queryEmpty(const BitSet* s) { return bits_of(s) == 0; }

uint32_t bitset_size(const BitSet* s) { return static_cast<uint32_t>(__builtin_popcountll(bits_of(s))); }

// Gives the smallest member, or 64 for an empty set.
uint32_t bitset_anyMember(const BitSet* s) { return first_from(bits_of(s), 0); }

// Pushes a fresh iterator on the set's stack, so nested loops over the same set keep separate
// positions. Each one must be popped by bitset_iterDone.
void bitset_iterReset(BitSet* s) {
    if (!s) return;
    auto* it = static_cast<BitSetIterator*>(freecache_get(st.bititers));
    it->next = s->iterator;
    s->iterator = it;
}

uint32_t bitset_iterFirst(BitSet* s) {
    bitset_iterReset(s);
    return s ? bitset_iterNext(s) : 64;
}

uint32_t bitset_iterNext(BitSet* s) {
    if (!s) return 64;
    QV_REQUIRE(s->iterator);
    // Reads the live members, unlike a PtrSet loop: a member added ahead of the position is
    // visited, and one removed is skipped. Members 1 and 4 come out as 1 (position 2), 4 (position
    // 5), then 64.
    uint32_t n = first_from(s->bits, s->iterator->position);
    s->iterator->position = n < 64 ? n + 1 : 64;
    return n;
}

// Reads the next member without moving the position, so repeated calls agree while the set is
// unchanged.
uint32_t bitset_iterLook(const BitSet* s) {
    if (!s) return 64;
    QV_REQUIRE(s->iterator);
    return first_from(s->bits, s->iterator->position);
}

int bitset_iterHasNext(BitSet* s) {
    if (!s) return 0;
    QV_REQUIRE(s->iterator);
    if (first_from(s->bits, s->iterator->position) < 64) return 1;
    // Parks the iteration at its end, so that a member added after this answer does not revive the
    // loop.
    s->iterator->position = 64;
    return 0;
}

// Meant to wrap the loop condition: it passes more through and pops the innermost iterator once
// more is 0. A loop left early must call it with 0, or its iterator stays on the stack and later
// calls use it in place of the outer one.
int bitset_iterDone(BitSet* s, int more) {
    if (!more && s) {
        QV_REQUIRE(s->iterator);
        BitSetIterator* it = s->iterator;
        s->iterator = it->next;
        freecache_add(st.bititers, it);
    }
    return more;
}

// Ids start at 1, so 0 marks a null set.
uint32_t bitset_id(const BitSet* s) { return s ? s->id : 0; }

int bitset_canContain(uint64_t n) { return n < 64; }

const char* bitset_toString(const BitSet* s) {
    if (!s) return cache_sprintf("%p: empty NULL set", static_cast<const void*>(s));
    return cache_sprintf("%p: [%08llX]", static_cast<const void*>(s), static_cast<unsigned long long>(s->bits));
}

// ---- PtrSet ----------------------------------------------------------------

PtrSet* ptrset_new(set_compare_fn compare) {
    ptr_caches();
    auto* s = static_cast<PtrSet*>(freecache_get(st.ptrsets));
    s->id = st.ptrsetIds++;
    s->compare = compare;
    return s;
}

void ptrset_destroy(PtrSet* s) {
    if (!s) return;
    while (s->iterator) ptrset_iterDone(s, 0);
    table_drop(s);
    freecache_add(st.ptrsets, s);
}

// Unlike bitset_clone, returns a new set even for an empty source. The clone has its own id and
// table and no open iterations.
PtrSet* ptrset_clone(const PtrSet* s) {
    QV_REQUIRE(s);
    PtrSet* c = ptrset_new(s->compare);
    if (s->table) c->table = skiplist_clone(s->table);
    return c;
}

void ptrset_copy(PtrSet* dst, const PtrSet* src) {
    QV_REQUIRE(dst && src);
    QV_REQUIRE(!dst->iterator);
    table_drop(dst);
    // An empty source leaves dst without a table. Only the members are copied: dst keeps its own
    // id and compare function.
    if (src->table && skiplist_count(src->table)) dst->table = skiplist_clone(src->table);
}

void ptrset_add(PtrSet* s, const void* member) {
    QV_REQUIRE(s);
    table_make(s);
    // The member serves as both key and value.
    skiplist_insert(s->table, member, member);
}

// Returns 1 only when the member was there, which ptrset_difference uses to decide between
// removing and adding.
int ptrset_remove(PtrSet* s, const void* member) {
    QV_REQUIRE(s);
    return s->table && skiplist_remove(s->table, member) ? 1 : 0;
}

int ptrset_contains(const PtrSet* s, const void* member) {
    QV_REQUIRE(s);
    return s->table && skiplist_lookup(s->table, member) ? 1 : 0;
}

void ptrset_union(PtrSet* dst, const PtrSet* src) {
    QV_REQUIRE(dst && src);
    // The members are listed first, so the loop never walks a table while it is being added to,
    // even when both arguments are the same set.
    Vector* m = members(src);
    for (uint32_t i = 0; i < vec_size(m); ++i) ptrset_add(dst, vec_elementAt(m, i));
    vec_destroy(m);
}

PtrSet* ptrset_newUnion(const PtrSet* a, const PtrSet* b) {
    PtrSet* r = ptrset_clone(a);
    ptrset_union(r, b);
    return r;
}

void ptrset_intersect(PtrSet* dst, const PtrSet* src) {
    QV_REQUIRE(dst && src);
    // Nothing can survive an empty source, so the table is dropped without testing each member.
    if (ptrset_queryEmpty(src)) {
        table_drop(dst);
        return;
    }
    // Removing while walking the table itself would disturb the walk, so the loop goes over a copy
    // of the member list.
    Vector* m = members(dst);
    for (uint32_t i = 0; i < vec_size(m); ++i) {
        void* e = vec_elementAt(m, i);
        if (!ptrset_contains(src, e)) ptrset_remove(dst, e);
    }
    vec_destroy(m);
}

PtrSet* ptrset_newIntersect(const PtrSet* a, const PtrSet* b) {
    PtrSet* r = ptrset_clone(a);
    ptrset_intersect(r, b);
    return r;
}

// Takes the members of src out of dst; those that dst lacks are passed over.
void ptrset_complement(PtrSet* dst, const PtrSet* src) {
    QV_REQUIRE(dst && src);
    Vector* m = members(src);
    for (uint32_t i = 0; i < vec_size(m); ++i) ptrset_remove(dst, vec_elementAt(m, i));
    vec_destroy(m);
}

PtrSet* ptrset_newComplement(const PtrSet* a, const PtrSet* b) {
    PtrSet* r = ptrset_clone(a);
    ptrset_complement(r, b);
    return r;
}

void ptrset_difference(PtrSet* dst, const PtrSet* src) {
    QV_REQUIRE(dst && src);
    Vector* m = members(src);
    for (uint32_t i = 0; i < vec_size(m); ++i) {
        void* e = vec_elementAt(m, i);
        // Toggles each member of src: with {A,B} and {B,C}, B is removed and C is added, leaving
        // {A,C}.
        if (!ptrset_remove(dst, e)) ptrset_add(dst, e);
    }
    vec_destroy(m);
}

// True when a has a member outside b. The empty cases are settled without building a vector, and
// the search stops at the first hit.
int ptrset_queryComplement(const PtrSet* a, const PtrSet* b) {
    QV_REQUIRE(a && b);
    if (ptrset_queryEmpty(a)) return 0;
    if (ptrset_queryEmpty(b)) return 1;
    Vector* m = members(a);
    int found = 0;
    for (uint32_t i = 0; i < vec_size(m) && !found; ++i) found = !ptrset_contains(b, vec_elementAt(m, i));
    vec_destroy(m);
    return found;
}

// Compares the two listings position by position, so both sets must list equal members in the same
// order; sets that are compared should therefore share a compare function.
int ptrset_queryEqual(const PtrSet* a, const PtrSet* b) {
    QV_REQUIRE(a && b);
    int ea = ptrset_queryEmpty(a), eb = ptrset_queryEmpty(b);
    if (ea || eb) return ea && eb;
    Vector* x = ptrset_vector(a);
    Vector* y = ptrset_vector(b);
    int equal = vec_size(x) == vec_size(y);
    for (uint32_t i = 0; equal && i < vec_size(x); ++i) equal = vec_elementAt(x, i) == vec_elementAt(y, i);
    vec_destroy(x);
    vec_destroy(y);
    return equal;
}

// Walks b and looks each member up in a, stopping at the first one found.
int ptrset_queryIntersect(const PtrSet* a, const PtrSet* b) {
    QV_REQUIRE(a && b);
    if (ptrset_queryEmpty(a) || ptrset_queryEmpty(b)) return 0;
    Vector* m = members(b);
    int found = 0;
    for (uint32_t i = 0; i < vec_size(m) && !found; ++i) found = ptrset_contains(a, vec_elementAt(m, i));
    vec_destroy(m);
    return found;
}

// Tests whether b lies within a, with the same argument order as bitset_querySubset.
int ptrset_querySubset(const PtrSet* a, const PtrSet* b) {
    QV_REQUIRE(a && b);
    if (ptrset_queryEmpty(b)) return 1;
    if (ptrset_queryEmpty(a)) return 0;
    Vector* m = members(b);
    int all = 1;
    for (uint32_t i = 0; i < vec_size(m) && all; ++i) all = ptrset_contains(a, vec_elementAt(m, i));
    vec_destroy(m);
    return all;
}

// Adds up the low 32 bits of the members, wrapping on overflow. A sum does not depend on the order
// of the listing, so equal sets hash alike; an empty set gives 0.
uint32_t ptrset_hash(const PtrSet* s) {
    QV_REQUIRE(s);
    uint32_t h = 0;
    Vector* m = members(s);
    for (uint32_t i = 0; i < vec_size(m); ++i)
        h += static_cast<uint32_t>(reinterpret_cast<uintptr_t>(vec_elementAt(m, i)));
    vec_destroy(m);
    return h;
}

// Without a compare function the members keep their skip-list order. The caller destroys the
// vector.
Vector* ptrset_vector(const PtrSet* s) {
    QV_REQUIRE(s);
    Vector* v = members(s);
    if (s->compare) vec_sort(v, s->compare);
    return v;
}

// Open iterations continue over their snapshots and still return the old members.
void ptrset_empty(PtrSet* s) {
    QV_REQUIRE(s);
    table_drop(s);
}

int ptrset_queryEmpty(const PtrSet* s) { return !s || !s->table || skiplist_count(s->table) == 0; }

uint32_t ptrset_size(const PtrSet* s) {
    QV_REQUIRE(s);
    return s->table ? skiplist_count(s->table) : 0;
}

// Takes the first member in skip-list order, which need not be the first by compare; null when
// there is no table.
void* ptrset_anyMember(const PtrSet* s) {
    QV_REQUIRE(s);
    return s->table ? skiplist_first(s->table) : nullptr;
}

// Every iteration pushes a snapshot, empty for a set without table, so that a
// table made during the loop never meets a loop with no iteration started.
void ptrset_iterReset(PtrSet* s) {
    QV_REQUIRE(s);
    auto* snap = static_cast<PtrSetSnapshot*>(freecache_get(st.snapshots));
    // The snapshot owns this vector until ptrset_iterDone destroys it. It is sorted when the set
    // has a compare function, so the loop visits the members in that order.
    snap->members = ptrset_vector(s);
    vec_iterReset(snap->members);
    snap->next = s->iterator;
    s->iterator = snap;
}

void* ptrset_iterFirst(PtrSet* s) {
    ptrset_iterReset(s);
    return ptrset_iterNext(s);
}

void* ptrset_iterNext(PtrSet* s) {
    QV_REQUIRE(s);
    // Null covers both the end of the loop and a set with no iteration open.
    if (!s->iterator || !vec_iterHasNext(s->iterator->members)) return nullptr;
    return vec_iterNext(s->iterator->members);
}

void* ptrset_iterLook(const PtrSet* s) {
    QV_REQUIRE(s);
    if (!s->iterator || !vec_iterHasNext(s->iterator->members)) return nullptr;
    return vec_iterLook(s->iterator->members);
}

int ptrset_iterHasNext(const PtrSet* s) {
    QV_REQUIRE(s);
    if (!s->iterator) {
        // Asking without an open iteration is accepted only for a set that has no table.
        QV_REQUIRE(!s->table);
        return 0;
    }
    return vec_iterHasNext(s->iterator->members);
}

int ptrset_iterDone(PtrSet* s, int more) {
    QV_REQUIRE(s);
    if (!more && s->iterator) {
        // Unlinks the innermost snapshot first, so an outer loop is current again, then releases
        // the vector before the record returns to the pool.
        PtrSetSnapshot* snap = s->iterator;
        s->iterator = snap->next;
        vec_iterDone(snap->members, 0);
        vec_destroy(snap->members);
        freecache_add(st.snapshots, snap);
    }
    return more;
}

uint32_t ptrset_id(const PtrSet* s) {
    QV_REQUIRE(s);
    return s->id;
}

set_compare_fn ptrset_getCmpFunc(const PtrSet* s) {
    QV_REQUIRE(s);
    return s->compare;
}

// ---- Set -------------------------------------------------------------------

namespace {
// The dividing line of a Set: numbers below 64 go to the bit set and the rest to the pointer set,
// so no member is ever in both halves.
bool is_small(uintptr_t n) { return bitset_canContain(n); }
const void* as_ptr(uintptr_t n) { return reinterpret_cast<const void*>(n); }
}  // namespace

Set* set_new(set_compare_fn compare) {
    if (!st.sets) st.sets = freecache_new(sizeof(Set), kCacheMax);
    auto* s = static_cast<Set*>(freecache_get(st.sets));
    // The small half is made even though null would mean empty: an iteration needs a record to
    // hold its position, also when the first small member arrives during the loop.
    s->small = bitset_new();
    s->large = ptrset_new(compare);
    s->id = st.setIds++;
    return s;
}

// Both halves belong to the Set, so they are released before its own record is recycled.
void set_destroy(Set* s) {
    if (!s) return;
    bitset_destroy(s->small);
    ptrset_destroy(s->large);
    freecache_add(st.sets, s);
}

Set* set_clone(const Set* s) {
    QV_REQUIRE(s);
    Set* c = set_new(s->large->compare);
    // Copies into the existing half; bitset_clone would give null for an empty one, and the small
    // half must remain a record.
    bitset_copy(&c->small, s->small);
    ptrset_copy(c->large, s->large);
    return c;
}

void set_copy(Set* dst, const Set* src) {
    QV_REQUIRE(dst && src);
    bitset_copy(&dst->small, src->small);
    ptrset_copy(dst->large, src->large);
}

void set_add(Set* s, uintptr_t n) {
    QV_REQUIRE(s);
    // For example, 63 becomes a bit and 64 a pointer value.
    if (is_small(n))
        bitset_add(&s->small, static_cast<uint32_t>(n));
    else
        ptrset_add(s->large, as_ptr(n));
}

int set_remove(Set* s, uintptr_t n) {
    QV_REQUIRE(s);
    return is_small(n) ? bitset_remove(&s->small, static_cast<uint32_t>(n)) : ptrset_remove(s->large, as_ptr(n));
}

int set_contains(const Set* s, uintptr_t n) {
    QV_REQUIRE(s);
    return is_small(n) ? bitset_contains(s->small, static_cast<uint32_t>(n)) : ptrset_contains(s->large, as_ptr(n));
}

// As the halves never overlap, this and the other set operations work on each half separately.
void set_union(Set* dst, const Set* src) {
    QV_REQUIRE(dst && src);
    bitset_union(&dst->small, src->small);
    ptrset_union(dst->large, src->large);
}

Set* set_newUnion(const Set* a, const Set* b) {
    Set* r = set_clone(a);
    set_union(r, b);
    return r;
}

void set_intersect(Set* dst, const Set* src) {
    QV_REQUIRE(dst && src);
    bitset_intersect(&dst->small, src->small);
    ptrset_intersect(dst->large, src->large);
}

Set* set_newIntersect(const Set* a, const Set* b) {
    Set* r = set_clone(a);
    set_intersect(r, b);
    return r;
}

void set_complement(Set* dst, const Set* src) {
    QV_REQUIRE(dst && src);
    bitset_complement(&dst->small, src->small);
    ptrset_complement(dst->large, src->large);
}

Set* set_newComplement(const Set* a, const Set* b) {
    Set* r = set_clone(a);
    set_complement(r, b);
    return r;
}

void set_difference(Set* dst, const Set* src) {
    QV_REQUIRE(dst && src);
    bitset_difference(&dst->small, src->small);
    ptrset_difference(dst->large, src->large);
}

int set_queryComplement(const Set* a, const Set* b) {
    QV_REQUIRE(a && b);
    // One half with a member outside b is enough, whereas equality and subset need both halves to
    // agree.
    return bitset_queryComplement(a->small, b->small) || ptrset_queryComplement(a->large, b->large);
}

int set_queryEqual(const Set* a, const Set* b) {
    QV_REQUIRE(a && b);
    return bitset_queryEqual(a->small, b->small) && ptrset_queryEqual(a->large, b->large);
}

int set_queryIntersect(const Set* a, const Set* b) {
    QV_REQUIRE(a && b);
    return bitset_queryIntersect(a->small, b->small) || ptrset_queryIntersect(a->large, b->large);
}

// Asks whether b lies within a, as in the two halves.
int set_querySubset(const Set* a, const Set* b) {
    QV_REQUIRE(a && b);
    return bitset_querySubset(a->small, b->small) && ptrset_querySubset(a->large, b->large);
}

uint32_t set_hash(const Set* s) {
    QV_REQUIRE(s);
    return bitset_hash(s->small) + ptrset_hash(s->large);
}

// Lists the numbers below 64 in ascending order, then the larger ones in the order of
// ptrset_vector. The caller destroys the result.
Vector* set_vector(const Set* s) {
    QV_REQUIRE(s);
    Vector* v = bitset_vector(s->small);
    Vector* large = ptrset_vector(s->large);
    vec_addAll(v, large);
    vec_destroy(large);
    return v;
}

void set_empty(Set* s) {
    QV_REQUIRE(s);
    bitset_empty(&s->small);
    ptrset_empty(s->large);
}

int set_queryEmpty(const Set* s) { return !s || (bitset_queryEmpty(s->small) && ptrset_queryEmpty(s->large)); }

uint32_t set_size(const Set* s) {
    QV_REQUIRE(s);
    return bitset_size(s->small) + ptrset_size(s->large);
}

// Prefers the smallest number below 64. An empty set gives 0, which is also a valid member, so
// test set_queryEmpty first where that matters.
uintptr_t set_anyMember(const Set* s) {
    QV_REQUIRE(s);
    if (!bitset_queryEmpty(s->small)) return bitset_anyMember(s->small);
    return reinterpret_cast<uintptr_t>(ptrset_anyMember(s->large));
}

// Opens an iteration on both halves, even an empty one, so that set_iterDone can close both.
void set_iterReset(Set* s) {
    QV_REQUIRE(s);
    bitset_iterReset(s->small);
    ptrset_iterReset(s->large);
}

// Gives the small numbers first, then the large ones. The result 0 can mean member 0 or the end,
// so loops must rely on set_iterHasNext.
uintptr_t set_iterNext(Set* s) {
    QV_REQUIRE(s);
    if (bitset_iterHasNext(s->small)) return bitset_iterNext(s->small);
    return reinterpret_cast<uintptr_t>(ptrset_iterNext(s->large));
}

uintptr_t set_iterFirst(Set* s) {
    set_iterReset(s);
    return set_iterNext(s);
}

uintptr_t set_iterLook(const Set* s) {
    QV_REQUIRE(s);
    // Uses the look call because the set is const here: bitset_iterHasNext may move the position.
    if (bitset_iterLook(s->small) < 64) return bitset_iterLook(s->small);
    return reinterpret_cast<uintptr_t>(ptrset_iterLook(s->large));
}

int set_iterHasNext(Set* s) {
    QV_REQUIRE(s);
    if (bitset_iterHasNext(s->small)) return 1;
    return ptrset_iterHasNext(s->large);
}

// Both halves get the same more, which keeps their iteration stacks equally deep in nested loops.
int set_iterDone(Set* s, int more) {
    QV_REQUIRE(s);
    bitset_iterDone(s->small, more);
    ptrset_iterDone(s->large, more);
    return more;
}

uint32_t set_id(const Set* s) {
    QV_REQUIRE(s);
    return s->id;
}

// ---- NumSet ----------------------------------------------------------------

namespace {
// Stores n + 1, so that 0 becomes a non-null pointer and null stays free to mean "no member".
const void* num_in(uint64_t n) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(n + 1)); }
// Undoes the shift. Null turns into 0 - 1, all ones, which is the number a NumSet cannot hold and
// so serves as the "none" result.
uint64_t num_out(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) - 1; }
}  // namespace

// Has no compare function, so listings and loops follow skip-list order.
NumSet* numset_new() { return ptrset_new(nullptr); }
void numset_destroy(NumSet* s) { ptrset_destroy(s); }
NumSet* numset_clone(const NumSet* s) { return ptrset_clone(s); }

void numset_add(NumSet* s, uint64_t n) {
    // Must hold before the shift, which would otherwise wrap to null.
    QV_REQUIRE(numset_canContain(n));
    ptrset_add(s, num_in(n));
}

void numset_union(NumSet* dst, const NumSet* src) { ptrset_union(dst, src); }
int numset_queryEqual(const NumSet* a, const NumSet* b) { return ptrset_queryEqual(a, b); }
int numset_queryIntersect(const NumSet* a, const NumSet* b) { return ptrset_queryIntersect(a, b); }
int numset_querySubset(const NumSet* a, const NumSet* b) { return ptrset_querySubset(a, b); }

// The number that cannot be stored is answered with 0 before num_in would turn it into null.
int numset_contains(const NumSet* s, uint64_t n) { return numset_canContain(n) && ptrset_contains(s, num_in(n)); }

void numset_clear(NumSet* s) { ptrset_empty(s); }
int numset_isEmpty(const NumSet* s) { return ptrset_queryEmpty(s); }

// An empty set gives all ones.
uint64_t numset_anyMember(const NumSet* s) { return num_out(ptrset_anyMember(s)); }

void numset_iterReset(NumSet* s) { ptrset_iterReset(s); }
// Gives all ones once the iteration has ended.
uint64_t numset_iterNext(NumSet* s) { return num_out(ptrset_iterNext(s)); }
int numset_iterHasNext(const NumSet* s) { return ptrset_iterHasNext(s); }
int numset_iterDone(NumSet* s, int more) { return ptrset_iterDone(s, more); }
int numset_canContain(uint64_t n) { return n != kAllOnes; }
