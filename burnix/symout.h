// burnix symbol lists: the plain symbol file of -S and the "SA" lines that
// -MA puts ahead of the S-records.
#pragma once
#include <cstdio>

#include "objbody.h"

// Opens the -S symbol file for text writing (fatal 141 "symbol").
void symout_open(const char* path);
// Whether SYM records are wanted by any symbol output of this run.
bool symout_wanted();
// Hands one SYM entry to the symbol outputs; `out` is the image file.
void symout_entry(const ObjSym& s, FILE* out);
// Closes the symbol file (error 739 when closing fails).
void symout_close();
