// Vector: the growable array of pointer-sized elements used throughout the
// system. It never owns its elements, grows by doubling and carries its own
// stack of iterators; with container statistics on (the trace facility's adt
// setting) each vector is recorded with its creating file and line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <source_location>

struct VectorIterator {
    uint32_t position;     // index of the next element to hand out
    VectorIterator* next;  // the iteration below this one
};

struct Vector;

struct VectorDebugRecord {
    Vector* vector;
    uint32_t flags;    // VEC_ALIVE
    const char* file;  // creator's file (not copied)
    uint32_t line;
    uint32_t capacity;   // capacity after the latest growth
    uint32_t max_count;  // highest count reached
};

enum : uint32_t { VEC_ALIVE = 1u };

struct Vector {
    uint32_t count;
    uint32_t capacity;          // slots in data; 0 until the first growth
    uint32_t initial_capacity;  // capacity of the first storage
    VectorIterator* iterator;   // current iteration, or null
    void** data;                // null until the first growth
    uint32_t id;                // serial number; a copy keeps its source's id
    VectorDebugRecord* debug;   // master-list record, or null
};

// ---- construction ---------------------------------------------------------
// The _func forms take the caller's place; the short forms capture it.
Vector* vec_new_func(const char* file, int line);
Vector* vec_newSized_func(uint32_t initial_capacity, const char* file, int line);
Vector* vec_copy_func(const Vector* v, const char* file, int line);
void vec_destroy(Vector* v);

inline Vector* vec_new(std::source_location at = std::source_location::current()) {
    return vec_new_func(at.file_name(), static_cast<int>(at.line()));
}
inline Vector* vec_newSized(uint32_t initial_capacity, std::source_location at = std::source_location::current()) {
    return vec_newSized_func(initial_capacity, at.file_name(), static_cast<int>(at.line()));
}
inline Vector* vec_copy(const Vector* v, std::source_location at = std::source_location::current()) {
    return vec_copy_func(v, at.file_name(), static_cast<int>(at.line()));
}

// ---- adding and storing ---------------------------------------------------
uint32_t vec_add(Vector* v, const void* element);  // index of the new element
void vec_addNotPresent(Vector* v, const void* element);
uint32_t vec_addAll(Vector* v, Vector* other);  // other's count
uint32_t vec_addAllNotPresent(Vector* v, Vector* other);
void vec_insert(Vector* v, const void* element, uint32_t index);
void vec_setAt(Vector* v, const void* element, uint32_t index);
void vec_move(Vector* v, uint32_t from, uint32_t to);

// ---- reading --------------------------------------------------------------
void* vec_elementAt(const Vector* v, uint32_t index);
void* vec_top(const Vector* v);
int32_t vec_indexOf(const Vector* v, const void* element);
uint32_t vec_size(const Vector* v);

// ---- removing -------------------------------------------------------------
void* vec_pop(Vector* v);
int vec_remove(Vector* v, const void* element);
int vec_removeAt(Vector* v, uint32_t index);
void vec_removeAll(Vector* v);

// Sorts in place; compare gets the addresses of two slots (qsort fashion).
void vec_sort(Vector* v, int (*compare)(const void* a, const void* b));

// ---- iteration ------------------------------------------------------------
// vec_iterReset(v); while (vec_iterDone(v, vec_iterHasNext(v))) { e = vec_iterNext(v); ... }
// A loop left early calls vec_iterDone(v, 0) itself. Iterations nest.
void vec_iterReset(Vector* v);
int vec_iterHasNext(const Vector* v);
void* vec_iterNext(Vector* v);
void* vec_iterLook(const Vector* v);
int vec_iterDone(Vector* v, int more);
void* vec_iterPush(Vector* v);

// ---- container statistics -------------------------------------------------
// Trace-line writer of the statistics (clash lines, dumps): the trace
// facility sets it to its tracef. While null, lines go to standard error.
typedef void (*adt_tracef_fn)(const char* file, int line, const char* format, ...);
void vec_setTracef(adt_tracef_fn fn);
// Frees the iterators kept for reuse, restarts the ids, turns the statistics
// off and forgets the trace-line writer (tests). The master lists stay:
// their records belong to the vectors still alive.
void vec_reset();

void vec_enableMasterList(int on);
// Prints the master list and its summary as trace lines; nothing when no
// master list was made.
void vec_dumpMasterList();
// The same lines, each ended by a line feed, to a stream.
void vec_dumpMasterListTo(FILE* out);
