// Record layer of the object file format: the 3-byte record header, the
// record-type table, the two byte-order maps of IDENT and bounds-checked
// field access inside a record body. Every reader and writer of objects,
// relocatable listings and library members goes through this module.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

enum ObjRecType : uint8_t {
    OBJ_TEXT = 1,
    OBJ_PSECT = 2,
    OBJ_RELOC = 3,
    OBJ_SYM = 4,
    OBJ_START = 5,
    OBJ_END = 6,
    OBJ_IDENT = 7,
    OBJ_XPSECT = 8,
    OBJ_SEGMENT = 9,
    OBJ_XSYM = 10,
    OBJ_SIGNAT = 11,
    OBJ_FNINFO = 12,
    OBJ_FNCONF = 13,
    OBJ_SEGSTART = 14,
    OBJ_PSECTLIM = 15,
    OBJ_LISTRELOC = 16,
    OBJ_LR_TEXT = 17,
    OBJ_LR_RELOC = 18,
    OBJ_COND_EXPR = 19,
    OBJ_DABS = 20,
    OBJ_UNKNOWN = 21,
    OBJ_FNALIGN = 22,
    OBJ_PSECTBOUND = 23,
};

constexpr int OBJ_TYPE_MAX = 23;            // highest valid record type
constexpr size_t OBJ_HEADER_SIZE = 3;       // u16 length (always LE) + u8 type
constexpr size_t OBJ_BODY_WRITE_MAX = 509;  // longest body a writer produces
constexpr size_t OBJ_BODY_READ_MAX = 512;   // longest body dump/burnix accept

// The record-name table: index 0 is empty, 1..23 the record types, 24 the
// sentinel "RECRANGE" (not a valid type).
extern const char* const objrec_names[25];
// Name of a record type, "Unknown" outside 1..24.
const char* objrec_name(int type);

// Byte-order maps: map32[k] / map16[k] give the position inside the field of
// byte k of the value (k = 0 the least significant byte).
struct ObjOrder {
    uint8_t map32[4];
    uint8_t map16[2];
};
// The maps in force before any IDENT, and the ones this system writes.
extern const ObjOrder objrec_defaultOrder;

uint16_t objrec_get16(const ObjOrder& o, const uint8_t* field);
uint32_t objrec_get32(const ObjOrder& o, const uint8_t* field);
void objrec_put16(const ObjOrder& o, uint8_t* field, uint16_t v);
void objrec_put32(const ObjOrder& o, uint8_t* field, uint32_t v);

// One record as read: header fields and the body.
struct ObjRecord {
    uint16_t length;
    uint8_t type;
    uint8_t body[OBJ_BODY_READ_MAX];
};

enum ObjReadStatus {
    OBJ_READ_OK,
    OBJ_READ_EOF,           // clean end of input before a header
    OBJ_READ_SHORT_HEADER,  // 1 or 2 bytes of a header, then end of input
    OBJ_READ_BAD_TYPE,      // type 0 or above 23 (type holds it)
    OBJ_READ_TOO_LONG,      // length above the caller's limit (length holds it)
    OBJ_READ_SHORT_BODY,    // end of input inside the body
    OBJ_READ_ERROR,         // the stream failed (errno tells why)
};

// Reads the next record from a stream. The type is checked before the length
// (so a bad type wins); `limit` is the reader's longest accepted body.
ObjReadStatus objrec_read(FILE* fp, ObjRecord* rec, size_t limit);

// Writes header and body in one piece; false when the write did not complete.
bool objrec_write(FILE* fp, uint8_t type, const uint8_t* body, size_t length);

// Bounds-checked sequential reader of one body. A read past the end, or a
// string without its NUL inside the body, sets `bad` and yields 0 / "".
struct ObjCursor {
    const uint8_t* p;
    size_t len;
    size_t pos;
    const ObjOrder* order;
    bool bad;
};

ObjCursor objcur_make(const uint8_t* body, size_t len, const ObjOrder& order);
inline bool objcur_atEnd(const ObjCursor& c) { return c.pos >= c.len; }
inline size_t objcur_left(const ObjCursor& c) { return c.pos < c.len ? c.len - c.pos : 0; }
uint8_t objcur_u8(ObjCursor& c);
uint16_t objcur_u16(ObjCursor& c);
uint32_t objcur_u32(ObjCursor& c);
std::string_view objcur_str(ObjCursor& c);
// Skips n bytes (bad when fewer remain).
void objcur_skip(ObjCursor& c, size_t n);
