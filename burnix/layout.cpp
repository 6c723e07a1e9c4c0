// burnix's executable layouts and relocation tables.
#include "layout.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "alert.h"
#include "context.h"
#include "image.h"

namespace {

// ---- fields ----------------------------------------------------------------------------

// A field of `width` bytes through the object's byte-order map, back to
// front with -V.
void put(const BxContext& bx, std::vector<uint8_t>& b, uint32_t v, int width) {
    // A single byte has no order, so it skips the maps and -V.
    if (width == 1) {
        b.push_back(static_cast<uint8_t>(v));
        return;
    }
    uint8_t f[4] = {0, 0, 0, 0};
    const uint8_t* map = width == 4 ? bx.read.order.map32 : bx.read.order.map16;
    // Byte k of v, least significant first, goes to position map[k]. With map16 {0, 1}, 0x1234
    // comes out as 34 12; with -V the map is read from its end and the same value comes out as 12
    // 34. The mask keeps the position inside the field whatever the map holds.
    for (int k = 0; k < width; k++) {
        int pos = (bx.opts.reverseOrder ? map[width - 1 - k] : map[k]) & (width - 1);
        f[pos] = static_cast<uint8_t>(v >> (8 * k));
    }
    b.insert(b.end(), f, f + width);
}

void put_zeros(std::vector<uint8_t>& b, size_t n) { b.insert(b.end(), n, 0); }

// A 32-bit little-endian word whatever the maps (the relocation lists).
void put_le32(std::vector<uint8_t>& b, uint32_t v) {
    for (int k = 0; k < 4; k++) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// The message takes its name from bx.layout.outName, so the entry points that write set out and
// outName before anything else.
[[noreturn]] void write_failed(const BxContext& bx) { alert_fatal(413 /* "write error on \"%s\"" */, bx.layout.outName.c_str()); }

// Seeks even when b is empty and leaves the file position just after the last byte written.
// segment_bodies depends on this: it goes on from where segment_table stopped.
void write_at(const BxContext& bx, uint64_t offset, const std::vector<uint8_t>& b) {
    if (fseeko(bx.layout.out, static_cast<off_t>(offset), SEEK_SET) != 0) write_failed(bx);
    if (!b.empty() && fwrite(b.data(), 1, b.size(), bx.layout.out) != b.size()) write_failed(bx);
}

void write_here(const BxContext& bx, const std::vector<uint8_t>& b) {
    if (!b.empty() && fwrite(b.data(), 1, b.size(), bx.layout.out) != b.size()) write_failed(bx);
}

// Moves the file position to the end, so a write that must go elsewhere has to seek first, as
// write_at does.
uint64_t file_size(const BxContext& bx) {
    const LayoutState& lay = bx.layout;
    if (fflush(lay.out) != 0 || fseeko(lay.out, 0, SEEK_END) != 0) write_failed(bx);
    return static_cast<uint64_t>(ftello(lay.out));
}

// Stores bytes into the image (the tables that live inside the program).
void store(BxContext& bx, uint32_t address, const std::vector<uint8_t>& b) {
    // These bytes go to the image and not to the file, and are marked as written there. Storing
    // over different data raises warning 1343.
    if (!b.empty()) store_image_byte(bx.image, b.data(), address, b.size());
}

// A symbol that is not in the table reads as 0, so the header code can't tell a missing symbol
// from one whose value is 0.
uint32_t sym(const BxContext& bx, const char* name) { return layout_special(bx.read, name); }

void require_start_at_zero(uint32_t lowest) {
    if (lowest != 0) alert_fatal(412 /* "text does not start at 0" */);
}

// Exact names, unlike layout_segment, which takes any single character before "text".
bool is_text_psect(std::string_view p) { return p == "_TEXT" || p == "text" || p == "ltext"; }

// Symbol type of the x.out and segmented symbol records.
uint16_t segmented_symbol_type(const ObjSym& s) {
    // The low part is 1 for a symbol without a psect, 2 for text, 3 for other psects and 4 for
    // bss; 0x20 is added for a global. A global symbol in "text" gets 0x22.
    uint16_t t = (s.flags & OBJ_SYM_GLOBAL) ? 0x20 : 0;
    if (s.psect.empty()) return static_cast<uint16_t>(t + 1);
    if (is_text_psect(s.psect)) return static_cast<uint16_t>(t + 2);
    if (s.psect == "bss" || s.psect == "lbss") return static_cast<uint16_t>(t + 4);
    return static_cast<uint16_t>(t + 3);
}

// ---- relocation tables -------------------------------------------------------------------

bool dos_hdr_mode(const BxContext& bx) { return bx.layout.dosHdr; }

// One test used in three places that must agree: layout_relocItem tags the items with their group,
// layout_tableBeforeChecksums leaves the table alone, and layout_tail writes it.
bool cpm_fixups(const BxContext& bx) { return bx.opts.layout8 && bx.opts.segParts; }

// The high half is 0 unless layout_relocItem kept it, which it does for segParts and layoutP.
uint32_t item_address(const RelocItem& r) { return (r.high << 16) | r.low; }

// The MS-DOS relocation table at offset 80 of the output.
void table_dos_hdr(const BxContext& bx) {
    std::vector<uint8_t> b;
    for (const RelocItem& r : bx.layout.items) {
        // An address becomes an offset below 16 and a paragraph number. 0x12345 has high 1 and low
        // 0x2345, which gives offset 5 and segment 0x1000 | 0x234 = 0x1234.
        put(bx, b, r.low & 15, 2);
        put(bx, b, ((r.high << 12) | (r.low >> 4)) & 0xFFFF, 2);
    }
    // header_msdos puts the same offset, 0x50, into its header and writes just 72 bytes, so the
    // table survives when the header is written at offset 0.
    write_at(bx, 80, b);
}

// The table inside the image at the relocation-table position.
void table_in_image(BxContext& bx) {
    std::vector<uint8_t> b;
    // layout_relocItem stops at 0xFFFF items, so the count fits the two bytes it gets here.
    uint32_t n = static_cast<uint32_t>(bx.layout.items.size());
    b.push_back(static_cast<uint8_t>(n));
    b.push_back(static_cast<uint8_t>(n >> 8));
    // Low byte first whatever the byte-order maps say, as this table does not go through put. An
    // item takes two bytes, or four with segParts, where the high half follows the low.
    for (const RelocItem& r : bx.layout.items) {
        b.push_back(static_cast<uint8_t>(r.low));
        b.push_back(static_cast<uint8_t>(r.low >> 8));
        if (bx.opts.segParts) {
            b.push_back(static_cast<uint8_t>(r.high));
            b.push_back(static_cast<uint8_t>(r.high >> 8));
        }
    }
    store(bx, bx.read.relocPosition, b);
}

void put_paragraph_pair(std::vector<uint8_t>& b, uint32_t address) {
    put_le32(b, address & 15);
    // The paragraph number is cut to 16 bits and sign-extended to 32: address 0x12345 gives 5 and
    // 0x1234, while a paragraph of 0x8000 comes out as 0xFFFF8000.
    put_le32(b, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(address >> 4))));
}

// The CP/M-86 fixup groups: code items, then data items.
void table_cpm_groups(const BxContext& bx) {
    if (bx.layout.items.size() > 7500) alert_fatal(428 /* "too many segment fixups" */);
    // Sorts a copy, so the items in the layout state keep the order in which they were read.
    std::vector<RelocItem> v = bx.layout.items;
    std::sort(v.begin(), v.end(), [](const RelocItem& a, const RelocItem& b) {
        if (a.segment != b.segment) return a.segment < b.segment;
        return item_address(a) < item_address(b);
    });
    size_t k = 0;
    // Group 0, for a target that is neither text, data nor bss, sorts first. Testing the first
    // item therefore catches a stray item anywhere in the list, as well as a list without code
    // items.
    if (v.empty() || v[0].segment != 1) alert_fatal(429 /* "bad segment fixups" */);
    while (k < v.size() && v[k].segment == 1) k++;
    std::vector<uint8_t> b;
    put_le32(b, static_cast<uint32_t>(k));
    for (size_t i = 0; i < k; i++) put_paragraph_pair(b, item_address(v[i]));
    // Both groups must have items. Since the groups run from 0 to 2 and the list is sorted,
    // whatever follows the code items belongs to group 2.
    if (k >= v.size() || v[k].segment != 2) alert_fatal(429 /* "bad segment fixups" */);
    put_le32(b, static_cast<uint32_t>(v.size() - k));
    for (size_t i = k; i < v.size(); i++) put_paragraph_pair(b, item_address(v[i]));
    // relocPosition is an address in the program; the 128 added is the size of the header that
    // header_cpm86 puts in front of it.
    write_at(bx, static_cast<uint64_t>(bx.read.relocPosition) + 128, b);
}

// The byte-delta list of the N and P layouts. A repeated address would give
// a distance of 0, which ends the list: the repeat is dropped instead.
void table_byte_deltas(const BxContext& bx) {
    // Needs at least one item, because a[0] is read below. layout_tail returns before this call
    // when the list is empty.
    std::vector<uint32_t> a;
    for (const RelocItem& r : bx.layout.items) a.push_back(item_address(r));
    std::sort(a.begin(), a.end());
    a.erase(std::unique(a.begin(), a.end()), a.end());
    std::vector<uint8_t> b;
    // The first address is written in full, through the byte-order map; those after it are written
    // as distances.
    put(bx, b, a[0], 4);
    size_t deltas = 0;
    for (size_t i = 1; i < a.size(); i++) {
        uint32_t d = a[i] - a[i - 1];
        // A byte of 1 stands for a step of 254 with no address at its end. A distance of 600
        // becomes 1, 1, 92. The loop leaves a remainder from 1 to 254, so it can't produce the 0
        // that ends the list.
        while (d > 254) {
            b.push_back(1);
            d -= 254;
            deltas++;
        }
        b.push_back(static_cast<uint8_t>(d));
        deltas++;
    }
    b.push_back(0);
    // Pads the list to an even length, counting the ending 0. With two distance bytes it has 4 + 2
    // + 1 = 7 bytes and gets one more; with three it has 8 and gets none.
    if ((4 + deltas) % 2 == 0) b.push_back(0);
    write_at(bx, bx.read.relocPosition, b);
}

// ---- headers ------------------------------------------------------------------------------

struct DosExtra {
    // Memory wanted beyond the loaded program, in 16-byte paragraphs. Used for the MS-DOS header
    // and for the data group of the CP/M-86 one.
    uint32_t minimum, maximum;
};

DosExtra dos_extra(const BxContext& bx) {
    // The top of memory is the given number of bytes past __Hbss, or 64K without a number. The
    // sums are done in 64 bits, so the cap below sees the true value and not a wrapped one.
    int64_t memTop = bx.opts.layoutNumberGiven ? static_cast<int64_t>(sym(bx, "__Hbss")) + bx.opts.layoutNumber : 0x10000;
    if (memTop > 0xFFFFF) memTop = 0xFFFF0;
    int64_t hdata = sym(bx, "__Hdata");
    // With __Hdata 0x3000, __Hbss 0x3800 and no number given, the maximum is (0xD00F >> 4) + 2 =
    // 0xD02 and the minimum is 0x1800 / 16 = 0x180.
    int64_t maximum = ((0xF - hdata + memTop) >> 4) + 2;
    int64_t minimum = (static_cast<int64_t>(sym(bx, "__Hbss")) + 0x1000 - hdata) / 16;
    // A small layout number can bring the maximum below the minimum; the minimum then gives way.
    if (minimum > maximum) minimum = maximum;
    return {static_cast<uint32_t>(minimum), static_cast<uint32_t>(maximum)};
}

int64_t header_msdos(BxContext& bx, uint32_t lowest, uint32_t start) {
    require_start_at_zero(lowest);
    bool dh = dos_hdr_mode(bx);
    uint32_t n = static_cast<uint32_t>(bx.layout.items.size());
    uint32_t hsize = 0x100;
    if (dh) {
        // Adding 12 and masking rounds the four-byte items up to a whole paragraph, and 0x50 is
        // where the table starts. Fifty items give 208 + 80 = 0x120. Up to 44 items fit in the
        // least size, 0x100. The result is a multiple of 16, so the paragraph count in the header
        // is exact.
        hsize = ((n * 4 + 12) & ~15u) + 0x50;
        if (hsize < 0x100) hsize = 0x100;
    }
    // Size from the link addresses, moved to where the section is placed: __Btext + (__Htext -
    // __Ltext) is the end of the text in the program. The data is treated alike, and the larger
    // end decides the file size.
    int64_t textSize = static_cast<int64_t>(sym(bx, "__Htext")) + sym(bx, "__Btext") - sym(bx, "__Ltext");
    int64_t dataSize = static_cast<int64_t>(sym(bx, "__Hdata")) + sym(bx, "__Bdata") - sym(bx, "__Ldata");
    uint32_t total = static_cast<uint32_t>(std::max(textSize, dataSize) + hsize);
    DosExtra ex = dos_extra(bx);
    // Without a stack section the stack shares the data's base and its pointer is set 0x800 bytes
    // past __Hbss.
    uint32_t stackBase = sym(bx, "__Bstack") ? sym(bx, "__Bstack") : sym(bx, "__Bdata");
    uint32_t sp = sym(bx, "__Bstack") == 0 ? sym(bx, "__Hbss") + 0x800 : sym(bx, "__Hstack");
    uint64_t have = file_size(bx);
    // The header states a size of total, so a shorter file is filled up with zeros to match it.
    if (have < total) {
        std::vector<uint8_t> zeros(static_cast<size_t>(total - have), 0);
        write_at(bx, have, zeros);
    }
    std::vector<uint8_t> h = {'M', 'Z'};
    // Bytes used in the last 512-byte block, then the number of blocks with the last one counted
    // whole. A total of 0x1234 gives 0x34 and 10, as 9 * 512 + 0x34 = 0x1234.
    put(bx, h, total & 0x1FF, 2);
    put(bx, h, (total + 0x1FF) >> 9, 2);
    put(bx, h, dh ? n : 0, 2);
    put(bx, h, hsize >> 4, 2);
    put(bx, h, ex.minimum, 2);
    put(bx, h, ex.maximum, 2);
    put(bx, h, stackBase >> 4, 2);
    put(bx, h, sp, 2);
    put(bx, h, 0, 2);      // checksum
    put(bx, h, start, 2);  // instruction pointer
    put(bx, h, 0, 2);      // code segment
    put(bx, h, dh ? 0x50 : 0, 2);
    put_zeros(h, 72 - h.size());
    write_at(bx, 0, h);
    // The program follows the header, so file offset 0 corresponds to address -hsize. The other
    // header functions return their displacement in the same sense.
    return -static_cast<int64_t>(hsize);
}

int64_t header_cpm86(const BxContext& bx, uint32_t lowest) {
    require_start_at_zero(lowest);
    DosExtra ex = dos_extra(bx);
    int32_t bdata = static_cast<int32_t>(sym(bx, "__Bdata"));
    // Lengths are in paragraphs, rounded up: a __Bdata of 0x1234 gives 0x124. Since the text must
    // start at 0, __Bdata is also the room the code takes.
    int32_t codeLen = (bdata + 15) / 16;
    int32_t dataLen =
        (static_cast<int32_t>(sym(bx, "__Bbss")) - bdata + 19 + static_cast<int32_t>(bx.layout.items.size()) * 4) / 16;
    std::vector<uint8_t> h;
    // Two group descriptors of nine bytes, 1 for code and 2 for data: type byte, length, base,
    // minimum and maximum. The data group adds the allowances from dos_extra to its length, and
    // the rest of the 128 bytes is zero.
    h.push_back(1);
    put(bx, h, static_cast<uint32_t>(codeLen), 2);
    put(bx, h, 0, 2);
    put(bx, h, static_cast<uint32_t>(codeLen), 2);
    put(bx, h, static_cast<uint32_t>(codeLen), 2);
    h.push_back(2);
    put(bx, h, static_cast<uint32_t>(dataLen), 2);
    put(bx, h, 0, 2);
    put(bx, h, static_cast<uint32_t>(dataLen) + ex.minimum, 2);
    put(bx, h, static_cast<uint32_t>(dataLen) + ex.maximum, 2);
    put_zeros(h, 128 - h.size());
    write_at(bx, 0, h);
    return -128;
}

// COFF: header, optional header and three section headers.
void coff_section(const BxContext& bx, std::vector<uint8_t>& h, const char* name, uint32_t addr, uint32_t size, uint32_t offset,
                  uint32_t flags) {
    // The name field has a fixed eight bytes: a shorter name is filled with zeros, a longer one is
    // cut and has no ending zero.
    uint8_t n[8] = {};
    memcpy(n, name, std::min(strlen(name), sizeof n));
    h.insert(h.end(), n, n + 8);
    put(bx, h, addr, 4);
    put(bx, h, addr, 4);
    put(bx, h, size, 4);
    put(bx, h, offset, 4);
    put(bx, h, 0, 4);
    put(bx, h, 0, 4);
    put(bx, h, 0, 2);
    put(bx, h, 0, 2);
    put(bx, h, flags, 4);
}

int64_t header_coff(BxContext& bx, uint32_t start) {
    LayoutState& lay = bx.layout;
    // File header, optional header and three section headers, 168 bytes in all. A nonzero __Btext
    // is taken as the file offset of the text, so it must not fall inside them.
    constexpr uint32_t H = 20 + 28 + 3 * 40;
    uint32_t btext = sym(bx, "__Btext");
    if (btext != 0 && btext < H) alert_fatal(415 /* "text offset too low in COFF file" */);
    lay.coff.textOffset = btext ? btext : H;
    uint32_t bdata = sym(bx, "__Bdata");
    if (bx.opts.layoutUT && bdata == 0) bdata = sym(bx, "__Htext");
    lay.coff.dataOffset = bdata + lay.coff.textOffset;
    // Sizes are rounded up to a multiple of 4, so 0x1235 becomes 0x1238. They stay in lay.coff
    // because layout_tail finds the place of the symbol table from them.
    lay.coff.textSize = (sym(bx, "__Htext") - sym(bx, "__Ltext") + 3) & ~3u;
    lay.coff.dataSize = (sym(bx, "__Hdata") - sym(bx, "__Ldata") + 3) & ~3u;
    lay.coff.bssSize = (sym(bx, "__Hbss") - sym(bx, "__Lbss") + 3) & ~3u;
    std::vector<uint8_t> h;
    put(bx, h, bx.opts.coffMagic, 2);
    put(bx, h, 3, 2);
    // The time of the run goes into the header, so two runs on the same input can differ in these
    // four bytes.
    put(bx, h, static_cast<uint32_t>(time(nullptr)), 4);
    // Place of the symbol table, right after the data. layout_tail computes the same sum when it
    // writes the table, so the two must change together.
    put(bx, h, lay.coff.dataOffset + lay.coff.dataSize, 4);
    put(bx, h, lay.symbolCount, 4);
    put(bx, h, 28, 2);
    put(bx, h, 0x0207, 2);
    put(bx, h, bx.opts.layoutUT ? 0x0107 : 0x010B, 2);
    put(bx, h, 0, 2);
    put(bx, h, lay.coff.textSize, 4);
    put(bx, h, lay.coff.dataSize, 4);
    put(bx, h, lay.coff.bssSize, 4);
    put(bx, h, start, 4);
    put(bx, h, sym(bx, "__Ltext"), 4);
    put(bx, h, sym(bx, "__Ldata"), 4);
    coff_section(bx, h, ".text", sym(bx, "__Ltext"), lay.coff.textSize, lay.coff.textOffset, 0x20);
    coff_section(bx, h, ".data", sym(bx, "__Ldata"), lay.coff.dataSize, lay.coff.dataOffset, 0x40);
    coff_section(bx, h, ".bss", sym(bx, "__Lbss"), lay.coff.bssSize, 0, 0x80);
    write_at(bx, 0, h);
    // The shift between address and file offset: -168 when __Btext is 0, and 0 when __Btext itself
    // gives the text's offset.
    return static_cast<int64_t>(btext) - lay.coff.textOffset;
}

// The part of a segment that lies below top; what is left over takes no room in the file. Base
// 0x100, size 0x80 and top 0x140 give 0x40. The first test keeps the subtraction from wrapping.
uint32_t size_in_file(const SegmentEntry& s, uint64_t top) {
    if (s.base >= top) return 0;
    uint64_t left = top - s.base;
    return static_cast<uint32_t>(left < s.size ? left : s.size);
}

// Changes the stored sizes for good, so code that needs the sizes as read has to run earlier. A
// second call changes nothing.
void round_segments(BxContext& bx) {
    for (SegmentEntry& s : bx.layout.segments) s.size = (s.size + 15) & ~15u;
}

int64_t header_xout(BxContext& bx, uint64_t top) {
    LayoutState& lay = bx.layout;
    round_segments(bx);
    uint32_t n = static_cast<uint32_t>(lay.segments.size());
    // 96 bytes of headers, then 32 for each segment and 32 for the symbol table's own entry. Two
    // segments put the program at 192.
    uint32_t dataStart = 96 + (n + 1) * 32;
    uint32_t text = 0, data = 0, bss = 0, entrySel = 0;
    bool haveCode = false;
    for (const SegmentEntry& s : lay.segments) {
        // Code counts at its full size. Data is split into what the file holds and a bss
        // remainder, and a stack segment (attribute 0x10) counts in neither. The first code
        // segment supplies the entry selector, which stays 0 if there is none.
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
    const std::string& arg = bx.opts.xoutArg;
    // Letters l in the first two places of the argument set one bit apiece: "ll" gives 0xD867, and
    // an l in second place alone gives 0xD827.
    uint32_t env = 0xD807 + (arg.size() > 0 && arg[0] == 'l' ? 0x40 : 0) + (arg.size() > 1 && arg[1] == 'l' ? 0x20 : 0);
    std::vector<uint8_t> h;
    put(bx, h, 0x0206, 2);
    put(bx, h, 44, 2);
    put(bx, h, text, 4);
    put(bx, h, data, 4);
    put(bx, h, bss, 4);
    put(bx, h, lay.symbolBytes, 4);
    put(bx, h, 0, 4);
    put(bx, h, 0, 4);
    h.push_back(!arg.empty() && arg[0] == '3' ? 'J' : 'i');
    h.push_back('d');
    put(bx, h, env, 2);
    put_zeros(h, 20);
    put(bx, h, 96, 4);
    put(bx, h, (n + 1) * 32, 4);
    put(bx, h, 0, 4);
    put(bx, h, 0, 4);
    h.push_back(0);
    h.push_back(0);
    h.push_back(1);
    h.push_back(2);
    put(bx, h, entrySel, 2);
    put(bx, h, 0, 2);
    put_zeros(h, 96 - h.size());
    // The segment table, then the entry of the symbol table.
    uint32_t offset = dataStart, lastOffset = dataStart, lastSize = 0;
    for (const SegmentEntry& s : lay.segments) {
        uint32_t f = size_in_file(s, top);
        // A segment with base 0 takes the offset of the entry before it, or the start of the
        // program if it is the first.
        offset = s.base == 0 ? lastOffset : dataStart + s.base;
        put(bx, h, s.kind, 2);
        // Attribute 4 marks a segment whose file part is shorter than its full size.
        put(bx, h, static_cast<uint32_t>(s.attributes + (f < s.size ? 4 : 0)), 2);
        put(bx, h, s.selector, 2);
        put(bx, h, 0, 2);
        put(bx, h, offset, 4);
        put(bx, h, f, 4);
        put(bx, h, s.size, 4);
        put(bx, h, s.loadBase, 4);
        put_zeros(h, 8);
        lastOffset = offset;
        lastSize = s.size;
    }
    // The symbols go after the last entry of the table, at its full size and not its size in the
    // file, rounded up to 16. The result depends on the order of the segments.
    uint32_t symOffset = (lastOffset + lastSize + 15) & ~15u;
    put(bx, h, 3, 2);
    put(bx, h, 1, 2);
    put(bx, h, 0, 2);
    put(bx, h, 0, 2);
    put(bx, h, symOffset, 4);
    put(bx, h, lay.symbolBytes, 4);
    put_zeros(h, 16);
    write_at(bx, 0, h);
    write_at(bx, symOffset, lay.symbols);
    return -static_cast<int64_t>(dataStart);
}

int64_t header_n(BxContext& bx, uint32_t lowest) {
    require_start_at_zero(lowest);
    uint32_t hdata = sym(bx, "__Hdata"), hbss = sym(bx, "__Hbss");
    // Without bss the end of the data stands in for the end of bss, so the bss size below is 0
    // instead of a wrapped negative number.
    if (hbss == 0 && hdata != 0) hbss = hdata;
    uint32_t memory = (bx.opts.layoutNumberGiven ? bx.opts.layoutNumber : 0x10000) + sym(bx, "__Hbss");
    std::vector<uint8_t> h;
    // Eight words, each widened to eight bytes by four zeros, make the 0x40 bytes of the header.
    for (uint32_t v : {0x04100301u, 0x40u, sym(bx, "__Htext"), hdata - sym(bx, "__Ldata"), hbss - hdata, 0u, memory, 0u}) {
        put(bx, h, v, 4);
        put_zeros(h, 4);
    }
    write_at(bx, 0, h);
    // From here on relocPosition is an offset in the file and no longer an address in the program,
    // so the table inside the image has to be stored before this runs.
    bx.read.relocPosition = hdata + 0x40 + sym(bx, "__Bdata");
    return -0x40;
}

int64_t header_p(BxContext& bx, uint32_t lowest) {
    LayoutState& lay = bx.layout;
    require_start_at_zero(lowest);
    if (bx.opts.layoutNumberGiven) {
        std::vector<uint8_t> b;
        put(bx, b, bx.opts.layoutNumber, 4);
        // The number goes into the program itself, at address 2, and not into the header.
        store(bx, 2, b);
    }
    uint32_t htext = sym(bx, "__Htext"), lbss = sym(bx, "__Lbss");
    std::vector<uint8_t> h;
    put(bx, h, 0x601A, 2);
    put(bx, h, htext, 4);
    put(bx, h, lbss - htext, 4);
    put(bx, h, sym(bx, "__Hbss") - lbss, 4);
    // A symbol takes 14 bytes, as layout_sym builds it: eight of name, two of type and four of
    // value.
    put(bx, h, lay.symbolCount * 14, 4);
    put_zeros(h, 10);
    write_at(bx, 0, h);
    uint32_t base = sym(bx, "__Hdata") + sym(bx, "__Bdata");
    lay.pSymbolPosition = base + 0x1C;
    // The relocation list follows the symbols, which follow the text and data. Three symbols put
    // it 42 bytes after pSymbolPosition. layout_tail uses both positions, so this header has to be
    // made first.
    bx.read.relocPosition = lay.symbolCount * 14 + 0x1C + base;
    return -0x1C;
}

// The segmented layout's segment table at offset 40: one entry of 56 bytes
// per segment, each after the relocation lists of those before it. A
// segment the file holds only in part is marked kind 3.
void segment_table(BxContext& bx, uint64_t top, uint32_t hsize, bool is386) {
    std::vector<uint8_t> t;
    uint32_t running = hsize;
    for (SegmentEntry& s : bx.layout.segments) {
        uint32_t f = size_in_file(s, top);
        uint32_t relocBytes = static_cast<uint32_t>(s.fixups.size()) * (is386 ? 4 : 2);
        put(bx, t, s.kind, 2);
        put(bx, t, s.selector, 2);
        put(bx, t, 0, 4);
        // Bodies and relocation lists alternate in the file, so a segment lies behind its base by
        // the tables and by the lists before it. With two segments hsize is 152; if the first has
        // three 2-byte fixups, a second one at base 0x100 starts at 256 + 152 + 6 = 414.
        put(bx, t, s.base + running, 4);
        put_zeros(t, 4);
        put(bx, t, f, 4);
        put_zeros(t, 4);
        put(bx, t, s.size, 4);
        put_zeros(t, 4);
        put(bx, t, relocBytes, 4);
        put_zeros(t, 4);
        put(bx, t, static_cast<uint32_t>(s.fixups.size()), 4);
        put_zeros(t, 12);
        running += relocBytes;
        if (f < s.size) s.kind = 3;
    }
    write_at(bx, 40, t);
}

// Each segment's bytes in the file (unwritten ones 0, or the fill with -F),
// then its relocation list.
void segment_bodies(BxContext& bx, uint64_t top, bool is386) {
    // Writes from the current position, which segment_table has left at the end of the table. The
    // offsets in that table fit when the segments follow one another from base 0 without gaps,
    // since no seek is made between them.
    for (const SegmentEntry& s : bx.layout.segments) {
        uint32_t f = size_in_file(s, top);
        std::vector<uint8_t> b;
        b.reserve(f);
        for (uint32_t i = 0; i < f; i++) {
            bool written = false;
            // Reading makes the page if it isn't there yet, and the written flag then tells stored
            // bytes from the page's own fill.
            uint8_t v = image_readByte(bx.image, s.base + i, &written);
            b.push_back(written ? v : bx.opts.fillGiven ? image_gapFillByte(bx.image, s.base + i) : 0);
        }
        // The entry width must match the one segment_table used for its byte counts, or the later
        // segments would not be where the table says.
        for (uint32_t x : s.fixups) put(bx, b, x, is386 ? 4 : 2);
        write_here(bx, b);
    }
}

// The segmented layout's 40-byte header: "OB", sizes, the entry point (the
// first code segment's selector), flags and the symbol table's place.
void segmented_header(BxContext& bx, uint32_t hsize, uint32_t start, uint32_t symOffset, bool is386) {
    LayoutState& lay = bx.layout;
    std::vector<uint8_t> h;
    put(bx, h, 'O' | ('B' << 8), 2);
    put(bx, h, hsize, 2);
    put(bx, h, static_cast<uint32_t>(lay.segments.size()), 2);
    put(bx, h, 0, 2);
    std::vector<uint8_t> entry;
    // The start address is laid out as four bytes, and the selector then replaces the last two.
    // With low byte first, start 0x10 and selector 0x3F give 10 00 3F 00. Without a code segment
    // the full start address stays.
    put(bx, entry, start, 4);
    for (const SegmentEntry& s : lay.segments)
        if (s.kind == 1) {
            std::vector<uint8_t> sel;
            put(bx, sel, s.selector, 2);
            entry[2] = sel[0];
            entry[3] = sel[1];
            break;
        }
    h.insert(h.end(), entry.begin(), entry.end());
    // The values are added, not joined as bits: is386 alone turns the 4 into 8, and large_code and
    // large_data add 2 and 1 to either.
    uint32_t flags = 4 + (layout_special(bx.read, "large_code") ? 2 : 0) + (is386 ? 4 : 0) +
                     (layout_special(bx.read, "large_data") ? 1 : 0);
    put(bx, h, flags, 2);
    put(bx, h, bx.opts.layoutNumber & 0xFFFF, 2);
    put(bx, h, symOffset, 4);
    put_zeros(h, 4);
    put(bx, h, lay.symbolCount & 0xFFFF, 4);
    put_zeros(h, 4);
    put_zeros(h, 8);
    write_at(bx, 0, h);
}

}  // namespace

uint32_t layout_special(const ReadState& read, const char* name) {
    for (const SpecialSymbol& s : read.specials)
        if (strcmp(s.name, name) == 0) return s.value;
    return 0;
}

void layout_relocItem(BxContext& bx, uint32_t textAddress, uint32_t address, std::string_view target) {
    LayoutState& lay = bx.layout;
    // The segmented layout keeps a fixup with the segment that holds textAddress, as a distance
    // from that segment's base. Such a fixup never reaches the common list or its limit. Comparing
    // the distance with the size avoids an overflow of base + size.
    if (bx.opts.layoutA && bx.opts.segParts) {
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
    // A target outside text, data and bss gets group 0, which table_cpm_groups refuses with fatal
    // 429.
    if (cpm_fixups(bx)) r.segment = is_text_psect(target) ? 1 : (target == "data" || target == "bss") ? 2 : 0;
    // In other modes just the low 16 bits of the address are kept.
    if (bx.opts.segParts || bx.opts.layoutP) r.high = address >> 16;
    lay.items.push_back(r);
}

void layout_segment(BxContext& bx, const ObjSegment& s) {
    if (bx.layout.segments.size() >= 128) alert_fatal(421 /* "too many segments" */);
    SegmentEntry e{s.size, s.base, s.loadBase, s.selector, 2, 0, {}};
    std::string_view n = s.name;
    // substr(1) allows exactly one character before "text": "ltext" is code, "mytext" stays data.
    // Code found here supplies the entry selector in the headers.
    if (n == "_TEXT" || n == "text" || (n.size() > 1 && n.substr(1) == "text")) {
        e.kind = 1;
        e.attributes = 8;
    } else if (n == "stack") {
        // The stack stays kind 2; header_xout knows it by this bit and leaves it out of the data
        // and bss sums.
        e.attributes = 16;
    }
    if (!bx.opts.xoutArg.empty() && bx.opts.xoutArg[0] == '3') e.attributes |= 0x40;
    e.attributes |= 0x8000;
    bx.layout.segments.push_back(std::move(e));
}

void layout_xsym(BxContext& bx, const ObjSym& s) {
    LayoutState& lay = bx.layout;
    if (!(bx.opts.layoutX || bx.opts.layoutA)) return;
    uint16_t type = segmented_symbol_type(s);
    // In x.out the name follows its record directly, so records vary in length and symbolBytes
    // keeps the total: "main" takes 8 + 4 + 1 = 13 bytes. The segmented layout has fixed records
    // of 16 bytes and collects the names apart, to be written after the last record.
    if (bx.opts.layoutX) {
        put(bx, lay.symbols, type, 2);
        put(bx, lay.symbols, s.space, 2);
        put(bx, lay.symbols, s.value, 4);
        lay.symbols.insert(lay.symbols.end(), s.name.begin(), s.name.end());
        lay.symbols.push_back(0);
        lay.symbolBytes += static_cast<uint32_t>(8 + s.name.size() + 1);
    } else {
        put(bx, lay.symbols, type, 2);
        put(bx, lay.symbols, s.space, 2);
        put_zeros(lay.symbols, 4);
        put(bx, lay.symbols, s.value, 4);
        put_zeros(lay.symbols, 4);
        lay.names.insert(lay.names.end(), s.name.begin(), s.name.end());
        lay.names.push_back(0);
    }
    lay.symbolCount++;
}

bool layout_sym(BxContext& bx, const ObjSym& s) {
    LayoutState& lay = bx.layout;
    if (bx.opts.layoutU) {
        // The psect's first letter picks the section: 1 text, 2 data, 3 bss. A symbol without a
        // psect gets 0 if one of the flag bits in 6 is set; anything else keeps 0xFFFF, which is
        // -1, COFF's absolute section.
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
        // Four zero bytes and an offset into the string table take the place of a short name, so
        // names of any length are handled alike. The whole record is 18 bytes.
        put(bx, lay.symbols, 0, 4);
        put(bx, lay.symbols, lay.stringOffset, 4);
        put(bx, lay.symbols, s.value, 4);
        put(bx, lay.symbols, section, 2);
        put(bx, lay.symbols, 0, 2);
        lay.symbols.push_back(2);
        lay.symbols.push_back(0);
        lay.names.insert(lay.names.end(), s.name.begin(), s.name.end());
        lay.names.push_back(0);
        lay.stringOffset += static_cast<uint32_t>(s.name.size() + 1);
        lay.symbolCount++;
        return true;
    }
    if (bx.opts.pSymbols) {
        uint8_t name[8] = {};
        // Stops at seven characters, so the eighth byte remains an ending zero: "initialize" is
        // stored as "initial".
        for (size_t i = 0; i < 7 && i < s.name.size(); i++) name[i] = static_cast<uint8_t>(s.name[i]);
        lay.symbols.insert(lay.symbols.end(), name, name + 8);
        char c = s.psect.empty() ? 0 : s.psect[0];
        uint32_t type = (c == '_' || c == 't') ? 0xA200 : c == 'b' ? 0xA100 : c == 'd' ? 0xA400 : 0;
        put(bx, lay.symbols, type, 2);
        put(bx, lay.symbols, s.value, 4);
        lay.symbolCount++;
        return true;
    }
    // Tells the caller that neither symbol table took the symbol.
    return false;
}

void layout_tableBeforeChecksums(BxContext& bx, FILE* o, const std::string& name) {
    LayoutState& lay = bx.layout;
    lay.out = o;
    lay.outName = name;
    // Decided once and kept, because relocPosition is set to 80 below and the same test would then
    // fail when header_msdos needs the answer.
    lay.dosHdr = bx.opts.relocTable && bx.opts.segParts && bx.read.relocPosition == 0 && bx.opts.relocSymbol == "Dos_hdr";
    // These layouts keep their relocations outside the image: layoutA writes them behind each
    // segment, the others leave them to layout_tail.
    if (!bx.opts.relocMode || bx.opts.layoutA || bx.opts.layoutP || cpm_fixups(bx)) return;
    if (dos_hdr_mode(bx)) {
        bx.read.relocPosition = 80;
        table_dos_hdr(bx);
    } else {
        table_in_image(bx);
    }
}

void layout_afterChecksums(BxContext& bx) {
    // The segment address table describes each segment as read, before any
    // layout rounds its size.
    uint32_t at = layout_special(bx.read, "atxsegadr_");
    // An address of 0 counts as no table.
    if (!bx.opts.segTable || at == 0 || bx.layout.segments.empty()) return;
    std::vector<uint8_t> b;
    // Twelve bytes per segment: base, size, selector and a word that is 1 for code.
    for (const SegmentEntry& s : bx.layout.segments) {
        put(bx, b, s.base, 4);
        put(bx, b, s.size, 4);
        put(bx, b, s.selector, 2);
        put(bx, b, s.kind == 1 ? 1 : 0, 2);
    }
    store(bx, at, b);
}

int64_t layout_headers(BxContext& bx, FILE* o, const std::string& name, uint32_t lowest, uint64_t top, uint32_t start) {
    bx.layout.out = o;
    bx.layout.outName = name;
    // COFF and x.out take the _TEXT values when they describe more text.
    if (bx.opts.layoutU || bx.opts.layoutX) {
        SpecialSymbol* s = bx.read.specials;
        auto ref = [&](const char* n) -> uint32_t& {
            for (int i = 0; i < 18; i++)
                if (strcmp(s[i].name, n) == 0) return s[i].value;
            return s[0].value;
        };
        // The three values are replaced together, so that sizes and offsets are worked out from
        // one section. The change is made in the symbol table itself, so later lookups see it too.
        if (static_cast<int32_t>(ref("__Htext")) < static_cast<int32_t>(ref("__H_TEXT"))) {
            ref("__Htext") = ref("__H_TEXT");
            ref("__Ltext") = ref("__L_TEXT");
            ref("__Btext") = ref("__B_TEXT");
        }
    }
    // The first layout that is set wins, so the order of these tests matters when several options
    // are given. 0 means no header and no shift.
    if (bx.opts.layoutU) return header_coff(bx, start);
    if (bx.opts.layoutX) return header_xout(bx, top);
    if (bx.opts.layoutN) return header_n(bx, lowest);
    if (bx.opts.layoutP) return header_p(bx, lowest);
    if (bx.opts.layout8) return header_cpm86(bx, lowest);
    if (bx.opts.layoutE) return header_msdos(bx, lowest, start);
    return 0;
}

// The segmented layout puts out the program's bytes itself, in segment_bodies, with relocation
// lists between them.
bool layout_replacesLoop(const BurnixSettings& opts) { return opts.layoutA; }

void layout_segmented(BxContext& bx, FILE* o, const std::string& name, uint64_t top, uint32_t start) {
    LayoutState& lay = bx.layout;
    lay.out = o;
    lay.outName = name;
    // The order of the steps counts. Sizes are rounded before the table states them, the table
    // leaves the file position where the bodies begin, and the header comes last because the
    // symbols' offset is known only after the bodies.
    round_segments(bx);
    const bool is386 = layout_special(bx.read, "is386") != 0;
    const uint32_t hsize = 40 + 56 * static_cast<uint32_t>(lay.segments.size());
    segment_table(bx, top, hsize, is386);
    segment_bodies(bx, top, is386);
    if (fflush(lay.out) != 0) write_failed(bx);
    uint32_t symOffset = static_cast<uint32_t>(ftello(lay.out));
    write_here(bx, lay.symbols);
    write_here(bx, lay.names);
    segmented_header(bx, hsize, start, symOffset, is386);
}

void layout_tail(BxContext& bx, FILE* o, const std::string& name) {
    LayoutState& lay = bx.layout;
    lay.out = o;
    lay.outName = name;
    if (bx.opts.layoutU) {
        uint64_t at = static_cast<uint64_t>(lay.coff.dataOffset) + lay.coff.dataSize;
        // Works on a copy. The string table's length goes between the symbols and the names, and
        // stringOffset has grown to that length as the names were added.
        std::vector<uint8_t> b = lay.symbols;
        put(bx, b, lay.stringOffset, 4);
        b.insert(b.end(), lay.names.begin(), lay.names.end());
        write_at(bx, at, b);
    }
    // header_n sets no pSymbolPosition, so the N layout writes no symbols here.
    if (bx.opts.pSymbols && !bx.opts.layoutN && lay.symbolCount) write_at(bx, lay.pSymbolPosition, lay.symbols);
    // With no items no list is written at all, not even its ending zero. The table writers below
    // rely on this test for a list that is not empty.
    if (!bx.opts.relocMode || lay.items.empty()) return;
    if (bx.opts.layoutP)
        table_byte_deltas(bx);
    else if (cpm_fixups(bx))
        table_cpm_groups(bx);
}
