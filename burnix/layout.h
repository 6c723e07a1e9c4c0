// burnix's executable layouts: the load-time relocation items and their
// tables, the MS-DOS and CP/M-86 headers, COFF and x.out, the segmented
// "OB" executable, the N and P headers and the segment address table. The
// reader hands them what it meets; write_image calls them around its loop.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "objbody.h"

// One segment of the segment table (SEGMENT records).
struct SegmentEntry {
    uint32_t size;  // as read; rounded up to 16 by the layouts that say so
    uint32_t base;  // address of the segment in the image
    uint32_t loadBase;
    uint16_t selector;
    uint16_t kind;  // 1 code, 2 other, 3 once written shorter than its size
    uint16_t attributes;
    std::vector<uint32_t> fixups;  // offsets of relocation items from the base
};

// One load-time relocation item.
struct RelocItem {
    uint32_t segment;  // -8 with segment parts: 1 code, 2 data, 0 other
    uint32_t low;      // address AND 0xFFFF
    uint32_t high;     // address >> 16, with segment parts or -N/-P
};

// COFF: the sections' places and sizes, from the header to the symbol table.
struct Coff {
    uint32_t textOffset, dataOffset, textSize, dataSize, bssSize;
};

// What the layouts collect while the object is read, and the output they
// write the headers and tables to; a run's context holds one.
struct LayoutState {
    std::vector<SegmentEntry> segments;  // the segment table (-A, -g, -x)
    std::vector<RelocItem> items;        // relocation items, in the order met
    std::vector<uint8_t> symbols;        // symbol records of -U, -x, -A or -P
    std::vector<uint8_t> names;          // their names: the COFF string table or the -A names
    uint32_t symbolCount = 0;
    uint32_t symbolBytes = 0;   // x.out: records with their names
    uint32_t stringOffset = 4;  // COFF: offset of the next name
    FILE* out = nullptr;        // the image file, as write_image hands it on
    std::string outName;        // its name, for messages
    // Dos_hdr mode: -L with a relocation symbol "Dos_hdr" of value 0 puts
    // the MS-DOS relocation table at offset 80; decided once, before the
    // position is moved there.
    bool dosHdr = false;
    Coff coff = {};
    uint32_t pSymbolPosition = 0;  // P header: where the symbol table's offset goes
};

struct BurnixSettings;
struct BxContext;
struct ReadState;

// The value of a special symbol by name (0 when never set).
uint32_t layout_special(const ReadState& read, const char* name);

// Reading: one accepted RELOC entry at `address` (TEXT address + offset)
// naming `target`, in the TEXT record at `textAddress`; one SEGMENT entry; one XSYM entry; one SYM entry for the
// COFF or P symbol table (false when neither takes it).
void layout_relocItem(BxContext& bx, uint32_t textAddress, uint32_t address, std::string_view target);
void layout_segment(BxContext& bx, const ObjSegment& s);
void layout_xsym(BxContext& bx, const ObjSym& s);
bool layout_sym(BxContext& bx, const ObjSym& s);

// Writing, in write_image's order. `lowest` and `top` are the lowest written
// address and one past the highest; `start` the start address.
void layout_tableBeforeChecksums(BxContext& bx, FILE* out, const std::string& outName);
void layout_afterChecksums(BxContext& bx);
// Writes the headers; returns the binary base (file offset = address - base).
int64_t layout_headers(BxContext& bx, FILE* out, const std::string& outName, uint32_t lowest, uint64_t top, uint32_t start);
// The segmented layout writes its own segments in place of the record loop.
bool layout_replacesLoop(const BurnixSettings& opts);
void layout_segmented(BxContext& bx, FILE* out, const std::string& outName, uint64_t top, uint32_t start);
// The tails after the record loop: symbol tables and relocation lists.
void layout_tail(BxContext& bx, FILE* out, const std::string& outName);
