// Record layer of the object file format: header, type table, byte-order
// maps and the bounds-checked body cursor.
#include "objrec.h"

#include <cstring>

// Moves records between streams and memory, and decodes fields within a body. objrec_read fills a
// record, then objcur_make wraps its body with the maps in force, and each cursor read checks the
// remaining bytes before advancing. The first failure sets a sticky flag, so callers may read
// several fields and test it once.
const char* const objrec_names[25] = {
    "",         "TEXT",      "PSECT",  "RELOC",   "SYM",     "START",      "END",      "IDENT",     "XPSECT",
    "SEGMENT",  "XSYM",      "SIGNAT", "FNINFO",  "FNCONF",  "SEGSTART",   "PSECTLIM", "LISTRELOC", "LR_TEXT",
    "LR_RELOC", "COND_EXPR", "DABS",   "Unknown", "FNALIGN", "PSECTBOUND", "RECRANGE",
};

const char* objrec_name(int type) {
    // 24 passes and yields the sentinel name, so a known name doesn't prove a valid type.
    if (type < 1 || type > 24) return "Unknown";
    return objrec_names[type];
}

const ObjOrder objrec_defaultOrder = {{0, 1, 2, 3}, {0, 1}};

// A map byte names a position inside its field; a hostile map can hold any
// byte, so the position is taken modulo the field width and a field access
// never leaves its field.
uint16_t objrec_get16(const ObjOrder& o, const uint8_t* f) {
    return static_cast<uint16_t>(f[o.map16[0] & 1] | (f[o.map16[1] & 1] << 8));
}

uint32_t objrec_get32(const ObjOrder& o, const uint8_t* f) {
    uint32_t v = 0;
    // With map32 {1, 0, 3, 2}, field bytes 11 22 33 44 (hex) give 0x33441122.
    for (int k = 0; k < 4; k++) v |= static_cast<uint32_t>(f[o.map32[k] & 3]) << (8 * k);
    return v;
}

void objrec_put16(const ObjOrder& o, uint8_t* f, uint16_t v) {
    f[o.map16[0] & 1] = static_cast<uint8_t>(v);
    f[o.map16[1] & 1] = static_cast<uint8_t>(v >> 8);
}

void objrec_put32(const ObjOrder& o, uint8_t* f, uint32_t v) {
    for (int k = 0; k < 4; k++) f[o.map32[k] & 3] = static_cast<uint8_t>(v >> (8 * k));
}

ObjReadStatus objrec_read(FILE* fp, ObjRecord* rec, size_t limit) {
    uint8_t hdr[OBJ_HEADER_SIZE];
    size_t got = fread(hdr, 1, sizeof hdr, fp);
    rec->length = 0;
    rec->type = 0;
    if (got == 0) return ferror(fp) ? OBJ_READ_ERROR : OBJ_READ_EOF;
    if (got < sizeof hdr) {
        // With one byte read, length holds only the low half of the real length.
        if (got >= 1) rec->length = hdr[0];
        return OBJ_READ_SHORT_HEADER;
    }
    // Assembled by hand because the header ignores the IDENT maps.
    rec->length = static_cast<uint16_t>(hdr[0] | (hdr[1] << 8));
    rec->type = hdr[2];
    if (rec->type == 0 || rec->type > OBJ_TYPE_MAX) return OBJ_READ_BAD_TYPE;
    // The second test keeps a larger caller limit from overrunning the 512-byte body array.
    if (rec->length > limit || rec->length > OBJ_BODY_READ_MAX) return OBJ_READ_TOO_LONG;
    if (fread(rec->body, 1, rec->length, fp) != rec->length) return ferror(fp) ? OBJ_READ_ERROR : OBJ_READ_SHORT_BODY;
    return OBJ_READ_OK;
}

bool objrec_write(FILE* fp, uint8_t type, const uint8_t* body, size_t length) {
    if (length > 0xFFFF) return false;
    uint8_t hdr[OBJ_HEADER_SIZE] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), type};
    if (fwrite(hdr, 1, sizeof hdr, fp) != sizeof hdr) return false;
    // An empty body is never passed to fwrite, so it may be null.
    return length == 0 || fwrite(body, 1, length, fp) == length;
}

ObjCursor objcur_make(const uint8_t* body, size_t len, const ObjOrder& order) {
    return ObjCursor{body, len, 0, &order, false};
}

static bool objcur_need(ObjCursor& c, size_t n) {
    // Testing pos > len first keeps the unsigned subtraction from wrapping, and comparing what is
    // left with n avoids overflow in pos + n.
    if (c.bad || c.pos > c.len || c.len - c.pos < n) {
        c.bad = true;
        return false;
    }
    return true;
}

uint8_t objcur_u8(ObjCursor& c) {
    if (!objcur_need(c, 1)) return 0;
    return c.p[c.pos++];
}

uint16_t objcur_u16(ObjCursor& c) {
    if (!objcur_need(c, 2)) return 0;
    uint16_t v = objrec_get16(*c.order, c.p + c.pos);
    c.pos += 2;
    return v;
}

uint32_t objcur_u32(ObjCursor& c) {
    if (!objcur_need(c, 4)) return 0;
    uint32_t v = objrec_get32(*c.order, c.p + c.pos);
    c.pos += 4;
    return v;
}

std::string_view objcur_str(ObjCursor& c) {
    if (c.bad || c.pos >= c.len) {
        c.bad = true;
        return {};
    }
    // The search is confined to the remaining bytes, so an unterminated string can't run into
    // whatever follows the body.
    const void* nul = memchr(c.p + c.pos, 0, c.len - c.pos);
    if (!nul) {
        c.bad = true;
        return {};
    }
    size_t n = static_cast<const uint8_t*>(nul) - (c.p + c.pos);
    std::string_view s(reinterpret_cast<const char*>(c.p + c.pos), n);
    // The extra one steps over the NUL; an empty string therefore still advances the cursor by one
    // byte.
    c.pos += n + 1;
    return s;
}

void objcur_skip(ObjCursor& c, size_t n) {
    if (objcur_need(c, n)) c.pos += n;
}
