// The tool run end to end on each case of the case table (cases.cpp), on one
// thread and on several. Every run starts with an old output file in place; a
// failed run must leave it as it was.
#include <gtest/gtest.h>

#include <string>

#include "end_to_end/cases.h"
#include "support/test_support.h"

// Names the case in a failure, beside its fields' bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

namespace {

const std::string OLD_OUTPUT = "old output, longer than some of the new ones\r\n";

// Runs each case with KOTELIX_THREADS set to `threads`.
template <int threads>
class OnThreads : public ::testing::TestWithParam<Case> {
    const ThreadsAsked asked_{threads};
};

// One thread, and four: each table read and the result are chunks of their
// own, written by as many threads as there are chunks, up to three, while
// the fourth writes the file.
using EndToEnd = OnThreads<1>;
using EndToEndOnThreads = OnThreads<4>;

void expect_exact_bytes(const Case& c) {
    ScratchDir dir;
    write_file(dir.file("input.txt"), c.input);
    write_file(dir.file("output.txt"), OLD_OUTPUT);
    const ToolRun run = run_tool({"input.txt", "output.txt"}, dir.path());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.console);
    EXPECT_EQ(run.err, "");
    const std::string expected = c.status == 0 ? crlf(c.output) : OLD_OUTPUT;
    EXPECT_EQ(read_file(dir.file("output.txt")), expected);
}

TEST_P(EndToEnd, WritesExactBytes) {
    expect_exact_bytes(GetParam());
}

TEST_P(EndToEndOnThreads, WritesExactBytes) {
    expect_exact_bytes(GetParam());
}

const auto case_name = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, ::testing::ValuesIn(end_to_end_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Cases, EndToEndOnThreads, ::testing::ValuesIn(end_to_end_cases()),
                         case_name);

}  // namespace
