// The library file: a 4-byte header, a directory of module entries (sizes,
// time stamp, name, public symbols) and the module bodies back to back; and
// the shroud that obscures p-code module bodies inside a library.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Directory symbol types and their letters.
enum : uint8_t { LIB_SYM_DEFINED = 0, LIB_SYM_COMMON = 2, LIB_SYM_UNDEFINED = 6 };
char libfmt_typeLetter(uint8_t type);

struct LibSymbol {
    uint8_t type;  // LIB_SYM_*
    std::string name;
};

struct LibEntry {
    uint32_t size = 0;               // body size in bytes
    uint32_t time = 0;               // seconds since 1970 of the run that added it
    std::string name;                // module name as stored
    std::vector<LibSymbol> symbols;  // the module's public symbols
    uint64_t offset = 0;             // body offset from the start of the bodies (read only)
};

struct Library {
    std::vector<LibEntry> entries;
    uint64_t bodyStart = 0;  // file offset of the first body (after the walked directory)
};

// The 16-bit header fields cannot describe more than this.
constexpr uint32_t LIB_MAX_MODULES = 0xFFFF;
constexpr uint32_t LIB_MAX_DIRECTORY = 0xFFFF;

// Reads header and directory from the start of `fp`. The directory is walked
// rather than trusting the header's size. False with `reason` set ("unexpected
// end of file") when the file stops inside them.
bool libfmt_read(FILE* fp, Library* lib, std::string* reason);
// Bytes of an entry's symbol list (name length + 2 per symbol) and of the
// whole entry (13 + name length + symbol list).
uint32_t libfmt_symbolListSize(const LibEntry& e);
uint64_t libfmt_entrySize(const LibEntry& e);
// Appends the header or one directory entry in the file's layout.
void libfmt_putHeader(std::vector<uint8_t>& out, uint16_t dirSize, uint16_t count);
void libfmt_putEntry(std::vector<uint8_t>& out, const LibEntry& e);

// The shroud of a p-code body: the first line stays in clear, every later
// byte is combined with a 32-byte table and a running counter. The transform
// is its own inverse, so one stream serves storing and extracting. It only
// keeps the text from being read at a glance; it protects nothing.
struct ShroudStream {
    bool pastFirstLine = false;  // the signature line has been passed
    uint32_t counter = 0;        // bytes transformed so far
};
void libfmt_shroud(ShroudStream& s, uint8_t* bytes, size_t n);
