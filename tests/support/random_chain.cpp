/*
 * Builds a random chain in `store`: the join list at index 0, then tables t1 to t{count} at
 * indices 1 to count. Rows are gathered in a RowBlock, and that block is handed to the table at
 * random points. Every draw comes from `random` in a fixed order, so the same seed and shape give
 * the same chain.
 */
#include "support/random_chain.h"

#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

int random_chain(Store& store, std::mt19937& random, const ChainShape& shape) {
    const std::vector<std::string> names = {"a", "b", "c", "d"};
    // The count runs from fewest_tables to most_tables, both included. With 2 and 4 this is 2 +
    // random() % 3, giving 2, 3 or 4.
    const int count = shape.fewest_tables +
                      static_cast<int>(random() % static_cast<unsigned>(shape.most_tables -
                                                                        shape.fewest_tables + 1));
    std::vector<std::string> entries;
    for (int t = 1; t <= count; ++t)
        entries.push_back(std::string(1, 't').append(std::to_string(t)));
    set_table(store, 0, "j", entries, {});
    for (int t = 1; t <= count; ++t) {
        const int width = 1 + static_cast<int>(random() % 3);
        std::vector<std::string> columns;
        std::vector<std::string> types;
        for (int c = 0; c < width; ++c) {
            // Names are drawn with repeats, so one table may hold the same column name twice.
            columns.push_back(names[random() % names.size()]);
            types.push_back(random() % static_cast<unsigned>(shape.char_one_in) == 0 ? "char"
                                                                                     : "int");
        }
        Table& table = set_table(store, t, entries[static_cast<std::size_t>(t - 1)].c_str(),
                                 columns, {}, types);
        const std::size_t most_rows = t == 1 ? shape.most_first_rows : shape.most_other_rows;
        // From 0 to most_rows rows, both included.
        const std::size_t rows = random() % (most_rows + 1);
        RowBlock block;
        // The loop runs rows + 1 times, so a block may end before each row and once after the
        // last. At r == rows the break adds no row.
        for (std::size_t r = 0; r <= rows; ++r) {
            if (random() % static_cast<unsigned>(shape.block_end_one_in) == 0) {
                table.rows.append_block(std::move(block));
                block = RowBlock();
            }
            if (r == rows) break;
            Values row;
            for (int c = 0; c < width; ++c) {
                const bool empty = shape.empty_one_in > 0 &&
                                   random() % static_cast<unsigned>(shape.empty_one_in) == 0;
                row.push_back(
                    empty ? "" : std::to_string(random() % static_cast<unsigned>(shape.values)));
            }
            append_row(block, row);
        }
        // The last block is handed over even when it is empty.
        table.rows.append_block(std::move(block));
    }
    return count;
}
