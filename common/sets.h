// Number and pointer sets: BitSet (0..63 in one word), PtrSet (pointers in a
// skip list, iterated over snapshots), Set (a BitSet below 64 and a PtrSet
// above) and NumSet (any 64-bit number but the largest, stored as n + 1).
#pragma once
#include <cstdint>
#include "skiplist.h"
#include "vector.h"

// qsort-style compare on the addresses of two vector slots.
typedef int (*set_compare_fn)(const void* a, const void* b);

// Frees the records kept for reuse and restarts the ids (tests); sets still
// alive stay usable.
void sets_reset();

struct BitSetIterator {
    uint64_t position;
    BitSetIterator* next;
};

// A null BitSet is the empty set; operations that may create the set take
// the address of the pointer.
struct BitSet {
    uint64_t bits;
    uint32_t id;
    BitSetIterator* iterator;
};

struct PtrSetSnapshot {
    Vector* members;
    PtrSetSnapshot* next;
};

struct PtrSet {
    SkipList* table;  // null until the first member, and after ptrset_empty
    PtrSetSnapshot* iterator;
    uint32_t id;
    set_compare_fn compare;
};

struct Set {
    BitSet* small;
    PtrSet* large;
    uint32_t id;
};

typedef PtrSet NumSet;

// ---- BitSet ----------------------------------------------------------------
BitSet* bitset_new();
void bitset_destroy(BitSet* s);
BitSet* bitset_clone(const BitSet* s);  // null for a null or empty set
void bitset_copy(BitSet** dst, const BitSet* src);
void bitset_add(BitSet** s, uint32_t n);  // n below 64
void bitset_addMask(BitSet** s, uint64_t mask);
int bitset_remove(BitSet** s, uint32_t n);
void bitset_union(BitSet** dst, const BitSet* src);
BitSet* bitset_newUnion(const BitSet* a, const BitSet* b);
void bitset_intersect(BitSet** dst, const BitSet* src);
BitSet* bitset_newIntersect(const BitSet* a, const BitSet* b);
void bitset_complement(BitSet** dst, const BitSet* src);
BitSet* bitset_newComplement(const BitSet* a, const BitSet* b);
void bitset_difference(BitSet** dst, const BitSet* src);
int bitset_queryComplement(const BitSet* a, const BitSet* b);
int bitset_queryEqual(const BitSet* a, const BitSet* b);
int bitset_queryIntersect(const BitSet* a, const BitSet* b);
int bitset_querySubset(const BitSet* a, const BitSet* b);
int bitset_contains(const BitSet* s, uint32_t n);
uint32_t bitset_hash(const BitSet* s);
Vector* bitset_vector(const BitSet* s);
void bitset_empty(BitSet** s);
int bitset_queryEmpty(const BitSet* s);
uint32_t bitset_size(const BitSet* s);
uint32_t bitset_anyMember(const BitSet* s);  // 64 when none
uint32_t bitset_iterFirst(BitSet* s);
void bitset_iterReset(BitSet* s);
uint32_t bitset_iterNext(BitSet* s);  // 64 at the end
uint32_t bitset_iterLook(const BitSet* s);
int bitset_iterHasNext(BitSet* s);
int bitset_iterDone(BitSet* s, int more);
uint32_t bitset_id(const BitSet* s);
int bitset_canContain(uint64_t n);
const char* bitset_toString(const BitSet* s);

// ---- PtrSet ----------------------------------------------------------------
// The member 0 is not supported: it reads as absent.
PtrSet* ptrset_new(set_compare_fn compare);
void ptrset_destroy(PtrSet* s);
PtrSet* ptrset_clone(const PtrSet* s);
void ptrset_copy(PtrSet* dst, const PtrSet* src);
void ptrset_add(PtrSet* s, const void* member);
int ptrset_remove(PtrSet* s, const void* member);
void ptrset_union(PtrSet* dst, const PtrSet* src);
PtrSet* ptrset_newUnion(const PtrSet* a, const PtrSet* b);
void ptrset_intersect(PtrSet* dst, const PtrSet* src);
PtrSet* ptrset_newIntersect(const PtrSet* a, const PtrSet* b);
void ptrset_complement(PtrSet* dst, const PtrSet* src);
PtrSet* ptrset_newComplement(const PtrSet* a, const PtrSet* b);
void ptrset_difference(PtrSet* dst, const PtrSet* src);
int ptrset_queryComplement(const PtrSet* a, const PtrSet* b);
int ptrset_queryEqual(const PtrSet* a, const PtrSet* b);
int ptrset_queryIntersect(const PtrSet* a, const PtrSet* b);
int ptrset_querySubset(const PtrSet* a, const PtrSet* b);
int ptrset_contains(const PtrSet* s, const void* member);
uint32_t ptrset_hash(const PtrSet* s);
Vector* ptrset_vector(const PtrSet* s);
void ptrset_empty(PtrSet* s);
int ptrset_queryEmpty(const PtrSet* s);
uint32_t ptrset_size(const PtrSet* s);
void* ptrset_anyMember(const PtrSet* s);
void* ptrset_iterFirst(PtrSet* s);
void ptrset_iterReset(PtrSet* s);
void* ptrset_iterNext(PtrSet* s);  // 0 at the end
void* ptrset_iterLook(const PtrSet* s);
int ptrset_iterHasNext(const PtrSet* s);
int ptrset_iterDone(PtrSet* s, int more);
uint32_t ptrset_id(const PtrSet* s);
set_compare_fn ptrset_getCmpFunc(const PtrSet* s);

// ---- Set -------------------------------------------------------------------
Set* set_new(set_compare_fn compare);
void set_destroy(Set* s);
Set* set_clone(const Set* s);
void set_copy(Set* dst, const Set* src);
void set_add(Set* s, uintptr_t member);
int set_remove(Set* s, uintptr_t member);
void set_union(Set* dst, const Set* src);
Set* set_newUnion(const Set* a, const Set* b);
void set_intersect(Set* dst, const Set* src);
Set* set_newIntersect(const Set* a, const Set* b);
void set_complement(Set* dst, const Set* src);
Set* set_newComplement(const Set* a, const Set* b);
void set_difference(Set* dst, const Set* src);
int set_queryComplement(const Set* a, const Set* b);
int set_queryEqual(const Set* a, const Set* b);
int set_queryIntersect(const Set* a, const Set* b);
int set_querySubset(const Set* a, const Set* b);
int set_contains(const Set* s, uintptr_t member);
uint32_t set_hash(const Set* s);
Vector* set_vector(const Set* s);
void set_empty(Set* s);
int set_queryEmpty(const Set* s);
uint32_t set_size(const Set* s);
uintptr_t set_anyMember(const Set* s);
uintptr_t set_iterFirst(Set* s);
void set_iterReset(Set* s);
uintptr_t set_iterNext(Set* s);
uintptr_t set_iterLook(const Set* s);
int set_iterHasNext(Set* s);
int set_iterDone(Set* s, int more);
uint32_t set_id(const Set* s);

// ---- NumSet ----------------------------------------------------------------
NumSet* numset_new();
void numset_destroy(NumSet* s);
NumSet* numset_clone(const NumSet* s);
void numset_add(NumSet* s, uint64_t n);  // n must not be the largest value
void numset_union(NumSet* dst, const NumSet* src);
int numset_queryEqual(const NumSet* a, const NumSet* b);
int numset_queryIntersect(const NumSet* a, const NumSet* b);
int numset_querySubset(const NumSet* a, const NumSet* b);
int numset_contains(const NumSet* s, uint64_t n);
void numset_clear(NumSet* s);
int numset_isEmpty(const NumSet* s);
uint64_t numset_anyMember(const NumSet* s);  // all ones when empty
void numset_iterReset(NumSet* s);
uint64_t numset_iterNext(NumSet* s);  // all ones at the end
int numset_iterHasNext(const NumSet* s);
int numset_iterDone(NumSet* s, int more);
int numset_canContain(uint64_t n);
