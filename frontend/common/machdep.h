// The Vexa compiler's built-in functions, as -mprint-builtins lists them.
#pragma once

struct Vector;

// The built-in names (a vector made on first use and kept for the run).
Vector* machdep_builtins();
// Compare callback of vec_sort: names compared with their leading
// underscores skipped, then whole; never equal.
int machdep_compareNames(const void* a, const void* b);
// Prints the names sorted, one per line.
void printBuiltinList();
