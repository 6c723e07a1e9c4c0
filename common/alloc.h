// Checked allocation: every allocation failure is one fatal message ("out of
// memory"), so no caller ever tests for a null result. Blocks are released
// with free().
#pragma once

#include <cstdarg>
#include <cstddef>

// Zero-filled block of `size` bytes (a request of 0 bytes still gives a block).
void* checked_calloc(std::size_t size);
// Zero-filled block of count * size bytes; an overflowing product is out of memory.
void* checked_callocN(std::size_t count, std::size_t size);
// New copy of a text (the copies of the string cache come from here).
char* checked_strdup(const char* text);
// New string: a followed by b.
char* checked_strjoin(const char* a, const char* b);
// As checked_strjoin, then frees a.
char* checked_strjoinFree(char* a, const char* b);
// New string holding the printf output, at most 4095 characters: longer
// output is cut there with "buffer overflow in vsnprintf" on standard error.
char* checked_sprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
char* checked_vsprintf(const char* format, va_list ap);

// Raises the fatal "out of memory" message; never returns.
[[noreturn]] void checked_outOfMemory();
