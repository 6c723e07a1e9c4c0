// burnix's object reader: one module of the linker's absolute object file,
// record by record, into the paged image, collecting the start address, the
// symbols it needs and the load-time relocation items.
#pragma once
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "objrec.h"

// One of the special symbols the executable layouts use.
struct SpecialSymbol {
    const char* name;
    uint32_t value;  // 0 until the module defines it
};

// What the reader collects from the module for the writers.
struct ReadState {
    ObjOrder order = objrec_defaultOrder;
    uint32_t startAddress = 0xFFFFFFFF;  // none
    uint32_t startSegment = 0;
    uint32_t textAddress = 0;
    uint32_t relocPosition = 0;
    uint16_t relocItems = 0;
    std::set<std::string> notePsects;  // psects whose TEXT records are notes, not image bytes
    SpecialSymbol specials[18] = {
        {"__Htext", 0},    {"__Hdata", 0},    {"__Hbss", 0}, {"__Ldata", 0},    {"__Hstack", 0}, {"__Bstack", 0},
        {"__Bdata", 0},    {"__H_TEXT", 0},   {"__Bbss", 0}, {"__Ltext", 0},    {"__Lbss", 0},   {"__Btext", 0},
        {"large_code", 0}, {"large_data", 0}, {"is386", 0},  {"atxsegadr_", 0}, {"__L_TEXT", 0}, {"__B_TEXT", 0},
    };
};

struct BxContext;

// Reads the module from `in` (named `name`); symbol lines go to `out`.
// Fatal 418..425, and 141 when the input cannot be read.
void bxread_object(BxContext& bx, FILE* in, FILE* out, const char* name);
