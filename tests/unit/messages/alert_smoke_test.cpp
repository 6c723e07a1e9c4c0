/*
 * Checks that fatal message 296 exits with status 1.
 */
#include "alert.h"

#include <gtest/gtest.h>

TEST(AlertDeath, FatalEndsThroughCleanup) {
    EXPECT_EXIT(alert_raise(296), ::testing::ExitedWithCode(1), "296");
}
