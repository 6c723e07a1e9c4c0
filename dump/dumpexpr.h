// Printing of complex relocation expressions for dump: the postfix stream is
// read onto a bounded stack of texts and printed as an infix tree.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "objrec.h"

// Most nodes one expression may hold; a longer stream prints
// "(expression too deep)" in place of the tree.
constexpr size_t DUMPEXPR_STACK_MAX = 256;

// Prints one stream (through its terminating code 0 or 18): "Key:" lines
// at once, then "\t\t", the tree and a newline.
void dumpexpr_print(FILE* out, const uint8_t* stream, size_t len, const ObjOrder& order);
