// The package zip's library, loaded the first time a file goes into the
// package: a run without a package never maps it (nor what it pulls in:
// the compression and crypto libraries), so a pass starts as fast as a
// program that links only the C and C++ runtimes.
#pragma once

#include <zip.h>

// The library's calls the trace facility makes.
struct QvZipApi {
    decltype(&zip_open) open;
    decltype(&zip_source_file) source_file;
    decltype(&zip_source_free) source_free;
    decltype(&zip_file_add) file_add;
    decltype(&zip_set_file_compression) set_file_compression;
    decltype(&zip_file_set_comment) file_set_comment;
    decltype(&zip_close) close;
    decltype(&zip_discard) discard;
};

// The library's calls, or null when it cannot be loaded (the caller warns
// as for a package it cannot open). Loaded once per run.
const QvZipApi* qvzip_api(void);
