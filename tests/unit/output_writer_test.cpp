// The output written in chunks on several threads: the same bytes for any
// thread count and any chunk size, on random chains (products included),
// and as CSV files the records that the CSV functions make of the same rows;
// the first failed write stops every thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "csv/csv_export.h"
#include "format/output_form.h"
#include "join/join_execution.h"
#include "join/join_planning.h"
#include "output/output_writer.h"
#include "store/join_plan.h"
#include "store/store.h"
#include "support/random_chain.h"
#include "support/test_support.h"

namespace {

TEST(WriteOutput, TheSameBytesForAnyThreadCountAndChunkSize) {
    std::mt19937 random(2024);
    for (int round = 0; round < 30; ++round) {
        ScratchDir dir;
        Store store;
        // Two to four tables, the first of up to 3000 or 60 rows, the
        // others of up to five; some values empty, the rows in blocks of
        // random sizes.
        random_chain(store, random,
                     {.most_first_rows = round % 4 == 0 ? 3000u : 60u, .empty_one_in = 10});
        JoinPlan plan;
        ASSERT_EQ(plan_joins(store, plan), std::nullopt);
        ChunkRunner alone(1, 1);
        const PreparedChain chain(plan, alone);
        // One chunk for each table and one for the result, on one thread.
        const std::string expected = output_in_chunks(store, &chain, 1, SIZE_MAX, dir);
        ASSERT_FALSE(expected.empty());
        ASSERT_TRUE(expected.ends_with("\r\n\r\n"));
        for (const int threads : {1, 2, 3, 8})
            for (const std::size_t chunk_bytes : {1, 100, 5000})
                EXPECT_EQ(output_in_chunks(store, &chain, threads, chunk_bytes, dir), expected)
                    << "round " << round << ", " << threads << " threads, chunks of " << chunk_bytes
                    << " bytes";
    }
}

TEST(WriteOutput, WithoutAJoinOnlyTheTablesRead) {
    ScratchDir dir;
    Store store;
    set_table(store, 0, "j", {"t"}, {});
    set_table(store, 1, "t", {"x", "y"}, {{"1", ""}, {"2", "b"}}, {"int", "char"});
    set_table(store, 2, "u", {"z"}, {});
    const std::string expected =
        "j(t)\r\n\r\nt(x int, y char)\r\n1,''\r\n2,'b'\r\n\r\n"
        "u(z int)\r\n\r\n";
    for (const int threads : {1, 3})
        EXPECT_EQ(output_in_chunks(store, nullptr, threads, 1, dir), expected);
}

// The CSV files of an output, as the writer hands them over.
struct CsvFiles final : OutputSink {
    // Each block's text, by its table (RESULT_BLOCK for the result).
    std::map<int, std::string> texts;
    // The tables in the order their text came.
    std::vector<int> order;

    bool write(int table, const char* data, std::size_t size) override {
        if (order.empty() || order.back() != table) order.push_back(table);
        texts[table].append(data, size);
        return true;
    }
};

CsvFiles csv_in_chunks(const Store& store, const PreparedChain& chain, int threads,
                       std::size_t chunk_bytes) {
    const OutputChunks chunks = cut_output(store, &chain.plan(), chunk_bytes, OutputForm::csv);
    ChunkRunner runner(threads, output_buffer_count(threads));
    OutputBuffers buffers(runner.threads());
    ChainWalks walks(chain, runner.threads());
    CsvFiles files;
    EXPECT_TRUE(write_output(files, chunks, store, &chain.plan(), &walks, runner, buffers));
    return files;
}

// A schema's file as format_csv_table() writes it, of `rows`.
std::string csv_file(const Schema& schema, const std::vector<Values>& rows) {
    std::vector<std::string> names;
    std::vector<CsvEmpty> empty;
    for (int c = 0; c < schema.column_count; ++c) {
        names.emplace_back(schema.column_names[c]);
        empty.push_back(quotes_values(schema.column_types[c]) ? CsvEmpty::quoted : CsvEmpty::bare);
    }
    return format_csv_table(names, empty, rows);
}

TEST(WriteOutput, CsvFilesHoldTheRecordsOfEveryTableAndTheResult) {
    // Values that the CSV form quotes, by any of its reasons and at either
    // end of a value longer than the step its copy takes, and values it
    // leaves bare; empty values of each kind of column, and of a table of
    // one column, whose records would otherwise be empty lines.
    const std::string words[] = {"x",
                                 "",
                                 "x; y",
                                 "say \"hi\"",
                                 "\"",
                                 " lead",
                                 "trail ",
                                 "a\tb",
                                 "Kov\xC3\xA1"
                                 "cs \xC3\x81"
                                 "d\xC3\xA1m",
                                 std::string(40, 'p'),
                                 std::string(40, 'q') + "\"",
                                 std::string(40, 'r') + " ",
                                 ";" + std::string(40, 's')};
    std::mt19937 random(4180);
    const auto word = [&] { return "'" + words[random() % std::size(words)] + "'"; };
    std::string input =
        "j(people, towns, tags)\n\n"
        "people(id int, town int, name char(60), \"note\" char(60))\n";
    for (int r = 0; r < 300; ++r) {
        const unsigned town = random() % 10;
        input += std::to_string(r) + "," + (town == 9 ? "" : std::to_string(town)) + "," + word() +
                 "," + word() + "\n";
    }
    input += "\ntowns(town int, title char(60))\n";
    for (int t = 0; t < 8; ++t)
        input += std::to_string(t) + "," + word() + "\n";
    // A first column name that would read as a spreadsheet's "sep=" line;
    // a line of two empty values, the second past the table's column.
    input += "\ntags(sep=| int)\n7\n,\n\n";

    InputText text(input);
    ASSERT_TRUE(text.read()) << ::testing::PrintToString(*text.problem);
    const Store& store = text.store;
    JoinPlan plan;
    ASSERT_EQ(plan_joins(store, plan), std::nullopt);
    ChunkRunner alone(1, 1);
    const PreparedChain chain(plan, alone);
    std::map<int, std::string> expected;
    for (int t = 1; t < store.count(); ++t) {
        std::vector<Values> rows;
        for (std::size_t r = 0; r < store.table(t).rows.size(); ++r)
            rows.push_back(row_values(store.table(t), r));
        expected[t] = csv_file(store.table(t), rows);
    }
    expected[RESULT_BLOCK] = csv_file(plan.result, result_rows(chain));
    ASSERT_EQ(expected[3], "\"sep=|\"\r\n7\r\n\"\"\r\n");

    for (const int threads : {1, 3, 8})
        for (const std::size_t chunk_bytes : {std::size_t{1}, std::size_t{300}, SIZE_MAX}) {
            const CsvFiles files = csv_in_chunks(store, chain, threads, chunk_bytes);
            EXPECT_EQ(files.order, (std::vector<int>{1, 2, 3, RESULT_BLOCK}));
            EXPECT_EQ(files.texts, expected)
                << threads << " threads, chunks of " << chunk_bytes << " bytes";
        }
}

// Chunks cover every row once, in order, each block of a table cut into
// pieces of about the bytes of text asked (half as much to twice as much), a
// block no larger than that in one; the result's first operand in pieces as
// much smaller as its rows grow by the other operands' rows and its product
// multiplies them.
TEST(CutOutput, EveryRowOnceInOrder) {
    Store store;
    set_table(store, 0, "j", {"t", "u"}, {});
    Table& t = set_table(store, 1, "t", {"x"}, {});
    std::vector<std::string> values;
    std::vector<std::size_t> block_ends;  // of the blocks that hold rows
    for (const std::size_t rows : {5000, 1, 0, 300}) {
        RowBlock block;
        for (std::size_t r = 0; r < rows; ++r) {
            values.push_back(std::to_string(r));
            append_row(block, {values.back()});
        }
        t.rows.append_block(std::move(block));
        if (rows > 0) block_ends.push_back(values.size());
    }
    set_table(store, 2, "u", {"y"}, {{"1"}, {"2"}, {"3"}, {"4"}});
    JoinPlan plan;
    ASSERT_EQ(plan_joins(store, plan), std::nullopt);
    ASSERT_TRUE(plan.joins[1].product);
    // The text that rows [begin, end) of t give: "x\r\n" each in t's block,
    // "x,y\r\n" with each of u's four rows in the result's.
    const auto text_of = [&](int table, std::size_t begin, std::size_t end) {
        std::size_t bytes = 0;
        for (std::size_t r = begin; r < end; ++r)
            bytes += table == 1 ? values[r].size() + 2 : 4 * (values[r].size() + 4);
        return bytes;
    };
    constexpr std::size_t asked = 4096;
    const OutputChunks chunks = cut_output(store, &plan, asked);
    for (const int table : {1, RESULT_BLOCK}) {
        std::size_t next = 0;
        for (std::size_t c = 0; c < chunks.size(); ++c) {
            const OutputChunk chunk = chunks[c];
            if (chunk.table != table) continue;
            EXPECT_EQ(chunk.starts_block, next == 0);
            EXPECT_EQ(chunk.begin, next);
            // A table's chunk has its first row found; the result's walk
            // finds its own.
            if (table != RESULT_BLOCK) {
                EXPECT_EQ(chunk.rows.number(), next);
                EXPECT_EQ(values_of(chunk.rows.row(), 1), Values{values[next]});
            }
            EXPECT_EQ(chunk.ends_block, chunk.end == values.size());
            // Within one block of rows.
            const auto block_end = std::upper_bound(block_ends.begin(), block_ends.end(), next);
            ASSERT_NE(block_end, block_ends.end());
            const std::size_t block_begin = block_end == block_ends.begin() ? 0 : block_end[-1];
            EXPECT_LE(chunk.end, *block_end) << next;
            const std::size_t text = text_of(table, next, chunk.end);
            if (text_of(table, block_begin, *block_end) <= asked) {
                EXPECT_EQ(chunk.end, *block_end) << next;
            } else {
                EXPECT_GE(text, asked / 2) << next;
                EXPECT_LT(text, 2 * asked) << next;
            }
            next = chunk.end;
        }
        EXPECT_EQ(next, values.size());
    }
    EXPECT_EQ(chunks[0].table, 0);
    EXPECT_TRUE(chunks[0].starts_block && chunks[0].ends_block);
}

// A product far too large to finish, written to a full device: the first
// failed write ends the writing on every thread.
TEST(WriteOutput, TheFirstFailedWriteStopsEveryThread) {
    Store store;
    const std::vector<Values> rows(2000, Values{"1234567890"});
    set_table(store, 0, "j", {"a", "b", "c"}, {});
    set_table(store, 1, "a", {"x"}, rows);
    set_table(store, 2, "b", {"y"}, rows);
    set_table(store, 3, "c", {"z"}, rows);
    JoinPlan plan;
    ASSERT_EQ(plan_joins(store, plan), std::nullopt);
    ChunkRunner alone(1, 1);
    const PreparedChain chain(plan, alone);
    for (const int threads : {1, 4}) {
        const OutputChunks chunks = cut_output(store, &plan);
        ChunkRunner runner(threads, output_buffer_count(threads));
        OutputBuffers buffers(runner.threads());
        ChainWalks walks(chain, runner.threads());
        OutputFile output;
        ASSERT_TRUE(output.open("/dev/full", {}));
        EXPECT_FALSE(write_output(output, chunks, store, &plan, &walks, runner, buffers));
        EXPECT_TRUE(output.failed());
        EXPECT_EQ(output.problem().kind, FileError::no_space);
    }
}

}  // namespace

namespace {

// The row line that the writer formats, value by value, for `line`.
std::string formatted_line(std::string_view line, int columns, const bool* quoted) {
    std::string out;
    for_each_column_value(
        line, columns, [&](int number, std::string_view) { return number < columns; },
        [&](int column, std::string_view value) {
            if (column > 0) out += VALUE_SEPARATOR;
            if (quoted[column]) out += QUOTE;
            out += value;
            if (quoted[column]) out += QUOTE;
        });
    return out;
}

// A line copied whole must be the very line the writer formats, and its key
// the value that splitting it gives; a line that is not is formatted.
TEST(LineAsWritten, ALineCopiedWholeIsTheLineTheWriterFormats) {
    const bool quoted[3] = {false, true, false};
    struct Case {
        const char* line;
        bool as_written;
    };
    const Case cases[] = {
        {"1,'Ann',7", true},   {"1,'',", true},        {",'Ann',7", true},
        {" 1,'Ann',7", false}, {"1,Ann,7", false},     {"'1','Ann',7", false},
        {"1,'Ann'", false},    {"1,'Ann',7,8", false}, {"1,'A,n',7", false},
        {"1,'Ann'x,7", false}, {"1,'Ann',7\r", true},  {"1,'Ann',,", false},
        {"1,'Ann\r',7", true}, {"1,'Ann',7'", true},   {"", false},
    };
    for (const Case& c : cases) {
        const PaddedText line(c.line);
        std::string_view key;
        EXPECT_EQ(line_as_written(line.text(), 3, quoted, 2, key), c.as_written) << c.line;
    }
    // Random short lines of the characters that split them.
    std::mt19937 random(38);
    const std::string alphabet = "a,' \r";
    int copied = 0;
    for (int round = 0; round < 200000; ++round) {
        std::string text;
        // Mostly short lines, which are as written more often; some up to
        // and past the 64 characters a copy takes.
        const std::size_t length = round % 4 == 0 ? random() % 70 : random() % 12;
        for (std::size_t i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        const PaddedText line(text);
        std::string_view key;
        if (!line_as_written(line.text(), 3, quoted, 1, key)) continue;
        ++copied;
        ASSERT_EQ(formatted_line(line.text(), 3, quoted), text) << text;
        std::string split_key;
        for_each_column_value(
            line.text(), 3, [](int, std::string_view) { return true; },
            [&](int column, std::string_view value) {
                if (column == 1) split_key = value;
            });
        ASSERT_EQ(key, split_key) << text;
    }
    EXPECT_GT(copied, 100);
}

}  // namespace
