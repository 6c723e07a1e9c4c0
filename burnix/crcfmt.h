// burnix's record format with a running CRC (-UB): a binary stream of a
// dated header, the output's base name, symbol, address and data records,
// and an end record carrying the start address and the CRC of the stream.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "objbody.h"
#include "objrec.h"

// The record writer's state: where the stream goes (from crcfmt_begin) and
// its running CRC.
struct CrcState {
    FILE* out = nullptr;   // the image file
    std::string outName;   // its name, for messages
    bool reverse = false;  // -V: fields laid out back to front
    uint16_t crc = 0;      // running CRC of the bytes counted so far
};

// One byte into the CRC: bits least significant first, polynomial 0x8005,
// no reflection, no final XOR.
uint16_t crcfmt_update(uint16_t r, uint8_t b);

// Where the stream goes and the byte order its fields follow.
void crcfmt_begin(CrcState& cs, FILE* out, const std::string& outName, bool reverse);
// At IDENT: date, date check and name records (the CRC restarts at 0).
void crcfmt_header(CrcState& cs, const ObjOrder& order);
// At each SYM entry: a symbol record.
void crcfmt_symbol(CrcState& cs, const ObjSym& s, const ObjOrder& order);
// One data record (with the address record before it).
void crcfmt_data(CrcState& cs, uint32_t address, const uint8_t* data, uint32_t n, const ObjOrder& order);
// The end record with the start address and the CRC, then the trailer.
void crcfmt_end(CrcState& cs, uint32_t start, const ObjOrder& order);
