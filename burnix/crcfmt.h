// burnix's record format with a running CRC (-UB): a binary stream of a
// dated header, the output's base name, symbol, address and data records,
// and an end record carrying the start address and the CRC of the stream.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "objbody.h"
#include "objrec.h"

// One byte into the CRC: bits least significant first, polynomial 0x8005,
// no reflection, no final XOR.
uint16_t crcfmt_update(uint16_t r, uint8_t b);

// Where the stream goes and the byte order its fields follow.
void crcfmt_begin(FILE* out, const std::string& outName);
// At IDENT: date, date check and name records (the CRC restarts at 0).
void crcfmt_header(const ObjOrder& order);
// At each SYM entry: a symbol record.
void crcfmt_symbol(const ObjSym& s, const ObjOrder& order);
// One data record (with the address record before it).
void crcfmt_data(uint32_t address, const uint8_t* data, uint32_t n, const ObjOrder& order);
// The end record with the start address and the CRC, then the trailer.
void crcfmt_end(uint32_t start, const ObjOrder& order);
