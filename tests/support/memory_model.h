// Small memory models for the tests of the readers and reports: spaces with
// classes of one range each, freed as a whole, and the code and data spaces
// of an 18-family device built from its chip record.
#pragma once

#include <cstdint>

#include "memclass.h"

struct ChipInfo;

// Adds a space to the list at head (description may be null).
MemorySpace* model_addSpace(MemorySpace** head, const char* name, const char* description, uint32_t unit,
                            uint32_t number = 0);
// Adds class `name` to space holding first..last.
MemClass* model_addClass(MemorySpace* space, const char* name, uint32_t unit, uint32_t first, uint32_t last);
// Frees every space of the list with its classes; the list is empty after.
void model_freeSpaces(MemorySpace** head);

// The byte spaces "code" and "data" (number 1) of an 18-family device with
// the classes its chip record gives them.
struct Zor18Model {
    MemorySpace* spaces;  // the list holding both
    MemorySpace* code;
    MemorySpace* data;
};
Zor18Model model_zor18(const ChipInfo* chip);
