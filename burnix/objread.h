// burnix's object reader: one module of the linker's absolute object file,
// record by record, into the paged image, collecting the start address, the
// symbols it needs and the load-time relocation items.
#pragma once
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "objrec.h"

// What the reader collects from the module for the writers.
struct ReadState {
    ObjOrder order = objrec_defaultOrder;
    uint32_t startAddress = 0xFFFFFFFF;  // none
    uint32_t startSegment = 0;
    uint32_t textAddress = 0;
    uint32_t relocPosition = 0;
    uint16_t relocItems = 0;
    std::set<std::string> notePsects;  // psects whose TEXT records are notes, not image bytes
};

extern ReadState rd;

// The 18 special symbols the executable layouts use.
struct SpecialSymbol {
    const char* name;
    uint32_t value;
};
extern SpecialSymbol special_symbols[18];

// Reads the module from `in` (named `name`); symbol lines go to `out`.
// Fatal 418..425, and 141 when the input cannot be read.
void bxread_object(FILE* in, FILE* out, const char* name);
