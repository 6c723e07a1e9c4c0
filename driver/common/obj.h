// Object and library reader: reads the objects and libraries of a link before
// code generation, collects their global symbols, function-graph records and
// psect bounds, and orders the link so that modules joined by range-check
// references stand next to each other.
#pragma once
#include <cstdint>
#include <cstdio>

#include "vector.h"

struct DagNode;
struct ObjModule;

struct ObjSymbol {
    const char* name;        // interned
    const char* psect;       // interned; "" for an absolute definition
    uint64_t flags;          // bit 4 GLOBAL, bits 0-3 the type; 0x16 when only referenced
    uint64_t value;
    ObjModule* defined_by;   // none while undefined
};

struct ObjModule {
    const char* name;        // the path, or the interned name of a library member
    Vector* defined;         // ObjSymbol* this module defines (none for a library)
    Vector* referenced;      // ObjSymbol* named after a range-check key; for a
                             // library: the names of its members chosen for reordering
    DagNode* node;
    ObjModule* library;      // the library it came from, or none
    int is_library;
};

struct ObjRange {
    const char* name;        // interned
    const char* class_name;  // interned, or none
    uint64_t flags, start, size;
};

struct FnCall {
    const char* caller;
    const char* callee;
};

struct FnSize {
    const char* name;
    uint32_t first, second;  // in the order of the record
};

// Reads every path of `paths` (const char*), reserves psect bounds, and
// replaces the vector's content with the new link order.
void order_objects(Vector* paths);
Vector* object_symbols();   // new vector of every ObjSymbol*
Vector* object_fncalls();   // FnCall*, module-owned
Vector* object_fnsizes();   // FnSize*, module-owned
Vector* object_ranges();    // new vector of every ObjRange*, table order

void read_object_file(const char* path, Vector* libraries);
ObjModule* read_library(FILE* in, const char* path);
ObjModule* read_object_module(FILE* in, const char* name);
void note_range(const char* name, const char* class_name, uint64_t flags, uint64_t start, uint64_t size);
ObjSymbol* lookup_symbol(const char* name);

// Runs the librarian to put `names` (const char*) first in `library`.
int library_reorder(const char* library, Vector* names);

// Forgets everything read (tests).
void obj_reset();
