// The store's rows: a cursor placed on any row, from the marks of its block,
// and moved on across blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/store.h"
#include "support/test_support.h"

namespace {

TEST(RowCursor, FindsAnyRowAndMovesOnAcrossBlocks) {
    MemoryGuard memory;
    Rows rows(memory);
    std::vector<Values> all;
    // Blocks around the mark distance, one empty, values of several lengths,
    // some empty.
    for (const std::size_t count : {RowBlock::ROWS_PER_MARK * 3 + 5, std::size_t{0}, std::size_t{1},
                                    RowBlock::ROWS_PER_MARK, RowBlock::ROWS_PER_MARK - 1}) {
        RowBlock block(memory);
        for (std::size_t r = 0; r < count; ++r) {
            const std::size_t n = all.size();
            Values row = {std::to_string(n), n % 7 == 0 ? "" : std::string(n % 90, 'v')};
            append_row(block, row);
            all.push_back(row);
        }
        rows.append_block(std::move(block));
    }
    ASSERT_EQ(rows.size(), all.size());
    for (std::size_t n = 0; n < all.size(); n += 37)
        EXPECT_EQ(values_of(RowCursor(rows, 2, n).row(), 2), all[n]) << n;
    EXPECT_EQ(RowCursor(rows, 2, all.size()).number(), all.size());

    RowCursor cursor(rows, 2, 0);
    std::size_t n = 0;
    for (const std::size_t step : {1, 1023, 1024, 1, 2000, 3, 1500, 500}) {
        cursor.advance(step);
        n = std::min(n + step, all.size());
        ASSERT_EQ(cursor.number(), n);
        if (n < all.size()) {
            EXPECT_EQ(values_of(cursor.row(), 2), all[n]) << n;
        }
    }
    for (cursor = RowCursor(rows, 2, 0); cursor.number() < all.size(); cursor.next())
        ASSERT_EQ(values_of(cursor.row(), 2), all[cursor.number()]);
}

// Values found by a look at the 32 bytes from their start: every column of
// rows of many widths, values of 0 to 99 characters at many places, the
// last row at the very end of a trimmed block (a read past its spare bytes
// is a fault under the address sanitizer).
TEST(ValueAt, FindsEveryColumnAtEveryAlignment) {
    MemoryGuard memory;
    for (const int columns : {1, 2, 3, 9, MAX_COLUMNS}) {
        for (std::size_t shift = 0; shift < 8; ++shift) {
            RowBlock block(memory);
            std::vector<Values> rows;
            // A first row of another length for each shift puts the rows
            // after it at other places in their words.
            if (shift > 0) {
                rows.push_back(Values(static_cast<std::size_t>(columns), ""));
                rows[0][0] = std::string(shift - 1, 'a');
            }
            for (int r = 0; r < 12; ++r) {
                Values row;
                for (int c = 0; c < columns; ++c)
                    row.push_back(
                        std::string(static_cast<std::size_t>((r * 7 + c * 13) % VALUE_SIZE), 'v'));
                rows.push_back(row);
            }
            for (const Values& row : rows)
                append_row(block, row);
            block.trim();
            const char* row = block.first();
            for (const Values& values : rows) {
                for (int c = 0; c < columns; ++c)
                    ASSERT_EQ(value_at(row, c), values[static_cast<std::size_t>(c)])
                        << columns << " columns, shift " << shift << ", column " << c;
                const char* next = next_row(row, columns);
                std::size_t bytes = 0;
                for (const std::string& value : values)
                    bytes += value.size() + 1;
                ASSERT_EQ(static_cast<std::size_t>(next - row), bytes);
                row = next;
            }
            EXPECT_EQ(static_cast<std::size_t>(row - block.first()), block.bytes());
        }
    }
}

TEST(SkipValues, CountsTerminatorsAcrossStrides) {
    std::string bytes;
    std::vector<std::size_t> starts;
    for (int v = 0; v < 500; ++v) {
        starts.push_back(bytes.size());
        bytes.append(static_cast<std::size_t>(v % 70), 'x');
        bytes.push_back('\0');
    }
    for (std::size_t count = 0; count < starts.size(); ++count)
        EXPECT_EQ(skip_values(bytes.data(), count) - bytes.data(),
                  static_cast<std::ptrdiff_t>(starts[count]))
            << count;
}

}  // namespace
