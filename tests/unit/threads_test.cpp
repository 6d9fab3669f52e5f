// How many threads a run takes: what KOTELIX_THREADS may say, and the
// processors a control group's CPU quota leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "driver/run.h"
#include "messages/messages.h"
#include "platform/processors.h"
#include "support/test_support.h"

namespace {

TEST(ThreadsAsked, AWholeNumberInRangeAndNothingElse) {
    const struct {
        const char* text;
        std::optional<int> threads;
    } cases[] = {
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"1", 1},
        {"8", 8},
        {"256", MOST_THREADS},
        {"257", std::nullopt},
        {"0", std::nullopt},
        {"-2", std::nullopt},
        {"+4", std::nullopt},
        {" 4", std::nullopt},
        {"4 ", std::nullopt},
        {"4x", std::nullopt},
        {"x", std::nullopt},
        {"1e3", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(threads_asked(c.text), c.threads) << (c.text == nullptr ? "(none)" : c.text);
}

TEST(ThreadsAsked, ForRunTakesTheVariableOrTheProcessors) {
    const int processors = usable_processors();
    EXPECT_GE(processors, 1);
    EXPECT_LE(processors, MOST_THREADS_BY_DEFAULT);
    {
        const ThreadsAsked asked("3");
        EXPECT_EQ(RunThreads().count(), 3);
    }
    {
        const ThreadsAsked asked("three");
        EXPECT_EQ(RunThreads().count(), processors);
    }
    const ThreadsAsked unset(nullptr);
    EXPECT_EQ(RunThreads().count(), processors);
}

// A count given to the run (the library's calls) wins over the variable,
// whatever the work.
TEST(ThreadsAsked, GivenToTheRunWinsOverTheVariable) {
    const ThreadsAsked asked("3");
    RunThreads given(7);
    EXPECT_EQ(given.count(), 7);
    EXPECT_EQ(given.for_work(0), 7);
    EXPECT_EQ(RunThreads(std::nullopt).count(), 3);
}

// Left to the tool, the threads grow with the work: small work stays on one,
// every thread has at least its share of the work, and work enough for every
// processor takes them all, never more.
TEST(ThreadsAsked, ForWorkOneForSmallWorkThenOneForEachShare) {
    const ThreadsAsked unset(nullptr);
    const int processors = usable_processors();
    const std::size_t every_processor =
        std::max(SMALL_WORK, static_cast<std::size_t>(processors) * WORK_PER_THREAD);
    int for_less_work = 1;
    for (std::size_t work = 0; work <= 2 * every_processor; work += WORK_PER_THREAD / 3) {
        const int threads = RunThreads().for_work(work);
        EXPECT_GE(threads, for_less_work) << work;
        EXPECT_LE(threads, processors) << work;
        if (work < SMALL_WORK) {
            EXPECT_EQ(threads, 1) << work;
        }
        if (threads > 1) {
            EXPECT_GE(work / static_cast<std::size_t>(threads), WORK_PER_THREAD) << work;
        }
        for_less_work = threads;
    }
    EXPECT_EQ(RunThreads().for_work(every_processor), processors);
    EXPECT_EQ(RunThreads().for_work(SIZE_MAX), processors);
    // Asked for, the count holds whatever the work.
    const ThreadsAsked asked(5);
    EXPECT_EQ(RunThreads().for_work(0), 5);
    EXPECT_EQ(RunThreads().for_work(SIZE_MAX), 5);
}

TEST(Processors, OfACgroupQuotaRoundedUp) {
    const struct {
        const char* cpu_max;
        std::optional<int> processors;
    } cases[] = {
        {"max 100000\n", std::nullopt},
        {"100000 100000\n", 1},
        {"150000 100000\n", 2},
        {"50000 100000", 1},
        {"800000 100000\n", 8},
        {"1 100000\n", 1},
        {"100000000 1000\n", MOST_THREADS},
        {"0 100000\n", std::nullopt},
        {"100000\n", std::nullopt},
        {"", std::nullopt},
        {"x 100000\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(processors_of_cpu_max(c.cpu_max), c.processors) << c.cpu_max;
    EXPECT_EQ(processors_of_cfs_quota("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(processors_of_cfs_quota("250000\n", "100000\n"), 3);
    EXPECT_EQ(processors_of_cfs_quota("", "100000\n"), std::nullopt);
}

}  // namespace
