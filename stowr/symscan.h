// The symbol scans that give a library entry its symbol list: the public
// symbols of an object module (its SYM and DABS records) and of a p-code
// module (its "[v" and "[i" records), with the module's body size.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "libfmt.h"

// Most symbols one module may have.
constexpr size_t SCAN_MAX_SYMBOLS = 8000;

enum ScanStatus {
    SCAN_OK,
    SCAN_MALFORMED,  // the reason says what is wrong with the module
    SCAN_TOO_MANY,   // more than SCAN_MAX_SYMBOLS
};

struct ScanResult {
    std::vector<LibSymbol> symbols;  // in the order met, each name once
    uint32_t size = 0;               // body size: the module's bytes
    std::string reason;              // SCAN_MALFORMED: the text after the file name
};

// The byte-order maps of the first IDENT of a run: every later object of the
// same run must carry the same six bytes.
struct ScanRunState {
    bool haveIdent = false;  // an IDENT has been seen in this run
    uint8_t maps[6] = {};    // its 32-bit then 16-bit map
};

// Object module from the stream's current position through its END record.
ScanStatus symscan_object(FILE* fp, ScanRunState& run, ScanResult* out);
// P-code module: the whole stream.
ScanStatus symscan_pcode(FILE* fp, ScanResult* out);
// Whether the list holds a definition or common symbol (else the librarian
// warns that the module defines nothing).
bool symscan_definesSomething(const std::vector<LibSymbol>& symbols);
