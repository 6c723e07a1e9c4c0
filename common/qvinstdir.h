// Installation directories: the install and version directories derived
// from the running program's own path, and the levels below them.
#pragma once

enum {
    QVINSTDIR_FIRST = 0,
    QVINSTDIR_INSTALL = 0,  // the install directory ("qvt")
    QVINSTDIR_VERSION = 1,  // the version directory ("v*")
    QVINSTDIR_BIN = 2,
    QVINSTDIR_DOCS = 3,
    QVINSTDIR_INCLUDE = 4,
    QVINSTDIR_ETC = 5,
    QVINSTDIR_ZOR = 6,
    QVINSTDIR_VEXA = 7,
    QVINSTDIR_QUENRAX = 8,
    QVINSTDIR_ZORAS = 9,
    QVINSTDIR_LAST = 10
};

// The directory of a level (interned; never freed), or null when the
// installation cannot be derived.
const char* qvinstdir(int kind);

// Sets the version directory and the install directory (its parent): 0 on
// success, 1 when the path or its parent does not exist.
int qvinstdir_set(const char* path);
// Forgets both directories: the next query derives them again (tests).
void qvinstdir_reset();
