// The records of a file-level prototype's parameter scope go back to the
// store when the scope is closed, so that long headers fit.
#include <gtest/gtest.h>

#include "decl_support.h"

namespace {
TEST(PrototypeScope, ManyPrototypesFitTheStore) {
    std::string many;
    for (int i = 0; i < 11000; i++) many += "int f" + std::to_string(i) + "(int a, int b);\n";
    ParqRun r = run_parq(many);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 400);

    std::string header;
    for (int i = 0; i < 100; i++) header += "int h" + std::to_string(i) + "(int a, char *b);\n";
    std::string unit;
    for (int k = 0; k < 150; k++) unit += "# 1 \"h.h\"\n" + header;
    ParqRun h = run_parq(unit);
    EXPECT_EQ(h.status, 0) << h.err.substr(0, 400);
}
}  // namespace
