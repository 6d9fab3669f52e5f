// The shipped examples: kotelix run on each examples/NAME.txt must write
// exactly the bytes of examples/NAME.out.txt, the output that the README and
// the manual page show. The folder is listed when the test runs, so a new
// example is checked without touching this file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

const std::string EXAMPLES_DIR = KOTELIX_EXAMPLES_DIR;
const std::string INPUT_SUFFIX = ".txt";
const std::string OUTPUT_SUFFIX = ".out.txt";

// The names of the example inputs (NAME of examples/NAME.txt), sorted.
std::vector<std::string> example_names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(EXAMPLES_DIR)) {
        const std::string file = entry.path().filename().string();
        if (file.ends_with(INPUT_SUFFIX) && !file.ends_with(OUTPUT_SUFFIX))
            names.push_back(file.substr(0, file.size() - INPUT_SUFFIX.size()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Examples, EachWritesItsCommittedOutput) {
    const std::vector<std::string> names = example_names();
    ASSERT_FALSE(names.empty()) << "no example input in " << EXAMPLES_DIR;
    for (const std::string& name : names) {
        SCOPED_TRACE("examples/" + name + INPUT_SUFFIX);
        const std::string expected = EXAMPLES_DIR + "/" + name + OUTPUT_SUFFIX;
        ASSERT_TRUE(file_exists(expected)) << expected << " is missing";
        ScratchDir dir;
        const ToolRun run =
            run_tool({EXAMPLES_DIR + "/" + name + INPUT_SUFFIX, "output.txt"}, dir.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(read_file(dir.file("output.txt")), read_file(expected));
    }
}

// The CSV workflow of examples/csv/, as the manual's EXAMPLES shows it: two
// CSV files imported, the input joined, its result written for a
// spreadsheet; the import and the result are the committed files.
TEST(Examples, TheCsvWorkflowWritesItsCommittedFiles) {
    const std::string csv = EXAMPLES_DIR + "/csv/";
    ScratchDir dir;
    ToolRun run = run_tool({"--from-csv", "staff_teams.txt", csv + "staff.csv", csv + "teams.csv"},
                           dir.path());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_file(dir.file("staff_teams.txt")), read_file(csv + "staff_teams.txt"));
    run = run_tool({"staff_teams.txt", "output.txt"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.out;
    run = run_tool({"--to-excel-csv", "staff_teams.txt", "out"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_file(dir.file("out/result.csv")), read_file(csv + "result.csv"));
}

}  // namespace
