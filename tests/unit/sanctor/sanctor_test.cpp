// sanctor's split of a manifest: the number of copies for large and small
// manifests, and ranges that cover every line exactly once, none empty.
#include "sanctor.h"

#include <gtest/gtest.h>

namespace {

TEST(SanctorTasks, CountForLargeAndSmallManifests) {
    struct { uint32_t lines; int tasks; int cpus; uint32_t want; } cases[] = {
        {1000, -1, 8, 9},     // 32 lowered until each copy has more than 100 lines
        {150, -1, 8, 1},
        {101, -1, 1, 1},
        {100000, -1, 8, 32},
        {1000, -1, 2, 8},
        {202, -1, 4, 2},
        {201, -1, 4, 1},
        {1000, 1, 8, 1},      // --tasks=1: in this process
        {1000, 3, 8, 3},
        {1000, 0, 8, 9},      // 0 or less: computed
        {5, -1, 8, 1},        // fewer lines than copies: checked whole
        {3, 5, 8, 2},         // an explicit count never exceeds what the lines allow
        {2, 5, 8, 1},
        {1, 5, 8, 1},
        {0, 5, 8, 1},
        {0, -1, 8, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanctor_taskCount(c.lines, c.tasks, c.cpus), c.want)
            << c.lines << " lines, --tasks=" << c.tasks << ", " << c.cpus << " processors";
}

std::vector<int64_t> offsets_of(uint32_t lines) {
    std::vector<int64_t> o;
    for (uint32_t k = 0; k <= lines; ++k) o.push_back(int64_t(k) * 10);
    return o;
}

TEST(SanctorTasks, RangesOfTheDocumentedSplit) {
    auto r = sanctor_ranges(offsets_of(1000), 9);
    ASSERT_EQ(r.size(), 9u);
    EXPECT_EQ(r[0].first, 0u);
    EXPECT_EQ(r[0].last, 111u);
    EXPECT_EQ(r[0].offset, 0);
    EXPECT_EQ(r[1].first, 112u);
    EXPECT_EQ(r[1].last, 222u);
    EXPECT_EQ(r[1].offset, 1120);
    EXPECT_EQ(r[8].first, 889u);
    EXPECT_EQ(r[8].last, 1000u);
}

TEST(SanctorTasks, EveryLineOnceNoRangeEmpty) {
    // Including line counts that the tasks divide exactly, where a last
    // copy could otherwise be left with nothing.
    for (uint32_t lines : {2u, 3u, 4u, 10u, 12u, 1010u, 1000u, 999u, 4096u}) {
        for (uint32_t tasks = 1; tasks < lines && tasks <= 40; ++tasks) {
            auto r = sanctor_ranges(offsets_of(lines), tasks);
            ASSERT_EQ(r.size(), tasks) << lines << "/" << tasks;
            uint32_t next = 0;
            for (const auto& range : r) {
                EXPECT_EQ(range.first, next) << lines << "/" << tasks;
                uint32_t end = range.last >= lines ? lines - 1 : range.last;
                EXPECT_LE(range.first, end) << "empty range " << lines << "/" << tasks;
                EXPECT_EQ(range.offset, int64_t(range.first) * 10);
                next = end + 1;
            }
            EXPECT_EQ(next, lines) << lines << "/" << tasks;
            EXPECT_EQ(r.back().last, lines);
        }
    }
    auto whole = sanctor_ranges(offsets_of(7), 1);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].last, 7u);
}

}  // namespace
