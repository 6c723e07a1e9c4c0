// The metadata side of dump: recognises program metadata files by content
// and prints them with the metadata dump. The stack-usage sections that
// follow for some files come with the stack reports; until then nothing is
// said about stacks.
#pragma once
#include <cstdio>

// True when `path` is a readable metadata file; it has then been printed
// and must not be dumped as an object. A file that does not read as
// metadata is left to the object dump.
bool dumpmeta_handle(const char* path, FILE* out);
