// The library file layout, its reader and writer pieces, and the shroud.
#include "libfmt.h"

namespace {

// The shroud's table. Any 32 bytes would do; changing them makes existing
// p-code libraries unreadable.
constexpr uint8_t kShroudTable[32] = {
    0x5A, 0xC3, 0x17, 0x9E, 0x64, 0x2B, 0xF0, 0x81, 0x3D, 0xA6, 0x4F, 0xD2, 0x08, 0x75, 0xBC, 0xE9,
    0x1C, 0x93, 0x6A, 0x27, 0xD5, 0x40, 0xFB, 0x8E, 0x39, 0xC4, 0x72, 0x0D, 0xA1, 0x5E, 0xE7, 0xB8,
};

// Low byte comes first, so bytes 34 12 give 0x1234. On a short read *v is left untouched.
bool get_u16(FILE* fp, uint32_t* v) {
    int a = getc(fp), b = getc(fp);
    if (a == EOF || b == EOF) return false;
    *v = static_cast<uint32_t>(a) | (static_cast<uint32_t>(b) << 8);
    return true;
}

bool get_u32(FILE* fp, uint32_t* v) {
    uint32_t lo, hi;
    if (!get_u16(fp, &lo) || !get_u16(fp, &hi)) return false;
    *v = lo | (hi << 16);
    return true;
}

// A NUL-terminated string; false when the file ends first. Its length is
// bounded by the file itself.
bool get_string(FILE* fp, std::string* s) {
    s->clear();
    for (;;) {
        int c = getc(fp);
        if (c == EOF) return false;
        if (c == 0) return true;
        s->push_back(static_cast<char>(c));
    }
}

// Keeps just the low 16 bits of v, which put32 relies on for its halves and callers must check
// beforehand.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

// libfmt_read stores type bytes unchecked, so a listing can meet an unknown one; it shows as '?'.
char libfmt_typeLetter(uint8_t type) {
    switch (type) {
    case LIB_SYM_DEFINED:
        return 'D';
    case LIB_SYM_COMMON:
        return 'C';
    case LIB_SYM_UNDEFINED:
        return 'U';
    default:
        return '?';
    }
}

// The reason is preset so that each early return reports it, and success clears it. After a
// failure, entries already read stay in lib and bodyStart is not updated.
bool libfmt_read(FILE* fp, Library* lib, std::string* reason) {
    lib->entries.clear();
    *reason = "unexpected end of file";
    uint32_t dirSize, count;
    if (!get_u16(fp, &dirSize) || !get_u16(fp, &count)) return false;
    uint64_t walked = 0, bodies = 0;
    for (uint32_t m = 0; m < count; m++) {
        LibEntry e;
        uint32_t listSize, symbols;
        if (!get_u16(fp, &listSize) || !get_u16(fp, &symbols) || !get_u32(fp, &e.size) || !get_u32(fp, &e.time) ||
            !get_string(fp, &e.name))
            return false;
        for (uint32_t s = 0; s < symbols; s++) {
            int type = getc(fp);
            LibSymbol sym{static_cast<uint8_t>(type), {}};
            // The type is tested as an int, before the narrowed copy in sym is kept, because EOF
            // would otherwise look like byte 255.
            if (type == EOF || !get_string(fp, &sym.name)) return false;
            e.symbols.push_back(std::move(sym));
        }
        // Bodies follow directory order, so sizes 100, 50 and 8 give offsets 0, 100 and 150.
        e.offset = bodies;
        bodies += e.size;
        walked += libfmt_entrySize(e);
        lib->entries.push_back(std::move(e));
    }
    lib->bodyStart = 4 + walked;
    reason->clear();
    return true;
}

uint32_t libfmt_symbolListSize(const LibEntry& e) {
    uint64_t n = 0;
    for (const LibSymbol& s : e.symbols) n += s.name.size() + 2;
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

// The 13 is two 16-bit fields, two 32-bit fields and the name's NUL. A 5-letter name with one
// 5-letter symbol takes 13 + 5 + 7 = 25 bytes. Must stay in step with libfmt_putEntry, since
// libfmt_read derives bodyStart from it.
uint64_t libfmt_entrySize(const LibEntry& e) { return 13 + e.name.size() + libfmt_symbolListSize(e); }

void libfmt_putHeader(std::vector<uint8_t>& out, uint16_t dirSize, uint16_t count) {
    put16(out, dirSize);
    put16(out, count);
}

void libfmt_putEntry(std::vector<uint8_t>& out, const LibEntry& e) {
    // The masks lose nothing in write_library, where check_limits has already refused directories
    // above 65535 bytes.
    put16(out, libfmt_symbolListSize(e) & 0xFFFF);
    put16(out, static_cast<uint32_t>(e.symbols.size()) & 0xFFFF);
    put32(out, e.size);
    put32(out, e.time);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.push_back(0);
    for (const LibSymbol& s : e.symbols) {
        out.push_back(s.type);
        out.insert(out.end(), s.name.begin(), s.name.end());
        out.push_back(0);
    }
}

// Position lives in s, so a body may be passed in blocks of any size, but each body needs a fresh
// stream.
void libfmt_shroud(ShroudStream& s, uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (!s.pastFirstLine) {
            if (bytes[i] == '\n') s.pastFirstLine = true;
            continue;
        }
        // Counter 70 uses table entry 6 (70 & 31) XOR 2 (70 >> 5). The cast keeps 8 bits, so the
        // pattern repeats after 8192 bytes.
        bytes[i] ^= static_cast<uint8_t>(kShroudTable[s.counter & 31] ^ (s.counter >> 5));
        s.counter++;
    }
}
