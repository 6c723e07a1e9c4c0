// burnix's executable layouts and relocation tables.
#include "layout.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "alert.h"
#include "image.h"
#include "objread.h"
#include "options.h"

namespace {

// COFF: the sections' places and sizes, from the header to the symbol table.
struct Coff {
    uint32_t textOffset, dataOffset, textSize, dataSize, bssSize;
};

// The state the layouts collect while the object is read, and the output
// they write the headers and tables to.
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

LayoutState lay;

// ---- fields ----------------------------------------------------------------------------

// A field of `width` bytes through the object's byte-order map, back to
// front with -V.
void put(std::vector<uint8_t>& b, uint32_t v, int width) {
    if (width == 1) {
        b.push_back(static_cast<uint8_t>(v));
        return;
    }
    uint8_t f[4] = {0, 0, 0, 0};
    const uint8_t* map = width == 4 ? rd.order.map32 : rd.order.map16;
    for (int k = 0; k < width; k++) {
        int pos = (bx.reverseOrder ? map[width - 1 - k] : map[k]) & (width - 1);
        f[pos] = static_cast<uint8_t>(v >> (8 * k));
    }
    b.insert(b.end(), f, f + width);
}

void put_zeros(std::vector<uint8_t>& b, size_t n) { b.insert(b.end(), n, 0); }

// A 32-bit little-endian word whatever the maps (the relocation lists).
void put_le32(std::vector<uint8_t>& b, uint32_t v) {
    for (int k = 0; k < 4; k++) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

[[noreturn]] void write_failed() { alert_fatal(413 /* "write error on \"%s\"" */, lay.outName.c_str()); }

void write_at(uint64_t offset, const std::vector<uint8_t>& b) {
    if (fseeko(lay.out, static_cast<off_t>(offset), SEEK_SET) != 0) write_failed();
    if (!b.empty() && fwrite(b.data(), 1, b.size(), lay.out) != b.size()) write_failed();
}

void write_here(const std::vector<uint8_t>& b) {
    if (!b.empty() && fwrite(b.data(), 1, b.size(), lay.out) != b.size()) write_failed();
}

uint64_t file_size() {
    if (fflush(lay.out) != 0 || fseeko(lay.out, 0, SEEK_END) != 0) write_failed();
    return static_cast<uint64_t>(ftello(lay.out));
}

// Stores bytes into the image (the tables that live inside the program).
void store(uint32_t address, const std::vector<uint8_t>& b) {
    if (!b.empty()) store_image_byte(b.data(), address, b.size());
}

uint32_t sym(const char* name) { return layout_special(name); }

void require_start_at_zero(uint32_t lowest) {
    if (lowest != 0) alert_fatal(412 /* "text does not start at 0" */);
}

bool is_text_psect(std::string_view p) { return p == "_TEXT" || p == "text" || p == "ltext"; }

// Symbol type of the x.out and segmented symbol records.
uint16_t segmented_symbol_type(const ObjSym& s) {
    uint16_t t = (s.flags & OBJ_SYM_GLOBAL) ? 0x20 : 0;
    if (s.psect.empty()) return static_cast<uint16_t>(t + 1);
    if (is_text_psect(s.psect)) return static_cast<uint16_t>(t + 2);
    if (s.psect == "bss" || s.psect == "lbss") return static_cast<uint16_t>(t + 4);
    return static_cast<uint16_t>(t + 3);
}

// ---- relocation tables -------------------------------------------------------------------

bool dos_hdr_mode() { return lay.dosHdr; }

bool cpm_fixups() { return bx.layout8 && bx.segParts; }

uint32_t item_address(const RelocItem& r) { return (r.high << 16) | r.low; }

// The MS-DOS relocation table at offset 80 of the output.
void table_dos_hdr() {
    std::vector<uint8_t> b;
    for (const RelocItem& r : lay.items) {
        put(b, r.low & 15, 2);
        put(b, ((r.high << 12) | (r.low >> 4)) & 0xFFFF, 2);
    }
    write_at(80, b);
}

// The table inside the image at the relocation-table position.
void table_in_image() {
    std::vector<uint8_t> b;
    uint32_t n = static_cast<uint32_t>(lay.items.size());
    b.push_back(static_cast<uint8_t>(n));
    b.push_back(static_cast<uint8_t>(n >> 8));
    for (const RelocItem& r : lay.items) {
        b.push_back(static_cast<uint8_t>(r.low));
        b.push_back(static_cast<uint8_t>(r.low >> 8));
        if (bx.segParts) {
            b.push_back(static_cast<uint8_t>(r.high));
            b.push_back(static_cast<uint8_t>(r.high >> 8));
        }
    }
    store(rd.relocPosition, b);
}

void put_paragraph_pair(std::vector<uint8_t>& b, uint32_t address) {
    put_le32(b, address & 15);
    put_le32(b, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(address >> 4))));
}

// The CP/M-86 fixup groups: code items, then data items.
void table_cpm_groups() {
    if (lay.items.size() > 7500) alert_fatal(428 /* "too many segment fixups" */);
    std::vector<RelocItem> v = lay.items;
    std::sort(v.begin(), v.end(), [](const RelocItem& a, const RelocItem& b) {
        if (a.segment != b.segment) return a.segment < b.segment;
        return item_address(a) < item_address(b);
    });
    size_t k = 0;
    if (v.empty() || v[0].segment != 1) alert_fatal(429 /* "bad segment fixups" */);
    while (k < v.size() && v[k].segment == 1) k++;
    std::vector<uint8_t> b;
    put_le32(b, static_cast<uint32_t>(k));
    for (size_t i = 0; i < k; i++) put_paragraph_pair(b, item_address(v[i]));
    if (k >= v.size() || v[k].segment != 2) alert_fatal(429 /* "bad segment fixups" */);
    put_le32(b, static_cast<uint32_t>(v.size() - k));
    for (size_t i = k; i < v.size(); i++) put_paragraph_pair(b, item_address(v[i]));
    write_at(static_cast<uint64_t>(rd.relocPosition) + 128, b);
}

// The byte-delta list of the N and P layouts. A repeated address would give
// a distance of 0, which ends the list: the repeat is dropped instead.
void table_byte_deltas() {
    std::vector<uint32_t> a;
    for (const RelocItem& r : lay.items) a.push_back(item_address(r));
    std::sort(a.begin(), a.end());
    a.erase(std::unique(a.begin(), a.end()), a.end());
    std::vector<uint8_t> b;
    put(b, a[0], 4);
    size_t deltas = 0;
    for (size_t i = 1; i < a.size(); i++) {
        uint32_t d = a[i] - a[i - 1];
        while (d > 254) {
            b.push_back(1);
            d -= 254;
            deltas++;
        }
        b.push_back(static_cast<uint8_t>(d));
        deltas++;
    }
    b.push_back(0);
    if ((4 + deltas) % 2 == 0) b.push_back(0);
    write_at(rd.relocPosition, b);
}

// ---- headers ------------------------------------------------------------------------------

struct DosExtra {
    uint32_t minimum, maximum;
};

DosExtra dos_extra() {
    int64_t memTop = bx.layoutNumberGiven ? static_cast<int64_t>(sym("__Hbss")) + bx.layoutNumber : 0x10000;
    if (memTop > 0xFFFFF) memTop = 0xFFFF0;
    int64_t hdata = sym("__Hdata");
    int64_t maximum = ((0xF - hdata + memTop) >> 4) + 2;
    int64_t minimum = (static_cast<int64_t>(sym("__Hbss")) + 0x1000 - hdata) / 16;
    if (minimum > maximum) minimum = maximum;
    return {static_cast<uint32_t>(minimum), static_cast<uint32_t>(maximum)};
}

int64_t header_msdos(uint32_t lowest, uint32_t start) {
    require_start_at_zero(lowest);
    bool dh = dos_hdr_mode();
    uint32_t n = static_cast<uint32_t>(lay.items.size());
    uint32_t hsize = 0x100;
    if (dh) {
        hsize = ((n * 4 + 12) & ~15u) + 0x50;
        if (hsize < 0x100) hsize = 0x100;
    }
    int64_t textSize = static_cast<int64_t>(sym("__Htext")) + sym("__Btext") - sym("__Ltext");
    int64_t dataSize = static_cast<int64_t>(sym("__Hdata")) + sym("__Bdata") - sym("__Ldata");
    uint32_t total = static_cast<uint32_t>(std::max(textSize, dataSize) + hsize);
    DosExtra ex = dos_extra();
    uint32_t stackBase = sym("__Bstack") ? sym("__Bstack") : sym("__Bdata");
    uint32_t sp = sym("__Bstack") == 0 ? sym("__Hbss") + 0x800 : sym("__Hstack");
    uint64_t have = file_size();
    if (have < total) {
        std::vector<uint8_t> zeros(static_cast<size_t>(total - have), 0);
        write_at(have, zeros);
    }
    std::vector<uint8_t> h = {'M', 'Z'};
    put(h, total & 0x1FF, 2);
    put(h, (total + 0x1FF) >> 9, 2);
    put(h, dh ? n : 0, 2);
    put(h, hsize >> 4, 2);
    put(h, ex.minimum, 2);
    put(h, ex.maximum, 2);
    put(h, stackBase >> 4, 2);
    put(h, sp, 2);
    put(h, 0, 2);      // checksum
    put(h, start, 2);  // instruction pointer
    put(h, 0, 2);      // code segment
    put(h, dh ? 0x50 : 0, 2);
    put_zeros(h, 72 - h.size());
    write_at(0, h);
    return -static_cast<int64_t>(hsize);
}

int64_t header_cpm86(uint32_t lowest) {
    require_start_at_zero(lowest);
    DosExtra ex = dos_extra();
    int32_t bdata = static_cast<int32_t>(sym("__Bdata"));
    int32_t codeLen = (bdata + 15) / 16;
    int32_t dataLen =
        (static_cast<int32_t>(sym("__Bbss")) - bdata + 19 + static_cast<int32_t>(lay.items.size()) * 4) / 16;
    std::vector<uint8_t> h;
    h.push_back(1);
    put(h, static_cast<uint32_t>(codeLen), 2);
    put(h, 0, 2);
    put(h, static_cast<uint32_t>(codeLen), 2);
    put(h, static_cast<uint32_t>(codeLen), 2);
    h.push_back(2);
    put(h, static_cast<uint32_t>(dataLen), 2);
    put(h, 0, 2);
    put(h, static_cast<uint32_t>(dataLen) + ex.minimum, 2);
    put(h, static_cast<uint32_t>(dataLen) + ex.maximum, 2);
    put_zeros(h, 128 - h.size());
    write_at(0, h);
    return -128;
}

// COFF: header, optional header and three section headers.
void coff_section(std::vector<uint8_t>& h, const char* name, uint32_t addr, uint32_t size, uint32_t offset,
                  uint32_t flags) {
    uint8_t n[8] = {};
    memcpy(n, name, std::min(strlen(name), sizeof n));
    h.insert(h.end(), n, n + 8);
    put(h, addr, 4);
    put(h, addr, 4);
    put(h, size, 4);
    put(h, offset, 4);
    put(h, 0, 4);
    put(h, 0, 4);
    put(h, 0, 2);
    put(h, 0, 2);
    put(h, flags, 4);
}

int64_t header_coff(uint32_t start) {
    constexpr uint32_t H = 20 + 28 + 3 * 40;
    uint32_t btext = sym("__Btext");
    if (btext != 0 && btext < H) alert_fatal(415 /* "text offset too low in COFF file" */);
    lay.coff.textOffset = btext ? btext : H;
    uint32_t bdata = sym("__Bdata");
    if (bx.layoutUT && bdata == 0) bdata = sym("__Htext");
    lay.coff.dataOffset = bdata + lay.coff.textOffset;
    lay.coff.textSize = (sym("__Htext") - sym("__Ltext") + 3) & ~3u;
    lay.coff.dataSize = (sym("__Hdata") - sym("__Ldata") + 3) & ~3u;
    lay.coff.bssSize = (sym("__Hbss") - sym("__Lbss") + 3) & ~3u;
    std::vector<uint8_t> h;
    put(h, bx.coffMagic, 2);
    put(h, 3, 2);
    put(h, static_cast<uint32_t>(time(nullptr)), 4);
    put(h, lay.coff.dataOffset + lay.coff.dataSize, 4);
    put(h, lay.symbolCount, 4);
    put(h, 28, 2);
    put(h, 0x0207, 2);
    put(h, bx.layoutUT ? 0x0107 : 0x010B, 2);
    put(h, 0, 2);
    put(h, lay.coff.textSize, 4);
    put(h, lay.coff.dataSize, 4);
    put(h, lay.coff.bssSize, 4);
    put(h, start, 4);
    put(h, sym("__Ltext"), 4);
    put(h, sym("__Ldata"), 4);
    coff_section(h, ".text", sym("__Ltext"), lay.coff.textSize, lay.coff.textOffset, 0x20);
    coff_section(h, ".data", sym("__Ldata"), lay.coff.dataSize, lay.coff.dataOffset, 0x40);
    coff_section(h, ".bss", sym("__Lbss"), lay.coff.bssSize, 0, 0x80);
    write_at(0, h);
    return static_cast<int64_t>(btext) - lay.coff.textOffset;
}

uint32_t size_in_file(const SegmentEntry& s, uint64_t top) {
    if (s.base >= top) return 0;
    uint64_t left = top - s.base;
    return static_cast<uint32_t>(left < s.size ? left : s.size);
}

void round_segments() {
    for (SegmentEntry& s : lay.segments) s.size = (s.size + 15) & ~15u;
}

int64_t header_xout(uint64_t top) {
    round_segments();
    uint32_t n = static_cast<uint32_t>(lay.segments.size());
    uint32_t dataStart = 96 + (n + 1) * 32;
    uint32_t text = 0, data = 0, bss = 0, entrySel = 0;
    bool haveCode = false;
    for (const SegmentEntry& s : lay.segments) {
        if (s.kind == 1) {
            text += s.size;
            if (!haveCode) entrySel = s.selector;
            haveCode = true;
        } else if (s.kind == 2 && !(s.attributes & 0x10)) {
            uint32_t f = size_in_file(s, top);
            data += f;
            bss += s.size - f;
        }
    }
    const std::string& arg = bx.xoutArg;
    uint32_t env = 0xD807 + (arg.size() > 0 && arg[0] == 'l' ? 0x40 : 0) + (arg.size() > 1 && arg[1] == 'l' ? 0x20 : 0);
    std::vector<uint8_t> h;
    put(h, 0x0206, 2);
    put(h, 44, 2);
    put(h, text, 4);
    put(h, data, 4);
    put(h, bss, 4);
    put(h, lay.symbolBytes, 4);
    put(h, 0, 4);
    put(h, 0, 4);
    h.push_back(!arg.empty() && arg[0] == '3' ? 'J' : 'i');
    h.push_back('d');
    put(h, env, 2);
    put_zeros(h, 20);
    put(h, 96, 4);
    put(h, (n + 1) * 32, 4);
    put(h, 0, 4);
    put(h, 0, 4);
    h.push_back(0);
    h.push_back(0);
    h.push_back(1);
    h.push_back(2);
    put(h, entrySel, 2);
    put(h, 0, 2);
    put_zeros(h, 96 - h.size());
    // The segment table, then the entry of the symbol table.
    uint32_t offset = dataStart, lastOffset = dataStart, lastSize = 0;
    for (const SegmentEntry& s : lay.segments) {
        uint32_t f = size_in_file(s, top);
        offset = s.base == 0 ? lastOffset : dataStart + s.base;
        put(h, s.kind, 2);
        put(h, static_cast<uint32_t>(s.attributes + (f < s.size ? 4 : 0)), 2);
        put(h, s.selector, 2);
        put(h, 0, 2);
        put(h, offset, 4);
        put(h, f, 4);
        put(h, s.size, 4);
        put(h, s.loadBase, 4);
        put_zeros(h, 8);
        lastOffset = offset;
        lastSize = s.size;
    }
    uint32_t symOffset = (lastOffset + lastSize + 15) & ~15u;
    put(h, 3, 2);
    put(h, 1, 2);
    put(h, 0, 2);
    put(h, 0, 2);
    put(h, symOffset, 4);
    put(h, lay.symbolBytes, 4);
    put_zeros(h, 16);
    write_at(0, h);
    write_at(symOffset, lay.symbols);
    return -static_cast<int64_t>(dataStart);
}

int64_t header_n(uint32_t lowest) {
    require_start_at_zero(lowest);
    uint32_t hdata = sym("__Hdata"), hbss = sym("__Hbss");
    if (hbss == 0 && hdata != 0) hbss = hdata;
    uint32_t memory = (bx.layoutNumberGiven ? bx.layoutNumber : 0x10000) + sym("__Hbss");
    std::vector<uint8_t> h;
    for (uint32_t v : {0x04100301u, 0x40u, sym("__Htext"), hdata - sym("__Ldata"), hbss - hdata, 0u, memory, 0u}) {
        put(h, v, 4);
        put_zeros(h, 4);
    }
    write_at(0, h);
    rd.relocPosition = hdata + 0x40 + sym("__Bdata");
    return -0x40;
}

int64_t header_p(uint32_t lowest) {
    require_start_at_zero(lowest);
    if (bx.layoutNumberGiven) {
        std::vector<uint8_t> b;
        put(b, bx.layoutNumber, 4);
        store(2, b);
    }
    uint32_t htext = sym("__Htext"), lbss = sym("__Lbss");
    std::vector<uint8_t> h;
    put(h, 0x601A, 2);
    put(h, htext, 4);
    put(h, lbss - htext, 4);
    put(h, sym("__Hbss") - lbss, 4);
    put(h, lay.symbolCount * 14, 4);
    put_zeros(h, 10);
    write_at(0, h);
    uint32_t base = sym("__Hdata") + sym("__Bdata");
    lay.pSymbolPosition = base + 0x1C;
    rd.relocPosition = lay.symbolCount * 14 + 0x1C + base;
    return -0x1C;
}

}  // namespace

void layout_reset() { lay = LayoutState(); }

uint32_t layout_special(const char* name) {
    for (const SpecialSymbol& s : rd.specials)
        if (strcmp(s.name, name) == 0) return s.value;
    return 0;
}

bool layout_forcesBinary() { return bx.layoutA || bx.layoutP || bx.layoutU || bx.layoutX || bx.layout8 || bx.layoutE; }

void layout_relocItem(uint32_t textAddress, uint32_t address, std::string_view target) {
    if (bx.layoutA && bx.segParts) {
        for (SegmentEntry& s : lay.segments)
            if (s.base <= textAddress && textAddress - s.base < s.size) {
                s.fixups.push_back(address - s.base);
                return;
            }
    }
    // Items are counted whatever the mode; only a relocation table (-R, -L)
    // writes them anywhere.
    if (lay.items.size() >= 0xFFFF) alert_fatal(420 /* "too many relocation items" */);
    RelocItem r{0, address & 0xFFFF, 0};
    if (cpm_fixups()) r.segment = is_text_psect(target) ? 1 : (target == "data" || target == "bss") ? 2 : 0;
    if (bx.segParts || bx.layoutP) r.high = address >> 16;
    lay.items.push_back(r);
}

void layout_segment(const ObjSegment& s) {
    if (lay.segments.size() >= 128) alert_fatal(421 /* "too many segments" */);
    SegmentEntry e{s.size, s.base, s.loadBase, s.selector, 2, 0, {}};
    std::string_view n = s.name;
    if (n == "_TEXT" || n == "text" || (n.size() > 1 && n.substr(1) == "text")) {
        e.kind = 1;
        e.attributes = 8;
    } else if (n == "stack") {
        e.attributes = 16;
    }
    if (!bx.xoutArg.empty() && bx.xoutArg[0] == '3') e.attributes |= 0x40;
    e.attributes |= 0x8000;
    lay.segments.push_back(std::move(e));
}

void layout_xsym(const ObjSym& s) {
    if (!(bx.layoutX || bx.layoutA)) return;
    uint16_t type = segmented_symbol_type(s);
    if (bx.layoutX) {
        put(lay.symbols, type, 2);
        put(lay.symbols, s.space, 2);
        put(lay.symbols, s.value, 4);
        lay.symbols.insert(lay.symbols.end(), s.name.begin(), s.name.end());
        lay.symbols.push_back(0);
        lay.symbolBytes += static_cast<uint32_t>(8 + s.name.size() + 1);
    } else {
        put(lay.symbols, type, 2);
        put(lay.symbols, s.space, 2);
        put_zeros(lay.symbols, 4);
        put(lay.symbols, s.value, 4);
        put_zeros(lay.symbols, 4);
        lay.names.insert(lay.names.end(), s.name.begin(), s.name.end());
        lay.names.push_back(0);
    }
    lay.symbolCount++;
}

bool layout_sym(const ObjSym& s) {
    if (bx.layoutU) {
        uint16_t section = 0xFFFF;
        char c = s.psect.empty() ? 0 : s.psect[0];
        if (c == '_' || c == 't')
            section = 1;
        else if (c == 'b')
            section = 3;
        else if (c == 'd')
            section = 2;
        else if (s.psect.empty() && (s.flags & 6))
            section = 0;
        put(lay.symbols, 0, 4);
        put(lay.symbols, lay.stringOffset, 4);
        put(lay.symbols, s.value, 4);
        put(lay.symbols, section, 2);
        put(lay.symbols, 0, 2);
        lay.symbols.push_back(2);
        lay.symbols.push_back(0);
        lay.names.insert(lay.names.end(), s.name.begin(), s.name.end());
        lay.names.push_back(0);
        lay.stringOffset += static_cast<uint32_t>(s.name.size() + 1);
        lay.symbolCount++;
        return true;
    }
    if (bx.pSymbols) {
        uint8_t name[8] = {};
        for (size_t i = 0; i < 7 && i < s.name.size(); i++) name[i] = static_cast<uint8_t>(s.name[i]);
        lay.symbols.insert(lay.symbols.end(), name, name + 8);
        char c = s.psect.empty() ? 0 : s.psect[0];
        uint32_t type = (c == '_' || c == 't') ? 0xA200 : c == 'b' ? 0xA100 : c == 'd' ? 0xA400 : 0;
        put(lay.symbols, type, 2);
        put(lay.symbols, s.value, 4);
        lay.symbolCount++;
        return true;
    }
    return false;
}

void layout_tableBeforeChecksums(FILE* o, const std::string& name) {
    lay.out = o;
    lay.outName = name;
    lay.dosHdr = bx.relocTable && bx.segParts && rd.relocPosition == 0 && bx.relocSymbol == "Dos_hdr";
    if (!bx.relocMode || bx.layoutA || bx.layoutP || cpm_fixups()) return;
    if (dos_hdr_mode()) {
        rd.relocPosition = 80;
        table_dos_hdr();
    } else {
        table_in_image();
    }
}

void layout_afterChecksums() {
    // The segment address table describes each segment as read, before any
    // layout rounds its size.
    uint32_t at = layout_special("atxsegadr_");
    if (!bx.segTable || at == 0 || lay.segments.empty()) return;
    std::vector<uint8_t> b;
    for (const SegmentEntry& s : lay.segments) {
        put(b, s.base, 4);
        put(b, s.size, 4);
        put(b, s.selector, 2);
        put(b, s.kind == 1 ? 1 : 0, 2);
    }
    store(at, b);
}

int64_t layout_headers(FILE* o, const std::string& name, uint32_t lowest, uint64_t top, uint32_t start) {
    lay.out = o;
    lay.outName = name;
    // COFF and x.out take the _TEXT values when they describe more text.
    if (bx.layoutU || bx.layoutX) {
        SpecialSymbol* s = rd.specials;
        auto ref = [&](const char* n) -> uint32_t& {
            for (int i = 0; i < 18; i++)
                if (strcmp(s[i].name, n) == 0) return s[i].value;
            return s[0].value;
        };
        if (static_cast<int32_t>(ref("__Htext")) < static_cast<int32_t>(ref("__H_TEXT"))) {
            ref("__Htext") = ref("__H_TEXT");
            ref("__Ltext") = ref("__L_TEXT");
            ref("__Btext") = ref("__B_TEXT");
        }
    }
    if (bx.layoutU) return header_coff(start);
    if (bx.layoutX) return header_xout(top);
    if (bx.layoutN) return header_n(lowest);
    if (bx.layoutP) return header_p(lowest);
    if (bx.layout8) return header_cpm86(lowest);
    if (bx.layoutE) return header_msdos(lowest, start);
    return 0;
}

bool layout_replacesLoop() { return bx.layoutA; }

void layout_segmented(FILE* o, const std::string& name, uint64_t top, uint32_t start) {
    lay.out = o;
    lay.outName = name;
    round_segments();
    bool is386 = layout_special("is386") != 0;
    uint32_t n = static_cast<uint32_t>(lay.segments.size());
    uint32_t hsize = 40 + 56 * n;
    std::vector<uint8_t> t;
    uint32_t running = hsize;
    for (SegmentEntry& s : lay.segments) {
        uint32_t f = size_in_file(s, top);
        uint32_t relocBytes = static_cast<uint32_t>(s.fixups.size()) * (is386 ? 4 : 2);
        put(t, s.kind, 2);
        put(t, s.selector, 2);
        put(t, 0, 4);
        put(t, s.base + running, 4);
        put_zeros(t, 4);
        put(t, f, 4);
        put_zeros(t, 4);
        put(t, s.size, 4);
        put_zeros(t, 4);
        put(t, relocBytes, 4);
        put_zeros(t, 4);
        put(t, static_cast<uint32_t>(s.fixups.size()), 4);
        put_zeros(t, 12);
        running += relocBytes;
        if (f < s.size) s.kind = 3;
    }
    write_at(40, t);
    for (const SegmentEntry& s : lay.segments) {
        uint32_t f = size_in_file(s, top);
        std::vector<uint8_t> b;
        b.reserve(f);
        for (uint32_t i = 0; i < f; i++) {
            bool written = false;
            uint8_t v = image_readByte(s.base + i, &written);
            b.push_back(written ? v : bx.fillGiven ? image_gapFillByte(s.base + i) : 0);
        }
        for (uint32_t x : s.fixups) put(b, x, is386 ? 4 : 2);
        write_here(b);
    }
    if (fflush(lay.out) != 0) write_failed();
    uint32_t symOffset = static_cast<uint32_t>(ftello(lay.out));
    write_here(lay.symbols);
    write_here(lay.names);
    std::vector<uint8_t> h;
    put(h, 'O' | ('B' << 8), 2);
    put(h, hsize, 2);
    put(h, n, 2);
    put(h, 0, 2);
    std::vector<uint8_t> entry;
    put(entry, start, 4);
    for (const SegmentEntry& s : lay.segments)
        if (s.kind == 1) {
            std::vector<uint8_t> sel;
            put(sel, s.selector, 2);
            entry[2] = sel[0];
            entry[3] = sel[1];
            break;
        }
    h.insert(h.end(), entry.begin(), entry.end());
    uint32_t flags =
        4 + (layout_special("large_code") ? 2 : 0) + (is386 ? 4 : 0) + (layout_special("large_data") ? 1 : 0);
    put(h, flags, 2);
    put(h, bx.layoutNumber & 0xFFFF, 2);
    put(h, symOffset, 4);
    put_zeros(h, 4);
    put(h, lay.symbolCount & 0xFFFF, 4);
    put_zeros(h, 4);
    put_zeros(h, 8);
    write_at(0, h);
}

void layout_tail(FILE* o, const std::string& name) {
    lay.out = o;
    lay.outName = name;
    if (bx.layoutU) {
        uint64_t at = static_cast<uint64_t>(lay.coff.dataOffset) + lay.coff.dataSize;
        std::vector<uint8_t> b = lay.symbols;
        put(b, lay.stringOffset, 4);
        b.insert(b.end(), lay.names.begin(), lay.names.end());
        write_at(at, b);
    }
    if (bx.pSymbols && !bx.layoutN && lay.symbolCount) write_at(lay.pSymbolPosition, lay.symbols);
    if (!bx.relocMode || lay.items.empty()) return;
    if (bx.layoutP)
        table_byte_deltas();
    else if (cpm_fixups())
        table_cpm_groups();
}
