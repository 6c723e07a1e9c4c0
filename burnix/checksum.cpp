// burnix checksums.
#include "checksum.h"

#include <cctype>

#include "alert.h"
#include "image.h"
#include "options.h"

namespace {

// Skips white space and comments; false on a comment left open at the end.
bool skip_space(FILE* in) {
    for (;;) {
        int c = getc(in);
        if (c == EOF) return true;
        if (isspace(c)) continue;
        if (c == '/') {
            int d = getc(in);
            if (d == '*') {
                int prev = 0;
                for (;;) {
                    int e = getc(in);
                    if (e == EOF) return false;
                    if (prev == '*' && e == '/') break;
                    prev = e;
                }
                continue;
            }
            // A "/" that opens no comment: the character after it is lost.
            ungetc('/', in);
            return true;
        }
        ungetc(c, in);
        return true;
    }
}

// One hexadecimal number, as scanf's %x reads it (optional 0x).
bool read_hex(FILE* in, uint32_t* v, bool* open) {
    // An open comment has used up the input, so the getc below meets the end and the read fails;
    // the flag tells the caller that this was no mere missing number.
    if (!skip_space(in)) *open = true;
    int c = getc(in);
    if (hexval(c) < 0) {
        if (c != EOF) ungetc(c, in);
        return false;
    }
    uint32_t x = 0;
    // A leading 0 may begin a prefix. In "0x1F" the digit after the x takes its place, in "01F"
    // the 0 stays the first digit, and both give 31.
    if (c == '0') {
        int d = getc(in);
        if (d == 'x' || d == 'X') {
            int e = getc(in);
            if (hexval(e) < 0) {
                // "0x" without digits: the 0 alone was the number.
                if (e != EOF) ungetc(e, in);
                *v = 0;
                return true;
            }
            c = e;
        } else {
            if (d != EOF) ungetc(d, in);
        }
    }
    // There is no limit on digits: the value wraps at 32 bits, so "123456789" leaves 0x23456789.
    while (hexval(c) >= 0) {
        x = x * 16 + static_cast<uint32_t>(hexval(c));
        c = getc(in);
    }
    // The character that ended the number goes back, so that expect can find a "-" or "+" there.
    if (c != EOF) ungetc(c, in);
    *v = x;
    return true;
}

// Takes ch after optional space. Any other character is put back, which is how a left-out optional
// part leaves the next specification whole.
bool expect(FILE* in, int ch, bool* open) {
    if (!skip_space(in)) *open = true;
    int c = getc(in);
    if (c == ch) return true;
    if (c != EOF) ungetc(c, in);
    return false;
}

}  // namespace

// Reads "start-end dest", optionally followed by "-destEnd" and then "+initial", and counts in n
// how many numbers were found. "0-FF 100-101+FFFF" gives all five; "0-FF 100" gives three. On
// false, out keeps the specifications read before the bad one.
bool checksum_parse(FILE* in, std::vector<ChecksumSpec>& out) {
    for (;;) {
        if (!skip_space(in)) return false;
        int c = getc(in);
        // The input may end only between specifications, so an empty list is valid.
        if (c == EOF) return true;
        ungetc(c, in);
        bool open = false;
        ChecksumSpec s{};
        int n = 0;
        if (read_hex(in, &s.start, &open)) {
            n = 1;
            if (expect(in, '-', &open) && read_hex(in, &s.end, &open)) {
                n = 2;
                if (read_hex(in, &s.dest, &open)) {
                    n = 3;
                    // Without an end the destination is a single byte, which checksum_apply takes
                    // as an 8-bit sum.
                    s.destEnd = s.dest;
                    if (expect(in, '-', &open) && read_hex(in, &s.destEnd, &open)) {
                        n = 4;
                        if (expect(in, '+', &open) && read_hex(in, &s.initial, &open)) n = 5;
                    }
                }
            }
        }
        if (open || n < 3) return false;
        if (n == 3) s.destEnd = s.dest;
        out.push_back(s);
    }
}

void checksum_read(std::vector<ChecksumSpec>& specs, const char* file) {
    FILE* in = stdin;
    // A null or empty name means standard input, which is also left open below.
    if (file && *file) {
        in = fopen(file, "r");
        if (!in) alert_fatal(141 /* "can't open %s file \"%s\": %m" */, "checksum", file);
    }
    if (!checksum_parse(in, specs)) alert_fatal(427 /* "syntax error in checksum list" */);
    if (in != stdin) fclose(in);
}

void checksum_apply(const std::vector<ChecksumSpec>& specs, ImageState& img, const ObjOrder& order) {
    // Order matters: a later range may cover the bytes an earlier specification has just stored.
    for (const ChecksumSpec& s : specs) {
        uint32_t sum = s.initial;
        // Counted with 64 bits, so an end address of 0xFFFFFFFF ends the walk.
        for (uint64_t a = s.start; a <= s.end; a++) sum += image_readByte(img, static_cast<uint32_t>(a));
        // The distance between the two destination addresses picks the width: 0x100-0x101 gives 1
        // and so 16 bits, 0x100-0x103 gives 3 and so 32.
        uint16_t diff = static_cast<uint16_t>(s.destEnd - s.dest);
        int width;
        if (diff == 0)
            width = 8;
        else if (diff == 1)
            width = 16;
        else if (diff == 3)
            width = 32;
        else {
            alert_fatal(430 /* "bad checksum specification" */);
            return;
        }
        // Shifting a 32-bit value by 32 is undefined, so the full width skips the mask. At 8 bits
        // a sum of 0x1234 becomes 0x34.
        if (width < 32) sum &= (1u << width) - 1;
        alert_raise(940 /* "%d-bit checksum %02lX placed at %04lX" */, width, static_cast<unsigned long>(sum),
                    static_cast<unsigned long>(s.dest));
        for (int k = 0; k < width / 8; k++) {
            // Byte k counts from the least significant, and the map says where it lands. With
            // map16 {1, 0} the sum 0x1234 puts 0x34 at dest + 1 and 0x12 at dest.
            unsigned pos = width == 32 ? (order.map32[k] & 3u) : width == 16 ? (order.map16[k] & 1u) : 0u;
            uint8_t b = static_cast<uint8_t>(sum >> (8 * k));
            store_image_byte(img, &b, s.dest + pos, 1);
        }
    }
}
