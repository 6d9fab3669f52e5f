// The output written in chunks on several threads: the same bytes for any
// thread count and any chunk size, on random chains (products included);
// the first failed write stops every thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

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
        ASSERT_TRUE(output.open("/dev/full", FileIdentity{}));
        EXPECT_FALSE(write_output(output, chunks, store, &plan, &walks, runner, buffers));
        EXPECT_TRUE(output.failed());
        EXPECT_EQ(output.problem().kind, FileError::no_space);
    }
}

}  // namespace
