// The tool run end to end on each case of the case table (cases.cpp), on one
// thread and on several. Every run starts with an old output file in place; a
// failed run must leave it as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "end_to_end/cases.h"
#include "messages/messages.h"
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

// One thread, and four. A case's tables read and its result are small, a
// chunk each, and the run takes a thread for each chunk, up to the four;
// with that few, every thread formats chunks, and the one that started the
// run also writes them to the file, in order.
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

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// A check of the input tells what the run would do and writes nothing: the
// run's status, and when it fails, its message first.
TEST_P(EndToEnd, CheckAgreesWithTheRun) {
    const Case& c = GetParam();
    ScratchDir dir;
    write_file(dir.file("input.txt"), c.input);
    write_file(dir.file("output.txt"), OLD_OUTPUT);
    const ToolRun check = run_tool({std::string(CHECK_OPTION), "input.txt"}, dir.path());
    EXPECT_EQ(check.status, c.status);
    if (c.status != 0) {
        EXPECT_EQ(first_line(check.out), first_line(c.console));
    }
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(read_file(dir.file("output.txt")), OLD_OUTPUT);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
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
