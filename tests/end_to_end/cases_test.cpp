// The tool run end to end on each case of the case table (cases.cpp). Every
// run starts with an old output file in place; a failed run must leave it as
// it was.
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

class EndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(EndToEnd, WritesExactBytes) {
    const Case& c = GetParam();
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

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, ::testing::ValuesIn(end_to_end_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
