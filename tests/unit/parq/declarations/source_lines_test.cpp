// -S source-line records: a line number is compared only with lines of
// its own file, so the lines of a header read in the middle of a
// declaration come out where the declaration ends, not at a later line of
// the main file that happens to have their numbers.
#include <gtest/gtest.h>

#include "expr_support.h"

namespace {
TEST(SourceLines, HeaderLinesAreNotHeldForTheMainFile) {
    std::string unit = "# 1 \"m.c\"\nint a;\nint v =\n# 1 \"h.h\"\n";
    for (int i = 1; i <= 6; i++) unit += "  " + std::to_string(i) + " +\n";
    unit += "# 3 \"m.c\"\n  0;\nint b;\nint c;\nint d;\nint e;\n";
    ParqRun r = run_parq(unit, {"-S"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    for (const std::string& l : records(r))
        if (l.rfind("[; ;", 0) == 0) lines.push_back(l.substr(4, l.find(':', l.find(':') + 1) - 4));
    std::vector<std::string> want{"m.c: 1", "m.c: 2"};
    for (int i = 1; i <= 6; i++) want.push_back("h.h: " + std::to_string(i));
    for (int i = 3; i <= 7; i++) want.push_back("m.c: " + std::to_string(i));
    EXPECT_EQ(lines, want) << r.pcode;
}
}  // namespace
