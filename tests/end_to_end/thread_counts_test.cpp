// The built tool on inputs large enough to be cut into many chunks, run with
// KOTELIX_THREADS 1, 2, 3 and 8: the same status, console text and output
// bytes for every count, on random chains (products included), as the
// files of --to-csv, and on inputs refused at some line, early, in the
// middle or near the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "format/limits.h"
#include "messages/messages.h"
#include "support/test_support.h"

namespace {

const std::string OLD_OUTPUT = "old output\r\n";

// Runs the tool on `input` with each thread count; the runs must agree.
// Returns the one-thread run, its output in `output`.
ToolRun same_for_every_thread_count(const std::string& input, std::string& output) {
    ScratchDir dir;
    write_file(dir.file("in.txt"), input);
    ToolRun first;
    for (const int threads : {1, 2, 3, 8}) {
        write_file(dir.file("out.txt"), OLD_OUTPUT);
        const ThreadsAsked asked(threads);
        const ToolRun run = run_tool({"in.txt", "out.txt"}, dir.path());
        const std::string written = read_file(dir.file("out.txt"));
        if (threads == 1) {
            first = run;
            output = written;
            continue;
        }
        EXPECT_EQ(run.status, first.status) << threads << " threads";
        EXPECT_EQ(run.out, first.out) << threads << " threads";
        EXPECT_EQ(written == output, true) << threads << " threads: the output differs";
    }
    return first;
}

// A table `name` of `rows` rows: an id, a key from 0 to `keys` - 1 and a text.
std::string table(const std::string& name, const std::string& key, int rows, int keys,
                  std::mt19937& random) {
    std::string text = name;
    text.append("(id int, ").append(key).append(" int, note char)\n");
    for (int r = 0; r < rows; ++r) {
        text.append(std::to_string(r)).append(",").append(std::to_string(random() % keys));
        text.append(",'").append(random() % 12, static_cast<char>('a' + r % 26)).append("'\n");
    }
    return text.append("\n");
}

TEST(ThreadCounts, RandomChainsGiveTheSameBytes) {
    std::mt19937 random(77);
    for (int round = 0; round < 2; ++round) {
        // A large first table joined to a small one by its key, then a
        // product with a few rows, or the other way round.
        const bool product_first = round % 2 == 1;
        std::string input = product_first ? "j(big, few, small)\n\n" : "j(big, small, few)\n\n";
        input += table("big", "k", 200000 + static_cast<int>(random() % 50000), 40, random);
        input += "small(k int, title char)\n";
        for (int k = 0; k < 40; k += 1 + static_cast<int>(random() % 2))
            input.append(std::to_string(k)).append(",'t").append(std::to_string(k)).append("'\n");
        input += "\nfew(x int)\n";
        for (int x = 0; x < 2 + round; ++x)
            input.append(std::to_string(x)).append("\n");
        // Several chunks of about 1 MiB of rows each.
        ASSERT_GT(input.size(), std::size_t{3} << 20);
        std::string output;
        const ToolRun run = same_for_every_thread_count(input, output);
        EXPECT_EQ(run.status, 0) << run.out;
    }
    // A product alone: each row of the first table gives 600 rows.
    std::string input = "j(a, b)\n\na(x int)\n";
    for (int r = 0; r < 3000; ++r)
        input.append(std::to_string(r)).append("\n");
    input += "\nb(y char)\n";
    for (int r = 0; r < 600; ++r)
        input.append("'").append(std::to_string(r * 7)).append("'\n");
    std::string output;
    EXPECT_EQ(same_for_every_thread_count(input, output).status, 0);
    EXPECT_GT(output.size(), std::size_t{20} << 20);
}

// The files of a folder, by name.
std::map<std::string, std::string> files_of(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = read_file(entry.path().string());
    return files;
}

TEST(ThreadCounts, ToCsvWritesTheSameFiles) {
    std::mt19937 random(79);
    // Many chunks of the big table and of the result, each file written by
    // pieces from several threads; titles that CSV quotes.
    std::string input = "j(big, small, few)\n\n" + table("big", "k", 200000, 40, random);
    input += "small(k int, title char)\n";
    for (int k = 0; k < 40; ++k)
        input.append(std::to_string(k)).append(",'t; ").append(std::to_string(k)).append("'\n");
    input += "\nfew(x int)\n1\n2\n";
    ScratchDir dir;
    write_file(dir.file("in.txt"), input);
    std::map<std::string, std::string> first;
    for (const int threads : {1, 2, 3, 8}) {
        const std::string folder = "out" + std::to_string(threads);
        const ThreadsAsked asked(threads);
        const ToolRun run = run_tool({"--to-csv", "in.txt", folder}, dir.path());
        EXPECT_EQ(run.status, 0) << run.out;
        const std::map<std::string, std::string> files = files_of(dir.file(folder));
        if (threads == 1) {
            first = files;
            ASSERT_EQ(first.size(), 4u);
            ASSERT_GT(first["result.csv"].size(), std::size_t{8} << 20);
            ASSERT_TRUE(first["result.csv"].starts_with("id,k,note,title,x\r\n0,"));
            continue;
        }
        EXPECT_EQ(files == first, true) << threads << " threads: the files differ";
    }
}

TEST(ThreadCounts, ARefusalIsTheSameForEveryThreadCount) {
    std::mt19937 random(78);
    const std::string big = table("big", "k", 200000, 40, random);
    // A value one byte too long: near the start, in the middle, near the end
    // of the big table; the first of two such lines wins.
    const std::string too_long = "1,2,'" + std::string(VALUE_SIZE, 'v') + "'\n";
    for (const std::size_t at : {std::size_t{5}, std::size_t{100000}, std::size_t{199990}}) {
        std::string input = "j(big, big)\n\n";
        input += big;
        std::size_t start = 0;
        for (std::size_t l = 0; l < at + 3; ++l)
            start = input.find('\n', start) + 1;
        input.insert(start, too_long);
        if (at == 100000) input.insert(input.size() - 200, too_long);
        std::string output;
        const ToolRun run = same_for_every_thread_count(input, output);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.starts_with(input_line_prefix("in.txt", static_cast<long>(at) + 4)))
            << run.out;
        EXPECT_EQ(output, OLD_OUTPUT);
    }
}

}  // namespace
