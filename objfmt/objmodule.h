// Module reader: the records of one object module in order, with the
// byte-order maps and the object code version of its latest IDENT applied,
// for the programs that read objects (librarian, drivers, converters).
#pragma once
#include <cstddef>
#include <cstdio>

#include "objrec.h"

struct ObjReader {
    FILE* fp = nullptr;
    size_t limit = OBJ_BODY_READ_MAX;
    ObjOrder order = objrec_defaultOrder;  // maps of the latest IDENT
    int major = 0, minor = 0;              // its version (0.0 without one)
    bool ended = false;                    // END has been read
};

void objmod_init(ObjReader* r, FILE* fp, size_t limit = OBJ_BODY_READ_MAX);
// The next record of the module. After END, and at a clean end of input,
// OBJ_READ_EOF. An IDENT whose body is too short for its maps is reported
// as OBJ_READ_SHORT_BODY.
ObjReadStatus objmod_next(ObjReader* r, ObjRecord* rec);
