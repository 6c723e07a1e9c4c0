// burnix's image writers.
#include "hexout.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "alert.h"
#include "checksum.h"
#include "context.h"
#include "crcfmt.h"
#include "image.h"
#include "layout.h"
#include "options.h"

namespace {

enum Format { FMT_INTEL, FMT_MOTOROLA, FMT_TEK, FMT_TEKEXT, FMT_BINARY, FMT_CRC };

// The writer's state for one image, made by write_image for its run.
struct HexState {
    BxContext& bx;                // the run the image belongs to
    FILE* out = nullptr;          // the image file
    std::string outName;          // its name, for messages
    uint32_t upperAnnounced = 0;  // Intel HEX: upper address last announced
    uint64_t binPos = 0;          // binary: next address the file holds
    int64_t binBase = 0;          // file offset = address - base (negative behind a header)
    int64_t binAt = -1;           // binary: the file offset the stream stands at, -1 unknown
    // Record text waits here and goes to the stream in large writes; it is
    // handed over before anything else writes to the stream.
    std::string pending{};
};
constexpr size_t kPendingLimit = 1 << 20;

constexpr char kHex[] = "0123456789ABCDEF";

void put_hex(std::string& s, uint32_t v, int digits) {
    for (int i = digits - 1; i >= 0; i--) s.push_back(kHex[(v >> (4 * i)) & 15]);
}

// The hot line writers put their digits at a cursor into room made at the
// end of the pending text, then cut the text back to what they wrote.
char* hex_at(char* p, uint32_t v, int digits) {
    for (int i = digits - 1; i >= 0; i--) *p++ = kHex[(v >> (4 * i)) & 15];
    return p;
}

// The two digits of every byte value, "000102...FEFF".
struct HexPairs {
    char text[512];
    constexpr HexPairs() : text() {
        for (int b = 0; b < 256; b++) {
            text[2 * b] = kHex[b >> 4];
            text[2 * b + 1] = kHex[b & 15];
        }
    }
};
constexpr HexPairs kHexPairs;

char* hex_bytes_at(char* p, const uint8_t* data, uint32_t n) {
    for (uint32_t i = 0; i < n; i++, p += 2) std::memcpy(p, kHexPairs.text + 2 * data[i], 2);
    return p;
}

char* pending_room(HexState& hx, size_t n) {
    size_t at = hx.pending.size();
    hx.pending.resize(at + n);
    return hx.pending.data() + at;
}

void pending_end(HexState& hx, const char* p) { hx.pending.resize(size_t(p - hx.pending.data())); }

void flush_pending(HexState& hx) {
    if (hx.pending.empty()) return;
    if (fwrite(hx.pending.data(), 1, hx.pending.size(), hx.out) != hx.pending.size())
        alert_fatal(413 /* "write error on \"%s\"" */, hx.outName.c_str());
    hx.pending.clear();
}

void emit(HexState& hx, std::string_view s) {
    hx.pending += s;
    if (hx.pending.size() >= kPendingLimit) flush_pending(hx);
}

Format data_format(HexState& hx) {
    if (hx.bx.opts.crcFormat) return FMT_CRC;
    if (hx.bx.opts.binary) return FMT_BINARY;
    if (hx.bx.opts.tekExt) return FMT_TEKEXT;
    if (hx.bx.opts.motorola) return FMT_MOTOROLA;
    if (hx.bx.opts.tek) return FMT_TEK;
    return FMT_INTEL;
}

Format end_format(HexState& hx) {
    if (hx.bx.opts.crcFormat) return FMT_CRC;
    if (hx.bx.opts.binary) return FMT_BINARY;
    if (hx.bx.opts.motorola) return FMT_MOTOROLA;
    if (hx.bx.opts.tek) return FMT_TEK;
    if (hx.bx.opts.tekExt) return FMT_TEKEXT;
    return FMT_INTEL;
}

uint32_t format_max(Format f) {
    switch (f) {
    case FMT_TEK:
        return 30;
    case FMT_BINARY:
        return 1024;
    case FMT_CRC:
        return 255;
    default:
        return 32;
    }
}

// ---- Intel HEX ----
void intel_line(HexState& hx, uint32_t count, uint32_t addr16, uint8_t type, const uint8_t* data, uint32_t n) {
    char* p = pending_room(hx, 11 + 2 * size_t(n));
    *p++ = ':';
    unsigned sum = count + (addr16 >> 8) + (addr16 & 0xFF) + type;
    p = hex_at(p, count, 2);
    p = hex_at(p, addr16, 4);
    p = hex_at(p, type, 2);
    p = hex_bytes_at(p, data, n);
    for (uint32_t i = 0; i < n; i++) sum += data[i];
    p = hex_at(p, (0x100 - (sum & 0xFF)) & 0xFF, 2);
    pending_end(hx, p);
}

void intel_upper(HexState& hx, uint32_t value16, bool linear) {
    uint8_t d[2] = {static_cast<uint8_t>(value16 >> 8), static_cast<uint8_t>(value16)};
    intel_line(hx, 2, 0, linear ? 4 : 2, d, 2);
    emit(hx, "\n");
}

void intel_data(HexState& hx, uint32_t addr, const uint8_t* data, uint32_t n) {
    uint32_t upper = addr >> 16;
    if (upper != hx.upperAnnounced) {
        if (hx.bx.opts.intelLinear)
            intel_upper(hx, upper, true);
        else
            intel_upper(hx, static_cast<uint16_t>(upper << 12), false);
        hx.upperAnnounced = upper;
    }
    intel_line(hx, n, addr & 0xFFFF, 0, data, n);
    emit(hx, "\n");
}

void intel_end(HexState& hx, uint32_t start) {
    uint32_t ref = hx.bx.read.startSegment << 4;
    if (hx.upperAnnounced != ref) {
        if (hx.bx.opts.intelLinear && hx.bx.read.startSegment == 0)
            emit(hx, ":020000040000FA\n");
        else
            intel_upper(hx, static_cast<uint16_t>(hx.bx.read.startSegment), false);
    }
    intel_line(hx, 0, start & 0xFFFF, 1, nullptr, 0);
}

// ---- Motorola S-records ----
void srec_line(HexState& hx, const char* type, uint32_t addr, int addrBytes, const uint8_t* data, uint32_t n) {
    char* p = pending_room(hx, std::strlen(type) + 12 + 2 * size_t(n));
    for (const char* t = type; *t;) *p++ = *t++;
    uint32_t count = n + static_cast<uint32_t>(addrBytes) + 1;
    unsigned sum = count;
    p = hex_at(p, count, 2);
    for (int i = addrBytes - 1; i >= 0; i--) {
        uint8_t b = static_cast<uint8_t>(addr >> (8 * i));
        p = hex_at(p, b, 2);
        sum += b;
    }
    p = hex_bytes_at(p, data, n);
    for (uint32_t i = 0; i < n; i++) sum += data[i];
    p = hex_at(p, ~sum & 0xFF, 2);
    pending_end(hx, p);
}

void srec_header(HexState& hx, const std::string& inName) {
    // The count is one byte: a name is cut so that it still fits.
    std::string name = inName.substr(0, 252);
    srec_line(hx, "S0", 0, 2, reinterpret_cast<const uint8_t*>(name.data()), static_cast<uint32_t>(name.size()));
    emit(hx, "\n");
}

void srec_data(HexState& hx, uint32_t addr, const uint8_t* data, uint32_t n) {
    if (addr < 0x10000)
        srec_line(hx, "S1", addr, 2, data, n);
    else if (addr < 0x1000000)
        srec_line(hx, "S2", addr, 3, data, n);
    else
        srec_line(hx, "S3", addr, 4, data, n);
    emit(hx, "\n");
}

void srec_end(HexState& hx, uint32_t start) {
    if (start < 0x10000)
        srec_line(hx, "S9", start, 2, nullptr, 0);
    else if (start < 0x1000000)
        srec_line(hx, "S8", start, 3, nullptr, 0);
    else
        srec_line(hx, "S7", start, 4, nullptr, 0);
}

// ---- Tektronix ----
unsigned digit_sum(uint32_t v, int digits) {
    unsigned s = 0;
    for (int i = 0; i < digits; i++) s += (v >> (4 * i)) & 15;
    return s;
}

void tek_data(HexState& hx, uint32_t addr, const uint8_t* data, uint32_t n) {
    std::string s = "/";
    put_hex(s, addr & 0xFFFF, 4);
    put_hex(s, n, 2);
    put_hex(s, (digit_sum(addr & 0xFFFF, 4) + digit_sum(n, 2)) & 0xFF, 2);
    unsigned sum = 0;
    for (uint32_t i = 0; i < n; i++) {
        put_hex(s, data[i], 2);
        sum += digit_sum(data[i], 2);
    }
    put_hex(s, sum & 0xFF, 2);
    s.push_back('\n');
    emit(hx, s);
}

void tek_end(HexState& hx, uint32_t start) {
    std::string s = "/";
    put_hex(s, start & 0xFFFF, 4);
    s += "00";
    put_hex(s, digit_sum(start & 0xFFFF, 4) & 0xFF, 2);
    emit(hx, s);
}

// ---- extended TEKHEX ----
std::string tek_address(uint32_t addr) {
    std::string s;
    if (addr < 0x10000) {
        s = "4";
        put_hex(s, addr, 4);
    } else {
        s = "8";
        put_hex(s, addr, 8);
    }
    return s;
}

void tekext_data(HexState& hx, uint32_t addr, const uint8_t* data, uint32_t n) {
    std::string text = tek_address(addr);
    for (uint32_t i = 0; i < n; i++) put_hex(text, data[i], 2);
    emit(hx, tekhex_checksum(text, '6'));
}

void tekext_end(HexState& hx, uint32_t start) { emit(hx, tekhex_checksum(tek_address(start), '8')); }

// ---- binary ----
// Seeks only when the stream is elsewhere: a seek hands the stream's buffer
// to the file, and records that follow one another need none.
void bin_seek(HexState& hx, uint64_t addr) {
    flush_pending(hx);
    int64_t offset = static_cast<int64_t>(addr) - hx.binBase;
    if (offset == hx.binAt) return;
    if (offset < 0 || fseeko(hx.out, static_cast<off_t>(offset), SEEK_SET) != 0)
        alert_fatal(413 /* "write error on \"%s\"" */, hx.outName.c_str());
    hx.binAt = offset;
}

void bin_write(HexState& hx, const uint8_t* data, size_t n) {
    hx.pending.append(reinterpret_cast<const char*>(data), n);
    if (hx.pending.size() >= kPendingLimit) flush_pending(hx);
    hx.binAt += static_cast<int64_t>(n);
}

void bin_fill(HexState& hx, uint64_t to) {
    if (hx.binPos >= to) return;
    bin_seek(hx, hx.binPos);
    std::vector<uint8_t> buf;
    buf.reserve(4096);
    for (uint64_t p = hx.binPos; p < to; p++) {
        buf.push_back(image_gapFillByte(hx.bx.image, static_cast<uint32_t>(p)));
        if (buf.size() == 4096) {
            bin_write(hx, buf.data(), buf.size());
            buf.clear();
        }
    }
    if (!buf.empty()) bin_write(hx, buf.data(), buf.size());
    hx.binPos = to;
}

void bin_data(HexState& hx, uint32_t addr, const uint8_t* data, uint32_t n) {
    bin_fill(hx, addr);
    bin_seek(hx, addr);
    bin_write(hx, data, n);
    hx.binPos = static_cast<uint64_t>(addr) + n;
}

void write_record(HexState& hx, Format f, uint32_t addr, const uint8_t* data, uint32_t n) {
    switch (f) {
    case FMT_INTEL:
        intel_data(hx, addr, data, n);
        break;
    case FMT_MOTOROLA:
        srec_data(hx, addr, data, n);
        break;
    case FMT_TEK:
        tek_data(hx, addr, data, n);
        break;
    case FMT_TEKEXT:
        tekext_data(hx, addr, data, n);
        break;
    case FMT_BINARY:
        bin_data(hx, addr, data, n);
        break;
    case FMT_CRC:
        flush_pending(hx);
        crcfmt_data(hx.bx.crc, addr, data, n, hx.bx.read.order);
        break;
    }
}

// The highest address a format's records can carry; an image or start
// address beyond it cannot be written faithfully.
uint64_t format_limit(HexState& hx, Format f) {
    if (f == FMT_TEK) return 0xFFFF;
    if (f == FMT_INTEL && !hx.bx.opts.intelLinear) return 0xFFFFF;
    return 0xFFFFFFFF;
}

// The written extent of the image: the lowest written address and one past
// the highest.
struct Extent {
    bool any = false;  // some byte is written
    uint32_t lowest = 0;
    uint64_t top = 0;
};

Extent written_extent(const std::vector<ImagePage*>& pages) {
    Extent e;
    for (const ImagePage* p : pages)
        if (page_hasData(p)) {
            if (!e.any) e.lowest = static_cast<uint32_t>(p->low);
            e.any = true;
            e.top = p->high;
        }
    return e;
}

void check_limits(HexState& hx, Format data, Format end, const Extent& ext, uint32_t start) {
    if ((ext.any && ext.top - 1 > format_limit(hx, data)) || (end == FMT_TEK && start > 0xFFFF) ||
        (end == FMT_INTEL && hx.bx.read.startSegment > 0xFFFF))
        alert_fatal(418 /* "image too big" */);
}

// Copies the bytes of one record [addr, addr + n) out of the image. Bytes
// past the current page come from the next page when it exists (they are
// marked unwritten there so they are not written again), else the fill.
void gather(ImageState& img, ImagePage* page, uint32_t addr, uint32_t n, std::vector<uint8_t>& buf) {
    buf.resize(n);
    uint64_t pageEnd = static_cast<uint64_t>(page->page) * IMAGE_PAGE_SIZE + IMAGE_PAGE_SIZE;
    load_page(img, page->page);
    uint32_t inPage = static_cast<uint32_t>(pageEnd - addr < n ? pageEnd - addr : n);
    const uint8_t* data = image_pageData(img);
    for (uint32_t i = 0; i < inPage; i++) buf[i] = data[addr % IMAGE_PAGE_SIZE + i];
    for (uint32_t i = inPage; i < n; i++) {
        uint64_t a = static_cast<uint64_t>(addr) + i;
        if (a > 0xFFFFFFFFull) {
            buf[i] = image_pageFillByte(img, static_cast<uint32_t>(a));
            continue;
        }
        buf[i] = image_readByte(img, static_cast<uint32_t>(a));
        image_clearWritten(img, static_cast<uint32_t>(a));
    }
}

// How many of the next n bytes a record of a record format takes: up to the
// first unwritten one (the first is written).
uint64_t written_run(const uint8_t* written, uint64_t n) {
    for (uint64_t i = 1; i < n; i++)
        if (!written[i]) return i;
    return n;
}

// The records of one page, at most maxLen bytes each, from its lowest
// written address (rounded down to the rounding) to its top. The record
// formats pass over unwritten bytes; binary writes them as they are.
void write_page(HexState& hx, ImagePage* p, Format df, uint32_t maxLen, std::vector<uint8_t>& buf) {
    const uint32_t rounding = hx.bx.opts.rounding;
    ImageState& img = hx.bx.image;
    load_page(img, p->page);
    uint64_t addr = p->low;
    if (rounding) addr -= addr % rounding;
    uint64_t count = p->high - addr;
    while (count > 0) {
        load_page(img, p->page);
        const uint8_t* written = image_pageWritten(img);
        uint32_t off = static_cast<uint32_t>(addr % IMAGE_PAGE_SIZE);
        if (df != FMT_BINARY && !written[off]) {
            addr++;
            count--;
            continue;
        }
        uint64_t n = maxLen < count ? maxLen : count;
        if (df != FMT_BINARY) n = written_run(written + off, n);
        if (rounding && n % rounding) {
            n += rounding - n % rounding;
            if (count < n) count = n;
        }
        gather(img, p, static_cast<uint32_t>(addr), static_cast<uint32_t>(n), buf);
        write_record(hx, df, static_cast<uint32_t>(addr), buf.data(), static_cast<uint32_t>(n));
        addr += n;
        count -= n;
    }
}

// The end record of the format (binary: the fill up to the -F end).
void write_end(HexState& hx, Format ef, uint32_t start) {
    switch (ef) {
    case FMT_INTEL:
        intel_end(hx, start);
        break;
    case FMT_MOTOROLA:
        srec_end(hx, start);
        break;
    case FMT_TEK:
        tek_end(hx, start);
        break;
    case FMT_TEKEXT:
        tekext_end(hx, start);
        break;
    case FMT_BINARY:
        if (hx.bx.opts.fillGiven && hx.bx.opts.fillEndGiven) bin_fill(hx, hx.bx.opts.fillEnd);
        break;
    case FMT_CRC:
        flush_pending(hx);
        crcfmt_end(hx.bx.crc, start, hx.bx.read.order);
        break;
    }
}

}  // namespace

std::string tekhex_checksum(const std::string& text, char type) {
    auto value = [](unsigned char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
        if (c == '$') return 36;
        if (c == '%') return 37;
        if (c == '.') return 38;
        if (c == '_') return 39;
        if (c >= 'a' && c <= 'z') return c - 'a' + 40;
        return -1;
    };
    if (type < '0' || type > '9')
        alert_fatal(416 /* "bad character (0%d) in extended TEKHEX line" */,
                    static_cast<int>(static_cast<unsigned char>(type)));
    std::string len;
    put_hex(len, static_cast<uint32_t>(text.size() + 5) & 0xFF, 2);
    unsigned sum = static_cast<unsigned>(value(static_cast<unsigned char>(len[0])) +
                                         value(static_cast<unsigned char>(len[1])) + (type - '0'));
    for (unsigned char c : text) {
        int v = value(c);
        if (v < 0) alert_fatal(416 /* "bad character (0%d) in extended TEKHEX line" */, static_cast<int>(c));
        sum += static_cast<unsigned>(v);
    }
    std::string s = "%" + len;
    s.push_back(type);
    put_hex(s, sum & 0xFF, 2);
    s += text;
    s.push_back('\n');
    return s;
}

void write_image(BxContext& bx, FILE* o, const std::string& oName, const std::string& inName) {
    HexState hx{.bx = bx, .out = o, .outName = oName};
    layout_tableBeforeChecksums(bx, hx.out, hx.outName);
    if (bx.opts.checksums) checksum_apply(bx.sums, bx.image, bx.read.order);
    layout_afterChecksums(bx);
    std::vector<ImagePage*> pages = image_sortedPages(bx.image);
    const Extent ext = written_extent(pages);
    uint32_t start = bx.read.startAddress == 0xFFFFFFFF ? ext.lowest : bx.read.startAddress;
    Format df = data_format(hx), ef = end_format(hx);
    check_limits(hx, df, ef, ext, start);
    uint32_t maxLen = format_max(df);
    if (bx.opts.recordLength && bx.opts.recordLength < maxLen) maxLen = bx.opts.recordLength;
    hx.binBase = bx.opts.baseGiven ? bx.opts.base : ext.lowest;
    if (bxopt_layoutSelected(bx.opts)) hx.binBase = layout_headers(bx, hx.out, hx.outName, ext.lowest, ext.top, start);
    hx.binPos = ext.lowest;
    if (layout_replacesLoop(bx.opts)) {
        flush_pending(hx);
        layout_segmented(bx, hx.out, hx.outName, ext.top, start);
        image_release(bx.image);
        return;
    }
    if (df == FMT_MOTOROLA) srec_header(hx, inName);
    std::vector<uint8_t> buf;
    for (ImagePage* p : pages)
        if (page_hasData(p)) write_page(hx, p, df, maxLen, buf);
    write_end(hx, ef, start);
    image_release(bx.image);
    flush_pending(hx);
    layout_tail(bx, hx.out, hx.outName);
    if (ef != FMT_BINARY && ef != FMT_CRC) emit(hx, "\n");
    flush_pending(hx);
}
