// Byte-order file I/O: fixed-width integers read from and written to binary
// streams in little- or big-endian order. Each returns the number of items
// transferred (1 or 0); a null stream or value pointer aborts.
#pragma once

#include <cstdint>
#include <cstdio>

int osdep_readU8(FILE* f, uint8_t* v);
int osdep_writeU8(FILE* f, uint8_t v);
int osdep_readLEU16(FILE* f, uint16_t* v);
int osdep_writeLEU16(FILE* f, uint16_t v);
int osdep_readBEU16(FILE* f, uint16_t* v);
int osdep_writeBEU16(FILE* f, uint16_t v);
int osdep_readLEU32(FILE* f, uint32_t* v);
int osdep_writeLEU32(FILE* f, uint32_t v);
int osdep_readBEU32(FILE* f, uint32_t* v);
int osdep_writeBEU32(FILE* f, uint32_t v);
int osdep_readLEU64(FILE* f, uint64_t* v);
int osdep_writeLEU64(FILE* f, uint64_t v);
int osdep_readBEU64(FILE* f, uint64_t* v);
int osdep_writeBEU64(FILE* f, uint64_t v);
