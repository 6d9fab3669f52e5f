// The reader in-process: what each call stores in its slot and returns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/input_reader.h"
#include "messages/messages.h"
#include "store/store.h"
#include "support/test_support.h"

namespace {

std::vector<std::string> column_names(int slot) {
    std::vector<std::string> names;
    for (int c = 0; c < tables[slot].column_count; ++c)
        names.push_back(tables[slot].column_names[c]);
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
        ScratchDir dir;
        open_input_text(dir, std::string(c.header) + "\n");
        EXPECT_EQ(read_table(0), 1) << c.header;
        EXPECT_STREQ(tables[0].name, "join");
        EXPECT_EQ(column_names(0), c.entries) << c.header;
        EXPECT_STREQ(tables[0].column_types[0], "") << "the join list has no types";
    }
}

TEST(ReadTable, WorkedExampleFillsTheSlotsInFileOrder) {
    ScratchDir dir;
    open_input_text(dir,
                    "join(emp, dept)\n\nemp(id int, name char(20), dept int)\n1,'Smith',10\n"
                    "2,'Jones',20\n\ndept(dept int, dname char(10))\n10,'Sales'\n"
                    "20,'Research'\n\n");
    std::vector<int> results;
    table_count = 0;
    while (!input_stream.eof()) {
        const int result = read_table(table_count);
        results.push_back(result);
        if (result == 1) ++table_count;
    }
    EXPECT_EQ(results, (std::vector<int>{1, 1, 1, 0}));
    EXPECT_EQ(table_count, 3);
    EXPECT_EQ(column_names(1), (std::vector<std::string>{"id", "name", "dept"}));
    EXPECT_STREQ(tables[1].column_types[1], "char(20)");
    ASSERT_EQ(tables[2].rows.size(), 2u);
    EXPECT_EQ(row_values(tables[2], 1), (Values{"20", "Research"}));
    EXPECT_EQ(tables[3].column_count, 0);
}

TEST(ReadTable, NoHeaderLeftReturnsZeroAndWritesNothing) {
    ScratchDir dir;
    open_input_text(dir, "\n\n\n");
    EXPECT_EQ(read_table(0), 0);
    EXPECT_STREQ(tables[0].name, "");
    EXPECT_EQ(tables[0].column_count, 0);
}

TEST(ReadTable, BadInputReturnsFailure) {
    ScratchDir dir;
    open_input_text(dir, "join(a\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_table(0), READ_FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              dir.file("input.txt") + ":1: " + std::string(COLUMN_LIST_NOT_CLOSED) +
                  columns_read_note("'a'") + "\n");
}

TEST(ReadTable, RowsHoldExactlyTheColumnCountOfValues) {
    // Fewer values than columns: empty texts; more: read, checked, not kept.
    ScratchDir dir;
    open_input_text(dir, "t(a int, b char, c int)\n1\n'x',,'y'\n1,2,3,4,5\n\n");
    ASSERT_EQ(read_table(1), 1);
    ASSERT_EQ(tables[1].rows.size(), 3u);
    EXPECT_EQ(row_values(tables[1], 0), (Values{"1", "", ""}));
    EXPECT_EQ(row_values(tables[1], 1), (Values{"x", "", "y"}));
    EXPECT_EQ(row_values(tables[1], 2), (Values{"1", "2", "3"}));
}

TEST(Rows, KeepTheirValuesAsTheBlocksGrowAndClearKeepsNothing) {
    reset_store();
    Rows& rows = tables[1].rows;
    // Rows of many lengths, over many growths of both blocks.
    auto row_of = [](int r) {
        return Values{std::to_string(r), std::string(static_cast<std::size_t>(r % 97), 'v'), ""};
    };
    constexpr int COUNT = 20000;
    for (int r = 0; r < COUNT; ++r)
        append_row(rows, row_of(r));
    tables[1].column_count = 3;
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(COUNT));
    for (int r = 0; r < COUNT; r += 7)
        ASSERT_EQ(row_values(tables[1], static_cast<std::size_t>(r)), row_of(r)) << r;
    EXPECT_EQ(row_values(tables[1], COUNT - 1), row_of(COUNT - 1));
    rows.clear();
    rows.clear();
    EXPECT_EQ(rows.size(), 0u);
    append_row(rows, {"D", "E", "F"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(row_values(tables[1], 0), (Values{"D", "E", "F"}));
}

}  // namespace
