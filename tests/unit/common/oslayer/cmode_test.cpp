// Compatibility modes: table, setting, testing and the unknown-name line.
#include "cmode.h"

#include <gtest/gtest.h>

namespace {

TEST(Cmode, TableSetAndTest) {
  // The mode is shared by the whole process and no test restores it, so these three checks hold
  // only before the first cmode_set call.
  EXPECT_EQ(cmode_get(), 0u);
  EXPECT_EQ(cmode_is(0xFF), 0u);
  EXPECT_EQ(cmode_name(), nullptr);
  uint32_t bit = 1;
  int n = 0;
  // A null name ends the table. The entry at index i must carry bit 1 << i, so the eight entries
  // run from 0x01 to 0x80.
  for (const CmodeEntry *e = cmode_table; e->name; ++e, bit <<= 1, ++n) {
    EXPECT_EQ(e->bit, bit) << e->name;
    EXPECT_EQ(cmode_set(e->name), bit);
    EXPECT_STREQ(cmode_name(), e->display);
  }
  EXPECT_EQ(n, 8);
  EXPECT_EQ(cmode_set("trelvo"), 0x10u);
  // One shared bit is enough for a match: 0x10 is in 0x18 but not in 0x01.
  EXPECT_NE(cmode_is(0x18), 0u);
  EXPECT_EQ(cmode_is(0x01), 0u);
  EXPECT_STREQ(cmode_name(), "RAVIK Toolsuite Linker");
}

// The named bits are what callers test: each must be the bit its name sets.
TEST(Cmode, NamedBitsMatchTheTable) {
  const struct {
    const char *name;
    uint32_t bit;
  } rows[] = {
      {"obc", CMODE_OBC},         {"tovan", CMODE_TOVAN}, {"tovane", CMODE_TOVANE}, {"quenra", CMODE_QUENRA},
      {"trelvo", CMODE_TRELVO},   {"sondrel", CMODE_SONDREL}, {"plx", CMODE_PLX},   {"iar", CMODE_IAR},
  };
  for (const auto &r : rows) {
    EXPECT_EQ(cmode_set(r.name), r.bit) << r.name;
    EXPECT_NE(cmode_is(r.bit), 0u) << r.name;
  }
  cmode_set("obc");
  EXPECT_NE(cmode_is(CMODE_OBC | CMODE_PLX), 0u);
  EXPECT_EQ(cmode_is(CMODE_TOVAN | CMODE_TOVANE), 0u);
}

TEST(Cmode, UnknownNameClearsAndSaysSo) {
  cmode_set("obc");
  testing::internal::CaptureStdout();
  // Names match in exact case: "trelvo" is accepted above, while this spelling is unknown and also
  // drops the "obc" mode set before it.
  EXPECT_EQ(cmode_set("TRELVO"), 0u);
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown cmode (TRELVO)\n");
  EXPECT_EQ(cmode_get(), 0u);
}

}  // namespace
