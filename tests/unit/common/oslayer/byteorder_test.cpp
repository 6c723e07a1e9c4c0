// Byte-order I/O: exact byte layouts in both orders for every width, round
// trips, reads at the end of a stream and the null-stream contract.
#include "osdep.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Runs the writer on a fresh temporary file and returns every byte it left there, so a layout is
// checked by content and length together: a writer that put out one byte too many would fail as
// well.
std::vector<unsigned char> written(const std::function<void(FILE *)> &w) {
  FILE *f = tmpfile();
  w(f);
  rewind(f);
  std::vector<unsigned char> b;
  // An int, because fgetc gives 0xFF as 255 and EOF as a negative number; a narrower type could
  // end the loop at a 0xFF byte.
  int c;
  while ((c = fgetc(f)) != EOF) b.push_back(static_cast<unsigned char>(c));
  fclose(f);
  return b;
}

// The stream comes back positioned at its first byte, and the caller must close it.
FILE *withBytes(const std::vector<unsigned char> &b) {
  FILE *f = tmpfile();
  fwrite(b.data(), 1, b.size(), f);
  rewind(f);
  return f;
}

TEST(ByteOrder, WritesEachWidthInItsOrder) {
  using B = std::vector<unsigned char>;
  EXPECT_EQ(written([](FILE *f) { osdep_writeU8(f, 0xA5); }), (B{0xA5}));
  EXPECT_EQ(written([](FILE *f) { osdep_writeLEU16(f, 0x1234); }), (B{0x34, 0x12}));
  EXPECT_EQ(written([](FILE *f) { osdep_writeBEU16(f, 0x1234); }), (B{0x12, 0x34}));
  EXPECT_EQ(written([](FILE *f) { osdep_writeLEU32(f, 0x01020304); }), (B{4, 3, 2, 1}));
  EXPECT_EQ(written([](FILE *f) { osdep_writeBEU32(f, 0x01020304); }), (B{1, 2, 3, 4}));
  EXPECT_EQ(written([](FILE *f) { osdep_writeLEU64(f, 0x0102030405060708ull); }), (B{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(written([](FILE *f) { osdep_writeBEU64(f, 0x0102030405060708ull); }), (B{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(ByteOrder, ReadsEachWidthInItsOrder) {
  FILE *f = withBytes({0x12, 0x34});
  uint16_t v16 = 0;
  EXPECT_EQ(osdep_readBEU16(f, &v16), 1);
  EXPECT_EQ(v16, 0x1234);
  // The same two bytes are read again in the other order: 0x12 is now the low byte, giving 0x3412.
  rewind(f);
  EXPECT_EQ(osdep_readLEU16(f, &v16), 1);
  EXPECT_EQ(v16, 0x3412);
  fclose(f);

  f = withBytes({0x80, 0, 0, 0x01, 0xFF, 0xFE, 0xFD, 0xFC});
  uint32_t v32 = 0;
  EXPECT_EQ(osdep_readBEU32(f, &v32), 1);
  EXPECT_EQ(v32, 0x80000001u);
  // Starts at the fifth byte, so it also shows that the read before it consumed exactly four: FF
  // FE FD FC with the lowest byte first is 0xFCFDFEFF.
  EXPECT_EQ(osdep_readLEU32(f, &v32), 1);
  EXPECT_EQ(v32, 0xFCFDFEFFu);
  rewind(f);
  uint64_t v64 = 0;
  EXPECT_EQ(osdep_readBEU64(f, &v64), 1);
  EXPECT_EQ(v64, 0x80000001FFFEFDFCull);
  rewind(f);
  EXPECT_EQ(osdep_readLEU64(f, &v64), 1);
  EXPECT_EQ(v64, 0xFCFDFEFF01000080ull);
  fclose(f);
}

TEST(ByteOrder, RoundTripsExtremeValuesInBothOrders) {
  FILE *f = tmpfile();
  // The values lie at the edges of the widths (top bit alone, all bits set), and the last has
  // eight different bytes, so a swapped pair would show. Narrower writes keep the low bits: 0x8001
  // goes out as 0x01 in eight bits.
  const uint64_t values[] = {0, 1, 0x7F, 0x80, 0xFF, 0x8001, 0xFFFF, 0x80000000u, 0xFFFFFFFFu,
                             0x8000000000000000ull, ~0ull, 0x0123456789ABCDEFull};
  for (uint64_t x : values) {
    // Each value takes 1+2+2+4+4+8+8 = 29 bytes with nothing between them, so a width that
    // differed between writer and reader would shift what follows.
    osdep_writeU8(f, static_cast<uint8_t>(x));
    osdep_writeLEU16(f, static_cast<uint16_t>(x));
    osdep_writeBEU16(f, static_cast<uint16_t>(x));
    osdep_writeLEU32(f, static_cast<uint32_t>(x));
    osdep_writeBEU32(f, static_cast<uint32_t>(x));
    osdep_writeLEU64(f, x);
    osdep_writeBEU64(f, x);
  }
  rewind(f);
  for (uint64_t x : values) {
    uint8_t a; uint16_t b, c; uint32_t d, e; uint64_t g, h;
    ASSERT_EQ(osdep_readU8(f, &a) + osdep_readLEU16(f, &b) + osdep_readBEU16(f, &c) +
                  osdep_readLEU32(f, &d) + osdep_readBEU32(f, &e) + osdep_readLEU64(f, &g) +
                  osdep_readBEU64(f, &h),
              7);
    EXPECT_EQ(a, static_cast<uint8_t>(x));
    EXPECT_EQ(b, static_cast<uint16_t>(x));
    EXPECT_EQ(c, static_cast<uint16_t>(x));
    EXPECT_EQ(d, static_cast<uint32_t>(x));
    EXPECT_EQ(e, static_cast<uint32_t>(x));
    EXPECT_EQ(g, x);
    EXPECT_EQ(h, x);
  }
  fclose(f);
}

TEST(ByteOrder, ReadAtEndOrShortGivesZeroAndKeepsTheValue) {
  FILE *f = withBytes({0xAB});
  uint32_t v = 0x11223344;
  // One byte is there where four are needed: the result is 0 and no partial value reaches v.
  EXPECT_EQ(osdep_readBEU32(f, &v), 0);
  EXPECT_EQ(v, 0x11223344u);
  // Also clears the end-of-file state that the short read left, so the single byte can be read.
  rewind(f);
  uint8_t b = 0;
  EXPECT_EQ(osdep_readU8(f, &b), 1);
  EXPECT_EQ(osdep_readU8(f, &b), 0);
  EXPECT_EQ(b, 0xAB);
  fclose(f);
}

TEST(ByteOrderDeathTest, NullStreamOrValueAborts) {
  uint16_t v;
  // The call runs in a child process, and its error output must contain the function's name, so
  // the abort has to say which call was misused.
  EXPECT_DEATH(osdep_readLEU16(nullptr, &v), "osdep_readLEU16");
  FILE *f = tmpfile();
  EXPECT_DEATH(osdep_readBEU32(f, nullptr), "osdep_readBEU32");
  EXPECT_DEATH(osdep_writeBEU64(nullptr, 1), "osdep_writeBEU64");
  fclose(f);
}

}  // namespace
