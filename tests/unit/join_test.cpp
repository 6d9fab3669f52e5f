// The join engine in-process: text comparison, the chain's slots, the rows
// found through the key indexes against the plain nested loops that define
// them, and the spelling measure of the hint beside a table not found.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "join/join_execution.h"
#include "join/join_planning.h"
#include "join/table_hint.h"
#include "store/store.h"
#include "support/test_support.h"

namespace {

using Rowset = std::vector<Values>;

// Fills `slot` with a table named `name`, its columns named by `columns` and
// typed by `types` (int where none is given), and `rows`.
void set_table(int slot, const char* name, const std::vector<std::string>& columns,
               const Rowset& rows, const std::vector<std::string>& types = {}) {
    Table& t = tables[slot];
    std::snprintf(t.name, TABLE_NAME_SIZE, "%s", name);
    t.column_count = static_cast<int>(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
        std::snprintf(t.column_names[c], COLUMN_NAME_SIZE, "%s", columns[c].c_str());
        std::snprintf(t.column_types[c], COLUMN_TYPE_SIZE, "%s",
                      c < types.size() ? types[c].c_str() : "int");
    }
    t.rows.clear();
    for (const Values& values : rows)
        append_row(t.rows, values);
}

Rowset rows_of(int slot) {
    Rowset rows;
    for (std::size_t r = 0; r < tables[slot].rows.size(); ++r)
        rows.push_back(row_values(tables[slot], r));
    return rows;
}

// The rows of one join of `left` and `right` into slot 19, as the writer
// would find them.
Rowset joined(int left, int left_key, int right, int right_key, bool product) {
    Operands& operands = tables[19].operands;
    operands = {2, {left, right}, {NO_COLUMN, product ? NO_COLUMN : right_key}};
    const JoinColumns join{left_key, right_key, product};
    prepare_result_rows(operands, &join);
    return result_rows(19);
}

// The equi-join as plain nested loops: every left row against every right row.
Rowset nested_loop_join(const Rowset& l, int left_key, const Rowset& r, int right_key) {
    Rowset rows;
    for (const auto& a : l)
        for (const auto& b : r) {
            if (right_key >= 0 && a[left_key] != b[right_key]) continue;
            auto row = a;
            for (std::size_t c = 0; c < b.size(); ++c)
                if (static_cast<int>(c) != right_key) row.push_back(b[c]);
            rows.push_back(row);
        }
    return rows;
}

TEST(TextEqual, ComparesBytesExactly) {
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"abc", "abc", true}, {"", "", true},        {"", "a", false},   {"ab", "abc", false},
        {"abc", "ab", false}, {"Abc", "abc", false}, {"a", "a ", false}, {"\xE9", "\xE9", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_equal(c.a, c.b), c.equal) << c.a << "|" << c.b;
}

TEST(JoinRows, IndexedJoinMatchesNestedLoopsOnRandomTables) {
    std::mt19937 random(12345);
    for (int round = 0; round < 200; ++round) {
        reset_store();
        const int key_range = 1 + static_cast<int>(random() % 6);
        auto random_rows = [&](int count, int width) {
            Rowset rows;
            for (int r = 0; r < count; ++r) {
                Values values;
                for (int c = 0; c < width; ++c) {
                    const int k = static_cast<int>(random() % (key_range + 1));
                    values.push_back(k == key_range ? "" : std::to_string(k));
                }
                rows.push_back(values);
            }
            return rows;
        };
        const int lw = 1 + static_cast<int>(random() % 4);
        const int rw = 1 + static_cast<int>(random() % 4);
        set_table(1, "l", std::vector<std::string>(lw, "c"), random_rows(random() % 30, lw));
        set_table(2, "r", std::vector<std::string>(rw, "c"), random_rows(random() % 30, rw));
        const bool self = round % 5 == 0;
        const int right = self ? 1 : 2;
        const int left_key = static_cast<int>(random() % lw);
        const int right_key = static_cast<int>(random() % tables[right].column_count);
        EXPECT_EQ(joined(1, left_key, right, right_key, false),
                  nested_loop_join(rows_of(1), left_key, rows_of(right), right_key))
            << round;
    }
}

// Hundreds of distinct keys, many of them near-equal (a trailing blank, a
// changed case, a longer text), so that the index's buckets fill up and
// probes pass over buckets of other keys.
TEST(JoinRows, IndexedJoinMatchesNestedLoopsOnManyNearEqualKeys) {
    std::mt19937 random(777);
    const char* const forms[] = {"k%d", "k%d ", "K%d", "k%d0", " k%d"};
    auto random_key = [&] {
        char key[VALUE_SIZE];
        std::snprintf(key, sizeof key, forms[random() % 5], static_cast<int>(random() % 150));
        return std::string(key);
    };
    auto random_rows = [&](int count, int width, int key_column) {
        Rowset rows;
        for (int r = 0; r < count; ++r) {
            Values values;
            for (int c = 0; c < width; ++c)
                values.push_back(c == key_column ? random_key() : std::to_string(r * 10 + c));
            rows.push_back(values);
        }
        return rows;
    };
    reset_store();
    set_table(1, "l", {"a", "b", "c", "d", "e", "f", "g"}, random_rows(700, 7, 6));
    set_table(2, "r", {"x", "y", "z"}, random_rows(900, 3, 1));
    const Rowset expected = nested_loop_join(rows_of(1), 6, rows_of(2), 1);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(joined(1, 6, 2, 1, false), expected);
}

// A right table big enough that its buckets are loaded ahead of the probes
// of the first table's rows, with two rows per key and left keys that miss.
TEST(JoinRows, LargeIndexMatchesNestedLoops) {
    std::mt19937 random(99);
    Rowset left(300);
    for (Values& row : left)
        row = {std::to_string(random() % 25000), "l"};
    Rowset right(40000);
    for (std::size_t r = 0; r < right.size(); ++r)
        right[r] = {std::to_string(r), std::to_string(r % 20000)};
    reset_store();
    set_table(1, "l", {"k", "v"}, left);
    set_table(2, "r", {"n", "k"}, right);
    const Rowset expected = nested_loop_join(left, 0, right, 1);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(joined(1, 0, 2, 1, false), expected);
}

TEST(JoinRows, ProductGoesLeftRowByLeftRow) {
    reset_store();
    set_table(1, "l", {"a"}, {{"1"}, {"2"}});
    set_table(2, "r", {"b", "c"}, {{"x", "y"}, {"z", "w"}});
    EXPECT_EQ(joined(1, 0, 2, 0, true),
              (Rowset{{"1", "x", "y"}, {"1", "z", "w"}, {"2", "x", "y"}, {"2", "z", "w"}}));
    set_table(3, "e", {"d"}, {});
    EXPECT_EQ(joined(1, 0, 3, 0, true), Rowset{});
    EXPECT_EQ(joined(3, 0, 1, 0, true), Rowset{});
}

// Whole chains of three and four tables, of equi-joins and products mixed,
// whose later keys lie in any earlier table, against the chain joined
// table by table with nested loops.
TEST(JoinRows, ChainsMatchNestedLoopsTableByTable) {
    std::mt19937 random(4242);
    const std::vector<std::string> names = {"a", "b", "c", "d"};
    for (int round = 0; round < 300; ++round) {
        reset_store();
        const int count = 3 + static_cast<int>(random() % 2);
        std::vector<std::string> entries;
        for (int t = 1; t <= count; ++t) {
            const int width = 1 + static_cast<int>(random() % 3);
            std::vector<std::string> columns;
            std::vector<std::string> types;
            for (int c = 0; c < width; ++c) {
                columns.push_back(names[random() % names.size()]);
                types.push_back(random() % 4 == 0 ? "char" : "int");
            }
            Rowset rows(random() % 8);
            for (Values& row : rows)
                for (int c = 0; c < width; ++c)
                    row.push_back(std::to_string(random() % 3));
            const std::string name = std::string(1, 't').append(std::to_string(t));
            set_table(t, name.c_str(), columns, rows, types);
            entries.push_back(name);
        }
        set_table(0, "j", entries, {});
        table_count = count + 1;
        const int last = run_join_chain();
        ASSERT_EQ(last, result_slot_of_join(count - 1));

        // The model keeps the running schema as "name type" texts.
        std::vector<std::string> schema;
        auto columns_of = [](int slot) {
            std::vector<std::string> columns;
            for (int c = 0; c < tables[slot].column_count; ++c)
                columns.push_back(std::string(tables[slot].column_names[c]) + " " +
                                  tables[slot].column_types[c]);
            return columns;
        };
        schema = columns_of(1);
        Rowset expected = rows_of(1);
        for (int t = 2; t <= count; ++t) {
            const std::vector<std::string> right = columns_of(t);
            int left_key = -1;
            int right_key = -1;
            for (int j = 0; j < static_cast<int>(right.size()) && right_key < 0; ++j)
                for (int k = 0; k < static_cast<int>(schema.size()) && right_key < 0; ++k)
                    if (schema[k] == right[j]) {
                        left_key = k;
                        right_key = j;
                    }
            expected = nested_loop_join(expected, left_key, rows_of(t), right_key);
            for (int j = 0; j < static_cast<int>(right.size()); ++j)
                if (j != right_key) schema.push_back(right[j]);
        }
        EXPECT_EQ(columns_of(last), schema) << round;
        EXPECT_EQ(result_rows(last), expected) << round;
    }
}

TEST(RunJoinChain, ResultsAlternateBetweenTheTwoResultSlots) {
    const struct {
        std::vector<std::string> entries;
        int last_slot;
    } cases[] = {
        {{"t"}, NO_JOIN}, {{"t", "t"}, 19}, {{"t", "t", "t"}, 18}, {{"t", "t", "t", "t"}, 19}};
    for (const auto& c : cases) {
        reset_store();
        set_table(0, "j", c.entries, {});
        set_table(1, "t", {"k"}, {{"1"}});
        table_count = 2;
        EXPECT_EQ(run_join_chain(), c.last_slot);
        if (c.last_slot != NO_JOIN) {
            EXPECT_EQ(result_rows(c.last_slot), Rowset{{"1"}});
        }
    }
}

TEST(ChooseJoinColumns, RightColumnOuterLeftColumnInner) {
    reset_store();
    set_table(1, "l", {"a", "b", "c"}, {});
    set_table(2, "r", {"x", "c", "b"}, {});
    const JoinColumns columns = choose_join_columns(1, 2);
    EXPECT_FALSE(columns.product);
    EXPECT_EQ(columns.left_key, 2);
    EXPECT_EQ(columns.right_key, 1);
    std::snprintf(tables[2].column_types[1], COLUMN_TYPE_SIZE, "char");
    std::snprintf(tables[2].column_types[2], COLUMN_TYPE_SIZE, "Int");
    EXPECT_TRUE(choose_join_columns(1, 2).product);
}

TEST(SpellingDistance, CountsASwapOfNeighboursAsOneEdit) {
    struct Pair {
        const char* a;
        const char* b;
        int distance;
    };
    for (const Pair& p : {
             Pair{"dept", "dept", 0},
             Pair{"", "abc", 3},
             Pair{"dept", "dpet", 1},   // a swap
             Pair{"dept", "detp", 1},   // a swap at the end
             Pair{"dept", "dep", 1},    // a deletion
             Pair{"dept", "depts", 1},  // an insertion
             Pair{"dept", "Dept", 1},   // case counts
             Pair{"dept", "tped", 3},   // no swap of bytes apart
             Pair{"ca", "abc", 3},      // no byte edited twice
             Pair{"orders", "odrers9", 2},
         }) {
        EXPECT_EQ(spelling_distance(p.a, p.b), p.distance) << p.a << " " << p.b;
        EXPECT_EQ(spelling_distance(p.b, p.a), p.distance) << p.b << " " << p.a;
    }
}

TEST(ClosestBySpelling, ClosestFirstThenInTheOrderGivenEachOnce) {
    const std::vector<std::string_view> names{"odrers9", "order", "x", "orderz", "order", "ordres"};
    EXPECT_EQ(closest_by_spelling("orders", names),
              (std::vector<std::string_view>{"order", "orderz", "ordres", "odrers9"}));
    // One edit for a name of up to four bytes, and never as many as it has.
    EXPECT_EQ(closest_by_spelling("dept", {"dxyt", "dpt"}), std::vector<std::string_view>{"dpt"});
    EXPECT_EQ(closest_by_spelling("u", {"t"}), std::vector<std::string_view>{});
    EXPECT_EQ(closest_by_spelling("ab", {"xb", "xy"}), std::vector<std::string_view>{"xb"});
}

}  // namespace
