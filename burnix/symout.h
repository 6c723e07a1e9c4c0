// burnix symbol lists: the plain symbol file of -S and the "SA" lines that
// -MA puts ahead of the S-records.
#pragma once
#include <cstdio>
#include <string>

#include "objbody.h"

// The -S symbol file, open from symout_open to symout_close.
struct SymoutState {
    FILE* file = nullptr;
    std::string path;  // its name, to remove it when closing fails
};

struct BxContext;

// Opens the -S symbol file for text writing (fatal 141 "symbol").
void symout_open(SymoutState& so, const std::string& path);
// Whether SYM records are wanted by any symbol output of this run.
bool symout_wanted(const BxContext& bx);
// Hands one SYM entry to the symbol outputs; `out` is the image file.
void symout_entry(BxContext& bx, const ObjSym& s, FILE* out);
// Closes the symbol file (error 739 when closing fails).
void symout_close(SymoutState& so);
