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
