// The join engine in-process: text comparison, the chain's plan, the rows
// found through the key indexes against the plain nested loops that define
// them, and the spelling measure of the hint beside a table not found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "join/join_execution.h"
#include "join/join_planning.h"
#include "messages/messages.h"
#include "store/join_plan.h"
#include "store/store.h"
#include "store/table_hint.h"
#include "support/test_support.h"

namespace {

using Rowset = std::vector<Values>;

Rowset rows_of(const Table& table) {
    Rowset rows;
    for (std::size_t r = 0; r < table.rows.size(); ++r)
        rows.push_back(row_values(table, r));
    return rows;
}

// The plan of one join of `left` and `right`.
JoinPlan one_join(const Table& left, int left_key, const Table& right, int right_key,
                  bool product) {
    JoinPlan plan;
    plan.count = 2;
    plan.operands[0] = &left;
    plan.operands[1] = &right;
    plan.joins[1] = JoinColumns{left_key, right_key, product};
    plan.left_out[0] = NO_COLUMN;
    plan.left_out[1] = product ? NO_COLUMN : right_key;
    return plan;
}

// The rows of one join of `left` and `right`, as the writer would find them.
Rowset joined(const Table& left, int left_key, const Table& right, int right_key, bool product) {
    const JoinPlan plan = one_join(left, left_key, right, right_key, product);
    MemoryGuard memory;
    const PreparedChain chain(plan, memory);
    return result_rows(chain);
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
        MemoryGuard memory;
        Store store(memory);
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
        set_table(store, 1, "l", std::vector<std::string>(lw, "c"), random_rows(random() % 30, lw));
        set_table(store, 2, "r", std::vector<std::string>(rw, "c"), random_rows(random() % 30, rw));
        const bool self = round % 5 == 0;
        const Table& left = store.table(1);
        const Table& right = store.table(self ? 1 : 2);
        const int left_key = static_cast<int>(random() % lw);
        const int right_key = static_cast<int>(random() % right.column_count);
        EXPECT_EQ(joined(left, left_key, right, right_key, false),
                  nested_loop_join(rows_of(left), left_key, rows_of(right), right_key))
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
    MemoryGuard memory;
    Store store(memory);
    const Table& l =
        set_table(store, 1, "l", {"a", "b", "c", "d", "e", "f", "g"}, random_rows(700, 7, 6));
    const Table& r = set_table(store, 2, "r", {"x", "y", "z"}, random_rows(900, 3, 1));
    const Rowset expected = nested_loop_join(rows_of(l), 6, rows_of(r), 1);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(joined(l, 6, r, 1, false), expected);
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
    MemoryGuard memory;
    Store store(memory);
    const Table& l = set_table(store, 1, "l", {"k", "v"}, left);
    const Table& r = set_table(store, 2, "r", {"n", "k"}, right);
    const Rowset expected = nested_loop_join(left, 0, right, 1);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(joined(l, 0, r, 1, false), expected);
}

TEST(JoinRows, ProductGoesLeftRowByLeftRow) {
    MemoryGuard memory;
    Store store(memory);
    const Table& l = set_table(store, 1, "l", {"a"}, {{"1"}, {"2"}});
    const Table& r = set_table(store, 2, "r", {"b", "c"}, {{"x", "y"}, {"z", "w"}});
    EXPECT_EQ(joined(l, 0, r, 0, true),
              (Rowset{{"1", "x", "y"}, {"1", "z", "w"}, {"2", "x", "y"}, {"2", "z", "w"}}));
    const Table& e = set_table(store, 3, "e", {"d"}, {});
    EXPECT_EQ(joined(l, 0, e, 0, true), Rowset{});
    EXPECT_EQ(joined(e, 0, l, 0, true), Rowset{});
}

// Whole chains of three and four tables, of equi-joins and products mixed,
// whose later keys lie in any earlier table, against the chain joined
// table by table with nested loops; the result walked whole and in ranges of
// its first operand's rows, whose rows lie in several blocks.
TEST(JoinRows, ChainsMatchNestedLoopsTableByTable) {
    std::mt19937 random(4242);
    const std::vector<std::string> names = {"a", "b", "c", "d"};
    for (int round = 0; round < 300; ++round) {
        MemoryGuard memory;
        Store store(memory);
        const int count = 3 + static_cast<int>(random() % 2);
        std::vector<std::string> entries;
        for (int t = 1; t <= count; ++t)
            entries.push_back(std::string(1, 't').append(std::to_string(t)));
        set_table(store, 0, "j", entries, {});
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
            set_table(store, t, entries[static_cast<std::size_t>(t - 1)].c_str(), columns, rows,
                      types);
        }
        // The first table's rows again, in blocks of one to three rows.
        Table& first = store.table(1);
        const Rowset first_rows = rows_of(first);
        first.rows.clear();
        first.rows.append_block(RowBlock(memory));
        for (std::size_t r = 0; r < first_rows.size();) {
            RowBlock block(memory);
            for (const std::size_t end = r + 1 + random() % 3; r < first_rows.size() && r < end;
                 ++r)
                append_row(block, first_rows[r]);
            first.rows.append_block(std::move(block));
        }
        ASSERT_EQ(rows_of(first), first_rows);

        JoinPlan plan;
        std::vector<std::string> refusal;
        ASSERT_TRUE(plan_joins(store, plan, refusal));
        ASSERT_EQ(plan.count, count);

        // The model keeps the running schema as "name type" texts.
        auto columns_of = [](const Schema& schema) {
            std::vector<std::string> columns;
            for (int c = 0; c < schema.column_count; ++c)
                columns.push_back(std::string(schema.column_names[c]) + " " +
                                  schema.column_types[c]);
            return columns;
        };
        std::vector<std::string> schema = columns_of(store.table(1));
        Rowset expected = rows_of(store.table(1));
        for (int t = 2; t <= count; ++t) {
            const std::vector<std::string> right = columns_of(store.table(t));
            int left_key = -1;
            int right_key = -1;
            for (int j = 0; j < static_cast<int>(right.size()) && right_key < 0; ++j)
                for (int k = 0; k < static_cast<int>(schema.size()) && right_key < 0; ++k)
                    if (schema[k] == right[j]) {
                        left_key = k;
                        right_key = j;
                    }
            expected = nested_loop_join(expected, left_key, rows_of(store.table(t)), right_key);
            for (int j = 0; j < static_cast<int>(right.size()); ++j)
                if (j != right_key) schema.push_back(right[j]);
        }
        EXPECT_EQ(columns_of(plan.result), schema) << round;
        EXPECT_STREQ(plan.result.name, "result");
        const PreparedChain chain(plan, memory);
        EXPECT_EQ(result_rows(chain), expected) << round;

        // Walks of consecutive ranges, each on its own, give the same rows.
        Rowset in_ranges;
        for (std::size_t begin = 0; begin < chain.first_rows();) {
            const std::size_t end = std::min(chain.first_rows(), begin + 1 + random() % 3);
            for (Values& row : result_rows(chain, begin, end))
                in_ranges.push_back(std::move(row));
            begin = end;
        }
        EXPECT_EQ(in_ranges, expected) << round;
    }
}

TEST(PlanJoins, AChainNeedsTwoEntriesAndAnyNumberMore) {
    for (const int entries : {1, 2, 3, 4}) {
        MemoryGuard memory;
        Store store(memory);
        set_table(store, 0, "j", std::vector<std::string>(static_cast<std::size_t>(entries), "t"),
                  {});
        set_table(store, 1, "t", {"k"}, {{"1"}});
        JoinPlan plan;
        std::vector<std::string> refusal;
        ASSERT_TRUE(plan_joins(store, plan, refusal));
        EXPECT_TRUE(refusal.empty());
        EXPECT_EQ(plan.joins_anything(), entries >= 2);
        if (plan.joins_anything()) {
            const PreparedChain chain(plan, memory);
            EXPECT_EQ(result_rows(chain), Rowset{{"1"}}) << entries;
        }
    }
}

TEST(PlanJoins, AMissingTableAndAnOverWideResultAreRefusedWithTheirLines) {
    MemoryGuard memory;
    Store store(memory);
    set_table(store, 0, "j", {"t", "T "}, {});
    set_table(store, 1, "t", {"k"}, {{"1"}});
    JoinPlan plan;
    std::vector<std::string> refusal;
    EXPECT_FALSE(plan_joins(store, plan, refusal));
    EXPECT_EQ(refusal, (std::vector<std::string>{std::string(TABLE_NOT_FOUND) + "T ",
                                                 similar_table_hint("t")}));

    std::vector<std::string> wide(MAX_COLUMNS / 2 + 1);
    for (std::size_t c = 0; c < wide.size(); ++c)
        wide[c] = std::string(1, 'c').append(std::to_string(c));
    set_table(store, 0, "j", {"t", "t"}, {});
    set_table(store, 1, "t", wide, {});
    refusal.clear();
    EXPECT_FALSE(plan_joins(store, plan, refusal));
    EXPECT_EQ(refusal, std::vector<std::string>{result_too_wide_message()});
}

TEST(ChooseJoinColumns, RightColumnOuterLeftColumnInner) {
    MemoryGuard memory;
    Store store(memory);
    const Table& l = set_table(store, 1, "l", {"a", "b", "c"}, {});
    Table& r = set_table(store, 2, "r", {"x", "c", "b"}, {});
    const JoinColumns columns = choose_join_columns(l, r);
    EXPECT_FALSE(columns.product);
    EXPECT_EQ(columns.left_key, 2);
    EXPECT_EQ(columns.right_key, 1);
    std::snprintf(r.column_types[1], COLUMN_TYPE_SIZE, "char");
    std::snprintf(r.column_types[2], COLUMN_TYPE_SIZE, "Int");
    EXPECT_TRUE(choose_join_columns(l, r).product);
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
