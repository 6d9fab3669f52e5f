// The command line and the files around a run: arguments, files that cannot
// be opened or written, the output file being the input, memory running out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/test_support.h"

namespace {

const std::string USAGE =
    "A parancssorban meg kell adni az input es az output fajlt. Pl.: \n"
    "kotelix input.txt output.txt\n";

const std::string INPUT = "j(a, b)\n\na(k int)\n1\n\nb(k int, v char)\n1,x\n";
const std::string OUTPUT =
    crlf("j(a, b)\n\na(k int)\n1\n\nb(k int, v char)\n1,'x'\n\nresult(k int, v char)\n1,'x'\n\n");

TEST(CommandLine, FewerThanTwoNamesIsAUsageError) {
    ScratchDir dir;
    write_file(dir.file("in.txt"), INPUT);
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"in.txt"}}) {
        const ToolRun run = run_tool(args, dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, USAGE);
        EXPECT_EQ(run.err, "");
    }
    EXPECT_FALSE(file_exists(dir.file("out.txt")));
    EXPECT_EQ(read_file(dir.file("in.txt")), INPUT);
}

TEST(CommandLine, ArgumentsAfterTheSecondAreIgnored) {
    ScratchDir dir;
    write_file(dir.file("in.txt"), INPUT);
    const ToolRun run = run_tool({"in.txt", "out.txt", "extra.txt", "-x"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_file(dir.file("out.txt")), OUTPUT);
    EXPECT_FALSE(file_exists(dir.file("extra.txt")));
}

TEST(InputFile, MissingInputIsReportedAndTheOutputLeftAlone) {
    ScratchDir dir;
    write_file(dir.file("out.txt"), "keep me");
    const ToolRun run = run_tool({"./no such.txt", "out.txt"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Nem sikerult megnyitni az input fajlt: ./no such.txt\n");
    EXPECT_EQ(read_file(dir.file("out.txt")), "keep me");

    const ToolRun second = run_tool({"missing.txt", "new.txt"}, dir.path());
    EXPECT_EQ(second.status, 1);
    EXPECT_FALSE(file_exists(dir.file("new.txt")));
}

TEST(InputFile, AFolderCannotBeOpened) {
    ScratchDir dir;
    const ToolRun run = run_tool({".", "out.txt"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Nem sikerult megnyitni az input fajlt: .\n");
    EXPECT_FALSE(file_exists(dir.file("out.txt")));
}

TEST(OutputFile, OutputInAMissingFolderIsReported) {
    ScratchDir dir;
    write_file(dir.file("in.txt"), INPUT);
    const ToolRun run = run_tool({"in.txt", "nowhere/out.txt"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Nem sikerult megnyitni az output fajlt: nowhere/out.txt\n");
}

TEST(OutputFile, AFullDiskIsReported) {
    ScratchDir dir;
    write_file(dir.file("in.txt"), INPUT);
    const ToolRun run = run_tool({"in.txt", "/dev/full"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Nem sikerult kiirni az output fajlt: /dev/full\n");
}

TEST(OutputFile, TheOutputMayBeTheInput) {
    ScratchDir dir;
    write_file(dir.file("both.txt"), INPUT);
    const ToolRun run = run_tool({"both.txt", "both.txt"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir.file("both.txt")), OUTPUT);
}

TEST(OutputFile, ALongerOldOutputIsCutAndANewOneGetsMode664) {
    ScratchDir dir;
    write_file(dir.file("in.txt"), INPUT);
    write_file(dir.file("out.txt"), std::string(10000, 'o'));
    const mode_t old_mask = umask(0);
    EXPECT_EQ(run_tool({"in.txt", "out.txt"}, dir.path()).status, 0);
    EXPECT_EQ(run_tool({"in.txt", "new.txt"}, dir.path()).status, 0);
    umask(old_mask);
    EXPECT_EQ(read_file(dir.file("out.txt")), OUTPUT);
    struct stat info;
    ASSERT_EQ(stat(dir.file("new.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0664u);
}

TEST(Memory, RunningOutEndsTheRunAndLeavesTheOutputAlone) {
    // The product of two 3000-row tables needs 9 million rows of 5000 bytes.
    std::string input = "j(a, b)\n\na(x int)\n";
    for (int i = 0; i < 3000; ++i)
        input += std::to_string(i) + "\n";
    input += "\nb(y int)\n";
    for (int i = 0; i < 3000; ++i)
        input += std::to_string(i) + "\n";
    ScratchDir dir;
    write_file(dir.file("in.txt"), input);
    write_file(dir.file("out.txt"), "keep me");
    const ToolRun run = run_tool({"in.txt", "out.txt"}, dir.path(), 1ul << 30);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "out of memory\n");
    EXPECT_EQ(read_file(dir.file("out.txt")), "keep me");
}

}  // namespace
