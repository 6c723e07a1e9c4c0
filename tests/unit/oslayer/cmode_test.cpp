// Compatibility modes: table, setting, testing and the unknown-name line.
#include "cmode.h"

#include <gtest/gtest.h>

namespace {

// Walks the mode table and checks that setting a mode by name, its bit and its display text agree.
// The opening checks need a process in which no mode was set before.
TEST(Cmode, TableSetAndTest) {
  EXPECT_EQ(cmode_get(), 0u);
  EXPECT_EQ(cmode_is(0xFF), 0u);
  EXPECT_EQ(cmode_name(), nullptr);
  uint32_t bit = 1;
  int n = 0;
  for (const CmodeEntry *e = cmode_table; e->name; ++e, bit <<= 1, ++n) {
    EXPECT_EQ(e->bit, bit) << e->name;
    EXPECT_EQ(cmode_set(e->name), bit);
    EXPECT_STREQ(cmode_name(), e->display);
  }
  EXPECT_EQ(n, 8);
  EXPECT_EQ(cmode_set("trelvo"), 0x10u);
  EXPECT_NE(cmode_is(0x18), 0u);
  EXPECT_EQ(cmode_is(0x01), 0u);
  EXPECT_STREQ(cmode_name(), "RAVIK Toolsuite Linker");
}

TEST(Cmode, UnknownNameClearsAndSaysSo) {
  cmode_set("obc");
  testing::internal::CaptureStdout();
  // The match is case-sensitive: trelvo selects 0x10 above, while this spelling yields 0 and
  // leaves no mode set.
  EXPECT_EQ(cmode_set("TRELVO"), 0u);
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown cmode (TRELVO)\n");
  EXPECT_EQ(cmode_get(), 0u);
}

}  // namespace
