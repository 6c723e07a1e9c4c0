// The library format: the shroud is its own inverse whatever pieces the
// body is copied in, and keeps the signature line in clear; the directory
// reader gives back what the writer wrote and refuses every truncation.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "libfmt.h"

namespace {

// The signature line is 46 bytes with its line end, and the 300 lines after it bring the body to
// 8636 bytes, enough for several pieces of 1024.
std::vector<uint8_t> pcode_body() {
    std::string s = "Version 3.2 OMBREL Software Intermediate Code\n";
    for (int i = 0; i < 300; i++) s += "[v _name" + std::to_string(i) + " `i ~T0 @X0 1 e ]\n";
    return {s.begin(), s.end()};
}

// One ShroudStream serves all the pieces, since it must carry the position in the body from call
// to call. The body comes by value, so the caller's bytes stay as they were.
std::vector<uint8_t> shrouded_in_pieces(std::vector<uint8_t> b, size_t piece) {
    ShroudStream s;
    for (size_t at = 0; at < b.size(); at += piece) libfmt_shroud(s, b.data() + at, std::min(piece, b.size() - at));
    return b;
}

TEST(Shroud, TheSameWhateverThePiecesAndItsOwnInverse) {
    const std::vector<uint8_t> clear = pcode_body();
    const std::vector<uint8_t> whole = shrouded_in_pieces(clear, clear.size());
    // Finds index 45 here. The search has no bound, so the body must hold a line end.
    size_t line = 0;
    while (clear[line] != '\n') line++;
    EXPECT_TRUE(std::equal(clear.begin(), clear.begin() + line + 1, whole.begin())) << "signature line in clear";
    EXPECT_NE(std::vector<uint8_t>(clear.begin() + line + 1, clear.end()),
              std::vector<uint8_t>(whole.begin() + line + 1, whole.end()));
    // Pieces of 46 end exactly at the signature's line end and 47 one byte past it, while 1 and 7
    // split the line itself.
    for (size_t piece : {1, 7, 46, 47, 1024, 4999})
        EXPECT_EQ(shrouded_in_pieces(clear, piece), whole) << "pieces of " << piece;
    // The second pass starts with a fresh stream and finds the same line end, because the first
    // left the signature readable.
    EXPECT_EQ(shrouded_in_pieces(whole, 1024), clear);
}

TEST(Shroud, ABodyWithoutALineEndStaysAsItIs) {
    // No byte is a line end, so the signature line never finishes and nothing after it exists to
    // be shrouded.
    std::vector<uint8_t> b = {'V', 'e', 'r', 0, 0xFF};
    EXPECT_EQ(shrouded_in_pieces(b, 2), b);
}

std::vector<uint8_t> library_bytes() {
    LibEntry a;
    a.size = 10;
    a.time = 0x5F000000;
    a.name = "sub/a.obj";
    a.symbols = {{LIB_SYM_DEFINED, "_a"}, {LIB_SYM_UNDEFINED, "_ext"}};
    LibEntry b;
    b.size = 3;
    b.name = "b.obj";
    std::vector<uint8_t> dir;
    libfmt_putEntry(dir, a);
    libfmt_putEntry(dir, b);
    std::vector<uint8_t> out;
    // The directory is built first because the header states its size, which must fit 16 bits.
    libfmt_putHeader(out, static_cast<uint16_t>(dir.size()), 2);
    out.insert(out.end(), dir.begin(), dir.end());
    // The 13 bytes stand for the two bodies, 10 + 3, and the tests subtract them to find the
    // directory's end.
    out.insert(out.end(), 13, 'Z');
    return out;
}

bool read_bytes(const std::vector<uint8_t>& bytes, Library* lib, std::string* reason) {
    FILE* fp = tmpfile();
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), fp);  // an empty vector has no data pointer
    // C requires a reposition between writing and reading the same stream.
    rewind(fp);
    bool ok = libfmt_read(fp, lib, reason);
    fclose(fp);
    return ok;
}

TEST(Directory, ReadsBackWhatWasWritten) {
    std::vector<uint8_t> bytes = library_bytes();
    Library lib;
    std::string reason;
    ASSERT_TRUE(read_bytes(bytes, &lib, &reason));
    ASSERT_EQ(lib.entries.size(), 2u);
    EXPECT_EQ(lib.entries[0].name, "sub/a.obj");
    EXPECT_EQ(lib.entries[0].time, 0x5F000000u);
    ASSERT_EQ(lib.entries[0].symbols.size(), 2u);
    EXPECT_EQ(lib.entries[0].symbols[1].name, "_ext");
    EXPECT_EQ(libfmt_typeLetter(lib.entries[0].symbols[1].type), 'U');
    // Each symbol counts its name's length plus two: 2 + 2 and 4 + 2.
    EXPECT_EQ(libfmt_symbolListSize(lib.entries[0]), 4u + 6u);
    // Offsets count from the start of the bodies, so the second module follows the first one's 10
    // bytes.
    EXPECT_EQ(lib.entries[1].offset, 10u);
    EXPECT_EQ(lib.bodyStart, bytes.size() - 13);
    EXPECT_EQ(bytes[0] | (bytes[1] << 8), static_cast<int>(lib.bodyStart - 4)) << "header's directory size";
}

TEST(Directory, EveryTruncationInsideTheDirectoryIsRefused) {
    std::vector<uint8_t> bytes = library_bytes();
    size_t dirEnd = bytes.size() - 13;
    // Cuts run from an empty file to one byte short of the directory's end, so the header is cut
    // too.
    for (size_t n = 0; n < dirEnd; n++) {
        Library lib;
        std::string reason;
        EXPECT_FALSE(read_bytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n), &lib, &reason)) << n;
        EXPECT_EQ(reason, "unexpected end of file") << n;
    }
}

}  // namespace
