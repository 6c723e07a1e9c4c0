// The metadata side of dump: recognises program metadata files by content
// and prints them. The metadata reader is not part of this build yet, so a
// metadata file is reported as unreadable; printing plugs in here.
#pragma once
#include <cstdio>

// True when `path` is a metadata file; it has then been handled (printed, or
// reported as unreadable) and must not be dumped as an object.
bool dumpmeta_handle(const char* path, FILE* out);
