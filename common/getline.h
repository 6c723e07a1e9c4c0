// Line readers: one whole line of any length from an open stream, line end
// kept. getline_ readers hand the caller a buffer of its own; the interned
// reader cache_readLine lives with the string cache (strcache.h).
#pragma once

#include <cstddef>
#include <cstdio>

#include "strcache.h"

// A new buffer (free() it) holding the next line with its line feed; a last
// line without one is returned as it is. *length receives the line's length
// in bytes, *size the buffer's size (a multiple of 150). Null at end of file.
char* getline_grow(FILE* stream, std::size_t* length, std::size_t* size);
char* getline_read(FILE* stream);
char* getline_readLen(FILE* stream, std::size_t* length);
// Drops the readers' reused line storage (for tests).
void getline_reset();

// Reads with cache_readLine; stores a new copy (free() it) in *out and
// returns it; at end of file returns null and leaves *out alone.
char* readline_dup(char** out, FILE* stream);
