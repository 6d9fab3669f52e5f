// A run's own objects: the threads it takes, worked out once, and its steps,
// each returning its problem as a value, which only report() prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "driver/run.h"
#include "support/test_support.h"

namespace {

TEST(RunThreads, OnePoolForEveryStepThatSharesItsWork) {
    const ThreadsAsked asked(3);
    RunThreads threads;
    ChunkRunner& alone = threads.runner(1);
    EXPECT_EQ(alone.threads(), 1);
    ChunkRunner& pool = threads.runner(threads.count());
    EXPECT_NE(&pool, &alone);
    EXPECT_EQ(pool.threads(), 3);
    // A later step runs on the same pool, whatever it asks for.
    EXPECT_EQ(&threads.runner(2), &pool);
    EXPECT_EQ(&threads.runner(threads.for_work(SMALL_WORK)), &pool);
    EXPECT_EQ(&threads.runner(1), &alone);
}

TEST(RunThreads, TakesTheEnvironmentOnce) {
    std::optional<RunThreads> threads;
    {
        const ThreadsAsked asked(5);
        threads.emplace();
    }
    const ThreadsAsked changed(2);
    EXPECT_EQ(threads->count(), 5);
    EXPECT_EQ(threads->for_work(0), 5);
}

// Each step returns what ends the run and prints nothing: the missing table
// with its hint, found in the rows the reader noted; report() words it.
// (Within a test, Run names the test's own member: the run is ::Run.)
TEST(Run, StepsReturnTheirProblemAndOnlyReportPrintsIt) {
    ScratchDir dir;
    const std::string path = dir.file("in.txt");
    write_file(path, "j(emp, dept)\n\nemp(id int)\n1\ndept(id int)\n2\n");
    ::Run run(path.c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(run.read(), std::nullopt);
    const std::optional<Problem> missing = run.plan();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind, Problem::Kind::table_not_found);
    EXPECT_EQ(missing->text, "dept");
    EXPECT_EQ(missing->hint.kind, TableHint::Kind::header_read_as_row);
    EXPECT_EQ(missing->hint.line, 5);
    EXPECT_EQ(missing->hint.table, "emp");

    testing::internal::CaptureStdout();
    run.report(*missing);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2) << printed;
    EXPECT_NE(printed.find(path + ":5: "), std::string::npos) << printed;
}

TEST(Run, AMissingInputIsAProblemOfItsFile) {
    ScratchDir dir;
    const std::string path = dir.file("missing.txt");
    ::Run run(path.c_str());
    const std::optional<Problem> problem = run.read();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->kind, Problem::Kind::input_not_opened);
    EXPECT_EQ(problem->why.kind, FileError::no_such_file);
}

}  // namespace
