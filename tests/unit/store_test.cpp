// The store's rows: a cursor placed on any row, from the marks of its block,
// and moved on across blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/store.h"
#include "support/test_support.h"

namespace {

// The rows of each block made for the cursor tests: around the mark
// distance, one empty, values of several lengths, some empty.
const std::size_t BLOCK_ROWS[] = {RowBlock::ROWS_PER_MARK * 3 + 5, 0, 1, RowBlock::ROWS_PER_MARK,
                                  RowBlock::ROWS_PER_MARK - 1};

Values numbered_row(std::size_t n) {
    return {std::to_string(n), n % 7 == 0 ? "" : std::string(n % 90, 'v')};
}

// A cursor on `rows`, whose rows are `all` in order, placed on rows far
// apart, moved on in steps of many sizes and row by row.
void check_cursor(const Rows& rows, const std::vector<Values>& all) {
    ASSERT_EQ(rows.size(), all.size());
    RowScratch scratch;
    for (std::size_t n = 0; n < all.size(); n += 37)
        EXPECT_EQ(values_of(values_at(RowCursor(rows, 2, n), 2, scratch), 2), all[n]) << n;
    EXPECT_EQ(RowCursor(rows, 2, all.size()).number(), all.size());

    RowCursor cursor(rows, 2, 0);
    std::size_t n = 0;
    for (const std::size_t step : {1, 1023, 1024, 1, 2000, 3, 1500, 500}) {
        cursor.advance(step);
        n = std::min(n + step, all.size());
        ASSERT_EQ(cursor.number(), n);
        if (n < all.size()) {
            EXPECT_EQ(values_of(values_at(cursor, 2, scratch), 2), all[n]) << n;
        }
    }
    for (cursor = RowCursor(rows, 2, 0); cursor.number() < all.size(); cursor.next())
        ASSERT_EQ(values_of(values_at(cursor, 2, scratch), 2), all[cursor.number()]);
}

TEST(RowCursor, FindsAnyRowAndMovesOnAcrossBlocks) {
    Rows rows;
    std::vector<Values> all;
    for (const std::size_t count : BLOCK_ROWS) {
        RowBlock block;
        for (std::size_t r = 0; r < count; ++r) {
            all.push_back(numbered_row(all.size()));
            append_row(block, all.back());
        }
        rows.append_block(std::move(block));
    }
    check_cursor(rows, all);
}

// The same rows kept as lines of a text: each block's lines one after the
// other, some ending with CR LF, the last of each with no line end.
TEST(RowCursor, FindsAnyLineAndMovesOnAcrossBlocksOfLines) {
    std::vector<Values> all;
    std::vector<std::string> texts;
    for (const std::size_t count : BLOCK_ROWS) {
        std::string& text = texts.emplace_back();
        for (std::size_t r = 0; r < count; ++r) {
            all.push_back(numbered_row(all.size()));
            text += (r > 0 ? (all.size() % 3 == 0 ? "\r\n" : "\n") : "") + all.back()[0] + ",'" +
                    all.back()[1] + "'";
        }
    }
    Rows rows;
    std::vector<PaddedText> inputs;
    inputs.reserve(texts.size());
    for (const std::string& text : texts) {
        const std::string_view input = inputs.emplace_back(text).text();
        RowBlock block;
        block.keep_lines(input.data());
        const char* next = input.data();
        while (next != input.data() + input.size()) {
            const char* start = next;
            const std::string_view line = line_from(start, input.data() + input.size(), next);
            block.add_line(start, start + line.size());
        }
        rows.append_block(std::move(block));
    }
    check_cursor(rows, all);
}

// A row split from its line as the reader split it, but for what a file
// changed since the read may hold: each value cut to the limit, the values
// past the columns left out, those the line lacks empty.
TEST(SplitRow, CutsWhatPassesTheLimitsAndFillsWhatIsMissing) {
    const std::string longest(VALUE_SIZE - 1, 'v');
    const struct {
        std::string line;
        int columns;
        Values values;
    } cases[] = {
        {"1,'a b',  x ", 3, {"1", "a b", "  x "}},
        {"'it''s',2", 2, {"it", "s'"}},
        {"1", 3, {"1", "", ""}},
        {"1,2,3,4", 2, {"1", "2"}},
        {"'" + longest + "w'," + longest + "ww", 2, {longest, longest}},
        {std::string(3 * MAX_COLUMNS, ','), MAX_COLUMNS, Values(MAX_COLUMNS, "")},
    };
    for (const auto& c : cases) {
        RowScratch scratch;
        const char* row = split_row(PaddedText(c.line).text(), c.columns, scratch);
        EXPECT_EQ(values_of(row, c.columns), c.values) << c.line;
        // The spare bytes of a block follow the row.
        const char* end = value_at(row, c.columns);
        EXPECT_EQ(std::string(end, RowBlock::SPARE_BYTES), std::string(RowBlock::SPARE_BYTES, '\0'))
            << c.line;
    }
}

// Values found by a look at the 32 bytes from their start: every column of
// rows of many widths, values of 0 to 99 characters at many places, the
// last row at the very end of a trimmed block (a read past its spare bytes
// is a fault under the address sanitizer).
TEST(ValueAt, FindsEveryColumnAtEveryAlignment) {
    for (const int columns : {1, 2, 3, 9, MAX_COLUMNS}) {
        for (std::size_t shift = 0; shift < 8; ++shift) {
            RowBlock block;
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
