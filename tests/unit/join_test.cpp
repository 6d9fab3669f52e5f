// The join engine in-process: text comparison, the chain's slots, and the
// indexed equi-join against the plain nested loops that define its result.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "join/join_execution.h"
#include "join/join_planning.h"
#include "store/store.h"

namespace {

// Fills `slot` with a table of int columns named by `columns` and `rows`.
void set_table(int slot, const char* name, const std::vector<std::string>& columns,
               const std::vector<std::vector<std::string>>& rows) {
    Table& t = tables[slot];
    std::snprintf(t.name, TABLE_NAME_SIZE, "%s", name);
    t.column_count = static_cast<int>(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
        std::snprintf(t.column_names[c], COLUMN_NAME_SIZE, "%s", columns[c].c_str());
        std::snprintf(t.column_types[c], COLUMN_TYPE_SIZE, "int");
    }
    t.rows.clear();
    Row row = {};
    for (const auto& values : rows) {
        for (std::size_t v = 0; v < values.size(); ++v)
            std::snprintf(row.values[v], VALUE_SIZE, "%s", values[v].c_str());
        t.rows.append(row);
    }
}

std::vector<std::vector<std::string>> rows_of(int slot) {
    std::vector<std::vector<std::string>> rows;
    const Table& t = tables[slot];
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        std::vector<std::string> values;
        for (int c = 0; c < t.column_count; ++c)
            values.emplace_back(t.rows[r].values[c]);
        rows.push_back(values);
    }
    return rows;
}

// The equi-join as plain nested loops: every left row against every right row.
std::vector<std::vector<std::string>> nested_loop_join(int left, int left_key, int right,
                                                       int right_key) {
    std::vector<std::vector<std::string>> rows;
    const auto l = rows_of(left);
    const auto r = rows_of(right);
    for (const auto& a : l)
        for (const auto& b : r) {
            if (a[left_key] != b[right_key]) continue;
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

TEST(JoinTables, IndexedJoinMatchesNestedLoopsOnRandomTables) {
    std::mt19937 random(12345);
    for (int round = 0; round < 200; ++round) {
        reset_store();
        const int key_range = 1 + static_cast<int>(random() % 6);
        auto random_rows = [&](int count, int width) {
            std::vector<std::vector<std::string>> rows;
            for (int r = 0; r < count; ++r) {
                std::vector<std::string> values;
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
        tables[19].column_count = lw + tables[right].column_count - 1;
        join_tables(1, left_key, right, right_key, 19, false);
        EXPECT_EQ(rows_of(19), nested_loop_join(1, left_key, right, right_key)) << round;
    }
}

// Hundreds of distinct keys, many of them near-equal (a trailing blank, a
// changed case, a longer text), so that the index's buckets fill up, probes
// pass over buckets of other keys, and the rows loaded ahead of a lookup are
// often not its partners.
TEST(JoinTables, IndexedJoinMatchesNestedLoopsOnManyNearEqualKeys) {
    std::mt19937 random(777);
    const char* const forms[] = {"k%d", "k%d ", "K%d", "k%d0", " k%d"};
    auto random_key = [&] {
        char key[VALUE_SIZE];
        std::snprintf(key, sizeof key, forms[random() % 5], static_cast<int>(random() % 150));
        return std::string(key);
    };
    auto random_rows = [&](int count, int width, int key_column) {
        std::vector<std::vector<std::string>> rows;
        for (int r = 0; r < count; ++r) {
            std::vector<std::string> values;
            for (int c = 0; c < width; ++c)
                values.push_back(c == key_column ? random_key() : std::to_string(r * 10 + c));
            rows.push_back(values);
        }
        return rows;
    };
    reset_store();
    set_table(1, "l", {"a", "b", "c", "d", "e", "f", "g"}, random_rows(700, 7, 6));
    set_table(2, "r", {"x", "y", "z"}, random_rows(900, 3, 1));
    tables[19].column_count = 7 + 3 - 1;
    join_tables(1, 6, 2, 1, 19, false);
    const auto expected = nested_loop_join(1, 6, 2, 1);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(rows_of(19), expected);
}

TEST(JoinTables, ProductAndRefilledResultSlot) {
    reset_store();
    set_table(1, "l", {"a"}, {{"1"}, {"2"}});
    set_table(2, "r", {"b", "c"}, {{"x", "y"}, {"z", "w"}});
    set_table(19, "result", {"a", "b", "c"}, {{"old", "old", "old"}});
    join_tables(1, 0, 2, 0, 19, true);
    EXPECT_EQ(rows_of(19),
              (std::vector<std::vector<std::string>>{
                  {"1", "x", "y"}, {"1", "z", "w"}, {"2", "x", "y"}, {"2", "z", "w"}}));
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
            EXPECT_EQ(tables[c.last_slot].rows.size(), 1u);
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

}  // namespace
