// The record printers of dump: one printer per record type, the byte-order
// and version state carried from IDENT to IDENT, and the record loop over
// one input stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "objrec.h"

struct DumpState {
    ObjOrder order = objrec_defaultOrder;
    int major = 0, minor = 0;   // object code version of the last IDENT
    uint16_t recordNumber = 0;  // counts every record of every input
    bool ascii = false;         // character column in TEXT dumps
    FILE* out = stdout;
};

typedef void (*dump_printer_fn)(DumpState& st, const ObjRecord& rec);

struct RecordPrinter {
    const char* name;
    dump_printer_fn printer;
};
// Indexed by record type: 0 empty, 1..23 the record types, 24 RECRANGE.
extern const RecordPrinter record_printers[25];

// Dumps the first module of `in` (up to and including its END record).
// Bad records raise the fatal messages 380..383.
// `name` is the input's name for a read failure (141).
void dumprec_module(DumpState& st, FILE* in, const char* name);
