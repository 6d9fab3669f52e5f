// Which ranges of an output are started on their way to the disk as the
// output grows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/writeback.h"

namespace {

// The ranges started as a file grows to each of `ends` in turn, as
// "offset+length", with "-" where none is due.
std::vector<std::string> started(std::uint64_t step, std::uint64_t lag,
                                 const std::vector<std::uint64_t>& ends) {
    WritebackRanges ranges(step, lag);
    std::vector<std::string> seen;
    for (const std::uint64_t end : ends) {
        const WritebackRanges::Range range = ranges.started_at(end);
        seen.push_back(range.length == 0
                           ? "-"
                           : std::to_string(range.offset) + "+" + std::to_string(range.length));
    }
    return seen;
}

using Ends = std::vector<std::uint64_t>;
using Seen = std::vector<std::string>;

TEST(WritebackRanges, StartsWholeStepsThatLieTheLagBehindTheEnd) {
    // Steps of 4, kept 8 behind: nothing until 12 are written, then each
    // step once, back to back, and never one that reaches within 8 of the
    // end.
    EXPECT_EQ(started(4, 8, Ends{3, 11, 12, 15, 16, 17, 23, 24}),
              (Seen{"-", "-", "0+4", "-", "4+4", "-", "8+4", "12+4"}));
}

TEST(WritebackRanges, AWriteOfManyStepsStartsThemAsOneRange) {
    EXPECT_EQ(started(4, 8, Ends{10, 50, 53, 54}), (Seen{"-", "0+40", "40+4", "-"}));
}

TEST(WritebackRanges, WithoutLagEveryWholeStepWrittenIsStarted) {
    EXPECT_EQ(started(4, 0, Ends{0, 4, 5, 9, 9}), (Seen{"-", "0+4", "-", "4+4", "-"}));
}

TEST(WritebackRanges, ReachesFilesLargerThanFourGibibytes) {
    const std::uint64_t mib = std::uint64_t{1} << 20, gib = mib << 10;
    WritebackRanges ranges(mib, 8 * mib);
    EXPECT_EQ(ranges.started_at(6 * gib).length, 6 * gib - 8 * mib);
    const WritebackRanges::Range next = ranges.started_at(6 * gib + 3 * mib / 2);
    EXPECT_EQ(next.offset, 6 * gib - 8 * mib);
    EXPECT_EQ(next.length, mib);
}

}  // namespace
