// The argument list the drivers build for one run of one pass: the pass
// number that picks the program, and the ordered arguments, each with a flags
// word (bit 0 marks an argument that per-pass option files may replace).
#pragma once
#include <cstdint>

#include "llist.h"

enum : uint32_t { ARG_CONFIGURABLE = 0x1 };

struct arglist_entry {
    const char* text;  // not owned: interned or static
    uint32_t flags;
};

struct arglist {
    uint32_t pass;     // index of the pass runner's tool table
    llist* entries;    // arglist_entry*, in order
    uint8_t debugger;  // run the pass under the debugger
};

arglist* arglist_new(uint32_t pass);
void arglist_free(arglist* list);
void arglist_add(arglist* list, const char* text);
void arglist_addWithFlags(arglist* list, uint32_t flags, const char* text);
void arglist_addRaw(arglist* list, const char* text);
void arglist_addf(arglist* list, const char* format, ...) __attribute__((format(printf, 2, 3)));
void arglist_addDefine(arglist* list, const char* name, const char* value);
void arglist_addFirst(arglist* list, const char* text);
void arglist_addFirstRaw(arglist* list, const char* text);
// The texts in order (for the pass runner and tests).
uint32_t arglist_count(const arglist* list);
const arglist_entry* arglist_at(const arglist* list, uint32_t index);
