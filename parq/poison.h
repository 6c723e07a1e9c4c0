// Marks for the address sanitizer on records that the parser's own stores
// keep for reuse (symbols, tree nodes): a record on a free list is marked
// unreadable, so a use after it was given back is reported where it
// happens. Nothing in builds without the sanitizer.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
inline void poison_region(const void* p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
inline void unpoison_region(const void* p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
inline void poison_region(const void*, size_t) {}
inline void unpoison_region(const void*, size_t) {}
#endif
