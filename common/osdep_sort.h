// Sort and binary search of the containers: an in-place quicksort whose
// order of equal elements is fixed by its partitioning steps (programs print
// sorted lists, so ties must come out the same on every host), and a plain
// binary search.
#pragma once

#include <cstddef>

typedef int (*osdep_compare_fn)(const void* a, const void* b);

// Sorts count elements of size bytes at base in place; qsort's contract.
// Not stable. A null base with 2 or more elements stops the program.
void osdep_qsort(void* base, std::size_t count, std::size_t size, osdep_compare_fn compare);

// Pointer to an element for which compare(key, element) is 0, or null.
void* osdep_bsearch(const void* key, const void* base, std::size_t count, std::size_t size, osdep_compare_fn compare);
