// The command line and the files around a run: arguments, files that cannot
// be opened or written, the output file being the input, memory running out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "format/limits.h"
#include "messages/messages.h"
#include "support/small_run.h"
#include "support/test_support.h"

namespace {

const std::string USAGE = std::string(USAGE_MESSAGE) + "\n" + std::string(USAGE_EXAMPLE) + "\n";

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

TEST(CommandLine, HelpAndVersionAloneAnswerAndSucceed) {
    ScratchDir dir;
    std::string help_text = USAGE + line(JOIN_RULE_HELP);
    for (const std::string_view option : HELP_OPTIONS)
        help_text += line(option);
    help_text += line(threads_help_message());
    help_text += line(MANUAL_POINTER);
    for (const char* argument : {"--help", "-h"}) {
        const ToolRun help = run_tool({argument}, dir.path());
        EXPECT_EQ(help.status, 0) << argument;
        EXPECT_EQ(help.out, help_text) << argument;
        EXPECT_EQ(help.err, "") << argument;
    }
    for (const char* argument : {"--version", "-V"}) {
        const ToolRun version = run_tool({argument}, dir.path());
        EXPECT_EQ(version.status, 0) << argument;
        EXPECT_EQ(version.out, line(version_message())) << argument;
        EXPECT_EQ(version.err, "") << argument;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CommandLine, AnyOtherSingleArgumentIsAUsageError) {
    ScratchDir dir;
    for (const char* argument : {"-H", "-v", "-hV", "-"}) {
        const ToolRun run = run_tool({argument}, dir.path());
        EXPECT_EQ(run.status, 1) << argument;
        EXPECT_EQ(run.out, USAGE) << argument;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// An argument that starts with "--", is no option and names nothing is
// refused with the options, wherever a file name stands; one that names a
// file or folder is that file, as is every name with "./" before it.
TEST(CommandLine, AnUnknownOptionIsRefusedWithTheOptionsUnlessItNamesAFile) {
    std::string options;
    for (const std::string_view option : HELP_OPTIONS)
        options += line(option);
    const struct {
        std::vector<std::string> args;
        std::string unknown;  // empty: the run goes on
    } cases[] = {
        {{"--HELP"}, "--HELP"},
        {{"--version=1"}, "--version=1"},
        {{"--help "}, "--help "},
        {{"--csv", "in.txt"}, "--csv"},
        {{"in.txt", "--out"}, "--out"},
        {{"--check", "--in"}, "--in"},
        {{"--to-csv", "in.txt", "--folder"}, "--folder"},
        {{"--from-csv", "out.txt", "--a.csv"}, "--a.csv"},
        {{"--file", "out.txt"}, ""},
        {{"./--file", "out.txt"}, ""},
        {{"in.txt", "--file"}, ""},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        write_file(dir.file("in.txt"), INPUT);
        write_file(dir.file("--file"), INPUT);
        const ToolRun run = run_tool(c.args, dir.path());
        const std::string about = c.args[0] + " " + c.args[1 % c.args.size()];
        if (c.unknown.empty()) {
            EXPECT_EQ(run.status, 0) << about << run.out;
            continue;
        }
        EXPECT_EQ(run.status, 1) << about;
        EXPECT_EQ(run.out, line(unknown_option_message(c.unknown)) + options) << about;
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"in.txt", "--file"})) << about;
    }
}

TEST(CommandLine, WithTwoArgumentsAFileNamedHelpIsJoined) {
    ScratchDir dir;
    write_file(dir.file("--help"), INPUT);
    const ToolRun run = run_tool({"./--help", "--version"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_file(dir.file("--version")), OUTPUT);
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
    EXPECT_EQ(run.out, line(INPUT_NOT_OPENED, "./no such.txt") + reason(FileError::no_such_file));
    EXPECT_EQ(read_file(dir.file("out.txt")), "keep me");

    const ToolRun second = run_tool({"missing.txt", "new.txt"}, dir.path());
    EXPECT_EQ(second.status, 1);
    EXPECT_FALSE(file_exists(dir.file("new.txt")));
}

TEST(InputFile, AReadErrorIsReportedAndTheOutputLeftAlone) {
    // The tool's own memory, read from address 0, gives an I/O error.
    ScratchDir dir;
    write_file(dir.file("out.txt"), "keep me");
    const ToolRun run = run_tool({"/proc/self/mem", "out.txt"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, line(INPUT_NOT_READ, "/proc/self/mem"));
    EXPECT_EQ(read_file(dir.file("out.txt")), "keep me");
}

// Another process cuts the input file short while the tool reads it, or
// writes the rows it holds: the first page past the cut is gone from the
// mapping too. The run ends as a refused read does, from whichever thread
// meets the cut, with no output and the old one kept.
TEST(InputFile, AnInputCutShortWhileReadIsReportedAsARefusedRead) {
    SKIP_WITHOUT_PRELOAD_LIBRARIES();
    // Rows of some 3 MB, which four threads read in chunks; a control byte in
    // the name shows as its escape.
    std::string rows = "t(a int, b char(20))\n";
    for (int r = 0; r < 200000; ++r)
        rows += std::to_string(r) + ",'row " + std::to_string(r) + "'\n";
    const struct {
        const char* what;
        std::string input;
        int cut_mapping;
        int threads;
        bool at_output = false;
    } cases[] = {
        {"read on one thread", "j(t)\n\n" + rows, 1, 1},
        {"read on four", "j(t)\n\n" + rows, 1, 4},
        // A table that the chain does not look up keeps its rows in the
        // input, which is read again as they are written.
        {"written on one thread", "j(t)\n\n" + rows, 1, 1, true},
        {"written on four", "j(t)\n\n" + rows, 1, 4, true},
    };
    const std::string name = "cut\x01.txt";
    for (const auto& c : cases) {
        ScratchDir dir;
        write_file(dir.file(name), c.input);
        write_file(dir.file("out.txt"), "keep me");
        const ThreadsAsked threads(c.threads);
        const ToolRun run = run_tool({name, "out.txt"}, dir.path(),
                                     {.cut_mapping = c.cut_mapping, .cut_at_output = c.at_output});
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.out, line(INPUT_NOT_READ, "cut\\x01.txt")) << c.what;
        EXPECT_EQ(run.err, "") << c.what;
        EXPECT_EQ(read_file(dir.file("out.txt")), "keep me") << c.what;
        // Nothing beside the files there before.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << c.what;
    }
}

// Cut inside the last page of its mapping, the input reads as zeros past the
// cut, with no fault to catch: what the reader makes of them (a zero byte in
// a line) is not what went wrong, the change is.
TEST(InputFile, AnInputCutInsideItsLastPageWhileReadIsReportedAsChanged) {
    SKIP_WITHOUT_PRELOAD_LIBRARIES();
    std::string input = "j(t)\n\nt(a int, b char(20))\n";
    for (int r = 0; r < 200; ++r)
        input += std::to_string(r) + ",'row " + std::to_string(r) + "'\n";
    ASSERT_LT(input.size(), 4096u);
    const std::vector<std::string> runs[] = {{"in.txt", "out.txt"}, {"--check", "in.txt"}};
    for (const std::vector<std::string>& args : runs) {
        ScratchDir dir;
        write_file(dir.file("in.txt"), input);
        write_file(dir.file("out.txt"), "keep me");
        const ToolRun run = run_tool(args, dir.path(), {.cut_mapping = 1, .cut_to = 1000});
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_EQ(run.out, line(INPUT_CHANGED, "in.txt") + reason(FileError::input_resized))
            << args[0];
        EXPECT_EQ(read_file(dir.file("out.txt")), "keep me") << args[0];
    }
}

// A FIFO is read to its end, in pieces as its writer sends them, then joined
// as a file is.
TEST(InputFile, AFifoIsReadToItsEnd) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo(dir.file("in.pipe").c_str(), 0600), 0);
    std::thread writer([&] {
        const int fd = ::open(dir.file("in.pipe").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::size_t half = INPUT.size() / 2;
        EXPECT_EQ(::write(fd, INPUT.data(), half), static_cast<ssize_t>(half));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(::write(fd, INPUT.data() + half, INPUT.size() - half),
                  static_cast<ssize_t>(INPUT.size() - half));
        ::close(fd);
    });
    const ToolRun run = run_tool({"in.pipe", "out.txt"}, dir.path());
    writer.join();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_file(dir.file("out.txt")), OUTPUT);
}

TEST(InputFile, AFolderCannotBeOpened) {
    ScratchDir dir;
    const ToolRun run = run_tool({".", "out.txt"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, line(INPUT_NOT_OPENED, ".") + reason(FileError::is_a_folder));
    EXPECT_FALSE(file_exists(dir.file("out.txt")));
}

TEST(OutputFile, OutputInAMissingFolderIsReported) {
    ScratchDir dir;
    write_file(dir.file("in.txt"), INPUT);
    const ToolRun run = run_tool({"in.txt", "nowhere/out.txt"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              line(OUTPUT_NOT_OPENED, "nowhere/out.txt") + reason(FileError::no_such_folder));
}

TEST(OutputFile, AFolderAsOutputIsReportedAndLeftAlone) {
    ScratchDir dir;
    write_file(dir.file("in.txt"), INPUT);
    std::filesystem::create_directory(dir.file("out"));
    write_file(dir.file("out/inside.txt"), "keep me");
    const ToolRun run = run_tool({"in.txt", "out"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, line(OUTPUT_NOT_OPENED, "out") + reason(FileError::is_a_folder));
    EXPECT_EQ(read_file(dir.file("out/inside.txt")), "keep me");
}

TEST(OutputFile, AFileSizeLimitIsReportedAndLeavesNoFile) {
    // Past the limit a write fails, and the part written goes. The limit
    // holds for the message too, so it lies between the two sizes.
    ScratchDir dir;
    write_file(dir.file("in.txt"), INPUT + "2," + std::string(90, 'v') + "\n");
    const ToolRun run = run_tool({"in.txt", "out.txt"}, dir.path(), {.file_bytes = 160});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, line(OUTPUT_NOT_WRITTEN, "out.txt") + reason(FileError::too_large));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(Console, AnUnreadStandardOutputLeavesTheStatusAsItIs) {
    ScratchDir dir;
    write_file(dir.file("in.txt"), INPUT);
    const Limits unread{.stdout_unread = true};
    EXPECT_EQ(run_tool({"missing.txt", "out.txt"}, dir.path(), unread).status, 1);
    EXPECT_FALSE(file_exists(dir.file("out.txt")));
    EXPECT_EQ(run_tool({"in.txt", "out.txt"}, dir.path(), unread).status, 0);
    EXPECT_EQ(read_file(dir.file("out.txt")), OUTPUT);
}

TEST(OutputFile, AFullDiskIsReported) {
    ScratchDir dir;
    write_file(dir.file("in.txt"), INPUT);
    const ToolRun run = run_tool({"in.txt", "/dev/full"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, line(OUTPUT_NOT_WRITTEN, "/dev/full") + reason(FileError::no_space));
}

TEST(OutputFile, TheOutputMayBeTheInput) {
    ScratchDir dir;
    write_file(dir.file("both.txt"), INPUT);
    const ToolRun run = run_tool({"both.txt", "both.txt"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir.file("both.txt")), OUTPUT);

    // A run that fails leaves the input as it was.
    const std::string refused = "j(a, nope)\n\na(k int)\n1\n";
    write_file(dir.file("both.txt"), refused);
    const ToolRun failed = run_tool({"both.txt", "both.txt"}, dir.path());
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, line(TABLE_NOT_FOUND, "nope") + tables_read_hint({"a"}, false) + "\n");
    EXPECT_EQ(read_file(dir.file("both.txt")), refused);
}

// Lines after a Ctrl-Z that ended the input were never read: written over,
// they would be lost. A run to another file, or with nothing after the
// Ctrl-Z, loses nothing.
TEST(OutputFile, AnInputWithLinesAfterItsCtrlZIsNotWrittenOver) {
    ScratchDir dir;
    const std::string kept = INPUT + "\x1A" + "j(a)\n\nlater(x int)\n";
    write_file(dir.file("both.txt"), kept);
    const ToolRun in_place = run_tool({"both.txt", "both.txt"}, dir.path());
    EXPECT_EQ(in_place.status, 1);
    EXPECT_EQ(in_place.out, line(OUTPUT_NOT_WRITTEN, "both.txt") + std::string(REASON) +
                                std::string(UNREAD_INPUT_REASON) + "\n");
    EXPECT_EQ(read_file(dir.file("both.txt")), kept);

    const ToolRun elsewhere = run_tool({"both.txt", "out.txt"}, dir.path());
    EXPECT_EQ(elsewhere.status, 0);
    EXPECT_EQ(read_file(dir.file("out.txt")), OUTPUT);

    write_file(dir.file("both.txt"), INPUT + "\x1A");
    EXPECT_EQ(run_tool({"both.txt", "both.txt"}, dir.path()).status, 0);
    EXPECT_EQ(read_file(dir.file("both.txt")), OUTPUT);
}

// The words of a run in place refused for `count` rows of `table` from
// line `line` that its output would not read back, for `loss`.
std::string lost_rows_refusal(std::string_view output, std::string_view table, long line,
                              long count, RowLoss loss) {
    return std::string(OUTPUT_NOT_WRITTEN) + std::string(output) + "\n" + std::string(REASON) +
           std::string(LOST_ROWS_REASON) + std::to_string(count) + std::string(LOST_ROWS_COUNTED) +
           quoted(table) + " blokk, elso: " + std::string(output) + ":" + std::to_string(line) +
           std::string(LOST_ROWS_KEPT) + "\n" + std::string(row_loss_words(loss)) + "\n";
}

// A run whose output is its input writes over what it read: where the output
// would not read back as that, the run is refused and the input stays byte
// for byte, on one thread and on several. To another file, the same input
// gives the bytes it always gave.
TEST(OutputFile, AnInputItsOutputWouldNotReadBackAsIsNotWrittenOver) {
    const struct {
        const char* name;
        std::string input;
        std::string elsewhere;  // the output to another file
        std::string table;
        long line;
        long count;
        RowLoss loss;
    } cases[] = {
        {"a comma between apostrophes",
         "j(cust)\n\ncust(id int, name char(30), city char(20))\n"
         "1,'Kov\xC3\xA1"
         "cs, \xC3\x81"
         "d\xC3\xA1m','Budapest'\n2,'Kiss','Pest'\n",
         "j(cust)\r\n\r\ncust(id int, name char(30), city char(20))\r\n"
         "1,'Kov\xC3\xA1"
         "cs',' \xC3\x81"
         "d\xC3\xA1m''\r\n2,'Kiss','Pest'\r\n\r\n",
         "cust", 4, 1, RowLoss::extra_values},
        {"a character after a closing apostrophe",
         "j(cust)\n\ncust(id int, name char(30), city char(20))\n1,'Kiss','Pest'\n"
         "2,'D'Arcy',Buda\n",
         "j(cust)\r\n\r\ncust(id int, name char(30), city char(20))\r\n1,'Kiss','Pest'\r\n"
         "2,'D','rcy''\r\n\r\n",
         "cust", 5, 1, RowLoss::after_quote},
        // As --from-csv writes them: bare, read back whole.
        {"an apostrophe in a value written between apostrophes",
         "j(cust, city)\n\ncust(id int, name char(30))\n1,O'Brien\n2,D'Arcy\n\n"
         "city(id int, town char(9))\n1,Pest\n",
         "j(cust, city)\r\n\r\ncust(id int, name char(30))\r\n1,'O'Brien'\r\n2,'D'Arcy'\r\n\r\n"
         "city(id int, town char(9))\r\n1,'Pest'\r\n\r\n"
         "result(id int, name char(30), town char(9))\r\n1,'O'Brien','Pest'\r\n\r\n",
         "cust", 4, 2, RowLoss::quoted_apostrophe},
        {"a header whose types were names", "j(orders)\n\norders(order_id,customer)\n1,2\n3,4\n",
         "j(orders)\r\n\r\norders(order_id customer)\r\n'1'\r\n'3'\r\n\r\n", "orders", 4, 2,
         RowLoss::names_as_types},
        {"a first value written bare after its spaces", "j(t)\n\nt(k int, v char(1))\n' 1',x\n",
         "j(t)\r\n\r\nt(k int, v char(1))\r\n 1,'x'\r\n\r\n", "t", 4, 1, RowLoss::changed_value},
        {"a row of blanks written as an empty line", "j(t)\n\nt(k int)\n1\n   \n2\n",
         "j(t)\r\n\r\nt(k int)\r\n1\r\n\r\n2\r\n\r\n", "t", 5, 1, RowLoss::changed_value},
        {"more values than the join list's entries", "j(a)\n1,2\n\na(k int)\n1\n",
         "j(a)\r\n1\r\n\r\na(k int)\r\n1\r\n\r\n", "j", 2, 1, RowLoss::extra_values},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        for (const int threads : {1, 8}) {
            const ThreadsAsked asked(threads);
            write_file(dir.file("both.txt"), c.input);
            const ToolRun in_place = run_tool({"both.txt", "both.txt"}, dir.path());
            EXPECT_EQ(in_place.status, 1) << c.name;
            EXPECT_EQ(in_place.out, lost_rows_refusal("both.txt", c.table, c.line, c.count, c.loss))
                << c.name;
            EXPECT_TRUE(read_file(dir.file("both.txt")) == c.input) << c.name;

            const ToolRun elsewhere = run_tool({"both.txt", "out.txt"}, dir.path());
            EXPECT_EQ(elsewhere.status, 0) << c.name;
            EXPECT_EQ(read_file(dir.file("out.txt")), c.elsewhere) << c.name;
        }
    }
}

// An input read in chunks on several threads: each chunk notes what it
// would lose, and the first in file order is told, with the table's count.
TEST(OutputFile, AnInputReadOnThreadsIsRefusedForItsFirstLoss) {
    std::string input = "j(t)\n\nt(k int, name char(20))\n";
    constexpr int ROWS = 1200000;
    for (int r = 0; r < ROWS; ++r)
        input += std::to_string(r) + (r == ROWS / 2 ? ",O'Brien\n" : ",'Kiss Anna'\n");
    input += "1,'a','b'\n";
    ScratchDir dir;
    for (const int threads : {1, 8}) {
        const ThreadsAsked asked(threads);
        write_file(dir.file("both.txt"), input);
        const ToolRun run = run_tool({"both.txt", "both.txt"}, dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out,
                  lost_rows_refusal("both.txt", "t", 4 + ROWS / 2, 2, RowLoss::quoted_apostrophe))
            << threads;
        EXPECT_TRUE(read_file(dir.file("both.txt")) == input);
    }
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

std::string numbered_rows(int count) {
    std::string rows;
    for (int i = 0; i < count; ++i)
        rows += std::to_string(i) + "\n";
    return rows;
}

std::string repeated(const std::string& text, int count) {
    std::string all;
    for (int i = 0; i < count; ++i)
        all += text;
    return all;
}

// The header of a table `name` of MAX_COLUMNS int columns.
std::string widest_header(const std::string& name) {
    std::string header = name + "(";
    for (int c = 0; c < MAX_COLUMNS; ++c)
        header += (c > 0 ? ", c" : "c") + std::to_string(c) + " int";
    return header + ")\n";
}

TEST(Memory, RunningOutEndsTheRunAndLeavesTheOutputAlone) {
    const struct {
        const char* what;
        std::string input;
        unsigned long memory_bytes;
    } cases[] = {
        // Each line of "x" keeps a value and 49 empty ones: about 76 MB for
        // the table, which the chain looks up and so keeps as values, where
        // 56 MiB are given.
        {"reading", "j(b, a)\n\n" + widest_header("a") + repeated("x\n", 1500000), 56ul << 20},
        // 3 * 2^20 rows of b take about 24 MiB as read; the key index for
        // joining on them takes 72 MiB for its slots alone, in one block.
        {"joining", "j(a, b)\n\na(x int)\n1\n\nb(x int)\n" + numbered_rows(3 << 20), 56ul << 20},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        write_file(dir.file("in.txt"), c.input);
        write_file(dir.file("out.txt"), "keep me");
        const ToolRun run =
            run_tool({"in.txt", "out.txt"}, dir.path(), {.memory_bytes = c.memory_bytes});
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_EQ(run.err, line(OUT_OF_MEMORY)) << c.what;
        EXPECT_EQ(read_file(dir.file("out.txt")), "keep me") << c.what;
    }
}

TEST(Memory, RunningOutAsTheOutputIsOpenedLosesNothing) {
#ifndef KOTELIX_MEMORY_GONE_LIBRARY
    GTEST_SKIP() << "needs the C library's allocator, which a sanitized tool does not use";
#endif
    ScratchDir dir;
    write_file(dir.file("in.txt"), INPUT);
    write_file(dir.file("out.txt"), "keep me");
    const ToolRun run =
        run_tool({"in.txt", "out.txt"}, dir.path(), {.memory_gone_at_output = true});
    const std::string output = read_file(dir.file("out.txt"));
    if (run.status == 0) {
        EXPECT_EQ(output, OUTPUT);
    } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, line(OUT_OF_MEMORY));
        EXPECT_EQ(output, "keep me");
    }
    // No new file is left beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// The tool allocates nothing while it writes, so the test above ends with a
// complete output; here memory runs out in the midst of writing, in another
// thread, over an existing output and into a new one.
TEST(Memory, RunningOutWhileTheOutputIsWrittenLeavesNoNewFile) {
#ifndef KOTELIX_MEMORY_GONE_WHILE_WRITING_LIBRARY
    GTEST_SKIP() << "needs the C library's allocator, which a sanitized tool does not use";
#endif
    for (const bool existing : {true, false}) {
        ScratchDir dir;
        write_file(dir.file("in.txt"), INPUT);
        if (existing) write_file(dir.file("out.txt"), "keep me");
        const ToolRun run =
            run_tool({"in.txt", "out.txt"}, dir.path(), {.memory_gone_while_writing = true});
        EXPECT_EQ(run.status, 1) << existing;
        EXPECT_EQ(run.out, "") << existing;
        EXPECT_EQ(run.err, line(OUT_OF_MEMORY)) << existing;
        if (existing) {
            EXPECT_EQ(read_file(dir.file("out.txt")), "keep me");
        }
        // Nothing beside the files there before.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
                  existing ? 2 : 1)
            << existing;
    }
}

TEST(LargeInput, TwoHundredThousandRowsAreReadJoinedAndWritten) {
    std::string big = "big(id int, grp int, name char(12))\n";
    std::string result = "result(id int, grp int, name char(12), label char(5))\n";
    for (int i = 0; i < 200000; ++i) {
        const std::string id = std::to_string(i);
        const std::string group = std::to_string(i % 100);
        big += id + "," + group + ",'n" + id + "'\n";
        if (i % 100 < 10) result += id + "," + group + ",'n" + id + "','g" + group + "'\n";
    }
    std::string groups = "groups(grp int, label char(5))\n";
    for (int g = 0; g < 10; ++g)
        groups += std::to_string(g) + ",'g" + std::to_string(g) + "'\n";
    const std::string blocks = "j(big, groups)\n\n" + big + "\n" + groups + "\n";

    ScratchDir dir;
    write_file(dir.file("in.txt"), blocks);
    const ToolRun run = run_tool({"in.txt", "out.txt"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    const std::string output = read_file(dir.file("out.txt"));
    const std::string expected = crlf(blocks + result + "\n");
    const auto difference =
        std::mismatch(output.begin(), output.end(), expected.begin(), expected.end());
    EXPECT_TRUE(output == expected)
        << "the output differs from byte " << difference.first - output.begin() << " on";
}

}  // namespace
