// The reader in-process: what each call stores in the store and returns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/input_reader.h"
#include "messages/messages.h"
#include "store/store.h"
#include "support/test_support.h"

namespace {

std::vector<std::string> column_names(const Table& table) {
    std::vector<std::string> names;
    for (int c = 0; c < table.column_count; ++c)
        names.push_back(table.column_names[c]);
    return names;
}

TEST(ReadTable, JoinListForms) {
    const struct {
        const char* header;
        std::vector<std::string> entries;
    } cases[] = {
        {"join(emp, dept)", {"emp", "dept"}},
        {"join(emp dept)", {"emp", "dept"}},
        {"join(emp , dept)", {"emp", "", "dept"}},
        {"join(emp, dept,)", {"emp", "dept", ""}},
        {"join()", {""}},
        {"join(emp int)", {"emp", "int"}},
        {"join(", {}},
    };
    for (const auto& c : cases) {
        InputText text(std::string(c.header) + "\n");
        EXPECT_EQ(read_table(text.input, text.store, text.refusal), BlockRead::read) << c.header;
        EXPECT_STREQ(text.store.join_list().name, "join");
        EXPECT_EQ(column_names(text.store.join_list()), c.entries) << c.header;
        EXPECT_STREQ(text.store.join_list().column_types[0], "") << "the join list has no types";
    }
}

TEST(ReadTable, WorkedExampleFillsTheStoreInFileOrder) {
    InputText text(
        "join(emp, dept)\n\nemp(id int, name char(20), dept int)\n1,'Smith',10\n"
        "2,'Jones',20\n\ndept(dept int, dname char(10))\n10,'Sales'\n"
        "20,'Research'\n\n");
    std::vector<BlockRead> results;
    while (!text.input.eof())
        results.push_back(read_table(text.input, text.store, text.refusal));
    EXPECT_EQ(results, (std::vector<BlockRead>{BlockRead::read, BlockRead::read, BlockRead::read,
                                               BlockRead::none_left}));
    const Store& store = text.store;
    ASSERT_EQ(store.count(), 3);
    EXPECT_EQ(column_names(store.table(1)), (std::vector<std::string>{"id", "name", "dept"}));
    EXPECT_STREQ(store.table(1).column_types[1], "char(20)");
    ASSERT_EQ(store.table(2).rows.size(), 2u);
    EXPECT_EQ(row_values(store.table(2), 1), (Values{"20", "Research"}));
}

TEST(ReadTable, NoHeaderLeftAddsNoTable) {
    InputText text("\n\n\n");
    EXPECT_EQ(read_table(text.input, text.store, text.refusal), BlockRead::none_left);
    EXPECT_EQ(text.store.count(), 0);
}

TEST(ReadTable, BadInputIsRefusedWithItsLineAndPrintsNothing) {
    InputText text("join(a\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_table(text.input, text.store, text.refusal), BlockRead::refused);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(text.refusal.unreadable);
    EXPECT_EQ(text.refusal.line, 1);
    EXPECT_EQ(text.refusal.text, std::string(COLUMN_LIST_NOT_CLOSED) + columns_read_note("'a'"));
}

TEST(ReadTable, RowsHoldExactlyTheColumnCountOfValues) {
    // Fewer values than columns: empty texts; more: read, checked, not kept.
    InputText text("j(t)\n\nt(a int, b char, c int)\n1\n'x',,'y'\n1,2,3,4,5\n\n");
    ASSERT_TRUE(read_tables(text.input, text.store, text.refusal));
    const Table& table = text.store.table(1);
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_EQ(row_values(table, 0), (Values{"1", "", ""}));
    EXPECT_EQ(row_values(table, 1), (Values{"x", "", "y"}));
    EXPECT_EQ(row_values(table, 2), (Values{"1", "2", "3"}));
}

TEST(Rows, KeepTheirValuesAsTheBlocksGrowAndClearKeepsNothing) {
    MemoryGuard memory;
    Store store(memory);
    Table& table = set_table(store, 1, "t", {"a", "b", "c"}, {});
    Rows& rows = table.rows;
    // Rows of many lengths, over many growths of both blocks.
    auto row_of = [](int r) {
        return Values{std::to_string(r), std::string(static_cast<std::size_t>(r % 97), 'v'), ""};
    };
    constexpr int COUNT = 20000;
    for (int r = 0; r < COUNT; ++r)
        append_row(rows, row_of(r));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(COUNT));
    for (int r = 0; r < COUNT; r += 7)
        ASSERT_EQ(row_values(table, static_cast<std::size_t>(r)), row_of(r)) << r;
    EXPECT_EQ(row_values(table, COUNT - 1), row_of(COUNT - 1));
    rows.clear();
    rows.clear();
    EXPECT_EQ(rows.size(), 0u);
    append_row(rows, {"D", "E", "F"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(row_values(table, 0), (Values{"D", "E", "F"}));
}

// Blocks appended whole, empty ones among them, read back in order by a
// cursor placed on any row and moved across the blocks' borders.
TEST(Rows, ACursorWalksTheRowsOfAppendedBlocksInOrder) {
    MemoryGuard memory;
    Rows rows(memory);
    Values expected;
    int next = 0;
    for (const int block_rows : {3, 0, 1, 5, 0, 2}) {
        RowBlock block(memory);
        for (int r = 0; r < block_rows; ++r, ++next) {
            append_row(block,
                       {std::to_string(next), std::string(static_cast<std::size_t>(next), 'v')});
            expected.push_back(std::to_string(next));
        }
        rows.append_block(std::move(block));
    }
    append_row(rows, {std::to_string(next), "last"});
    expected.push_back(std::to_string(next));
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t start = 0; start <= expected.size(); ++start) {
        Values seen;
        for (RowCursor cursor(rows, 2, start); cursor.number() < rows.size(); cursor.next())
            seen.emplace_back(cursor.row());
        EXPECT_EQ(seen, Values(expected.begin() + static_cast<long>(start), expected.end()))
            << start;
    }
}

}  // namespace
