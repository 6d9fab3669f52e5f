// The join engine in-process: text comparison, the chain's plan, the rows
// found through the key indexes against the plain nested loops that define
// them, and the spelling measure of the hint beside a table not found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "join/join_execution.h"
#include "join/join_planning.h"
#include "join/result_count.h"
#include "store/join_plan.h"
#include "store/store.h"
#include "store/table_hint.h"
#include "support/random_chain.h"
#include "support/test_support.h"

namespace {

using Rowset = std::vector<Values>;

// The rows of the chain's first operand, whose ranges the walks take.
std::size_t first_rows(const PreparedChain& chain) {
    return chain.plan().operands[0]->rows.size();
}

std::uint64_t hash_of(std::string_view text, const HashSeed& seed) {
    return keyed_hash(text.data(), text.size(), seed);
}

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
    ChunkRunner alone(1, 1);
    const PreparedChain chain(plan, alone);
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
        Store store;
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
    Store store;
    const Table& l =
        set_table(store, 1, "l", {"a", "b", "c", "d", "e", "f", "g"}, random_rows(700, 7, 6));
    const Table& r = set_table(store, 2, "r", {"x", "y", "z"}, random_rows(900, 3, 1));
    const Rowset expected = nested_loop_join(rows_of(l), 6, rows_of(r), 1);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(joined(l, 6, r, 1, false), expected);
}

// A right table big enough that the probes into it are made in batches of
// the first table's rows, with two rows per key and left keys that miss;
// walked whole and in ranges that begin and end inside a batch.
TEST(JoinRows, LargeIndexMatchesNestedLoops) {
    std::mt19937 random(99);
    Rowset left(300);
    for (Values& row : left)
        row = {std::to_string(random() % 60000), "l"};
    Rowset right(100000);
    for (std::size_t r = 0; r < right.size(); ++r)
        right[r] = {std::to_string(r), std::to_string(r % 50000)};
    Store store;
    const Table& l = set_table(store, 1, "l", {"k", "v"}, left);
    const Table& r = set_table(store, 2, "r", {"n", "k"}, right);
    const Rowset expected = nested_loop_join(left, 0, right, 1);
    EXPECT_FALSE(expected.empty());
    const JoinPlan plan = one_join(l, 0, r, 1, false);
    ChunkRunner alone(1, 1);
    const PreparedChain chain(plan, alone);
    EXPECT_EQ(result_rows(chain), expected);
    Rowset in_ranges;
    for (std::size_t begin = 0; begin < first_rows(chain);) {
        const std::size_t end = std::min(first_rows(chain), begin + 1 + random() % 40);
        for (Values& row : result_rows(chain, begin, end))
            in_ranges.push_back(std::move(row));
        begin = end;
    }
    EXPECT_EQ(in_ranges, expected);
}

TEST(JoinRows, ProductGoesLeftRowByLeftRow) {
    Store store;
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
    for (int round = 0; round < 300; ++round) {
        Store store;
        // Three or four tables of up to seven rows of a few values, in
        // blocks of one to a few rows, some of them empty.
        const int count = random_chain(store, random,
                                       {.fewest_tables = 3,
                                        .most_first_rows = 7,
                                        .most_other_rows = 7,
                                        .values = 3,
                                        .char_one_in = 4,
                                        .block_end_one_in = 2});

        JoinPlan plan;
        ASSERT_EQ(plan_joins(store, plan), std::nullopt);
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
        ChunkRunner alone(1, 1);
        const PreparedChain chain(plan, alone);
        EXPECT_EQ(result_rows(chain), expected) << round;
        // On one thread, and on three, which take the first table's blocks.
        for (const int threads : {1, 3}) {
            ChunkRunner runner(threads, threads + 1);
            const RowCount counted = count_result_rows(chain, runner);
            EXPECT_EQ(counted.rows, expected.size()) << round << " on " << threads;
            EXPECT_FALSE(counted.at_least);
        }

        // Walks of consecutive ranges, each on its own, give the same rows.
        Rowset in_ranges;
        for (std::size_t begin = 0; begin < first_rows(chain);) {
            const std::size_t end = std::min(first_rows(chain), begin + 1 + random() % 3);
            for (Values& row : result_rows(chain, begin, end))
                in_ranges.push_back(std::move(row));
            begin = end;
        }
        EXPECT_EQ(in_ranges, expected) << round;
    }
}

// Table `index` of `store` with `rows` in blocks of `block_rows` rows, as
// the reader leaves a table it read in chunks.
Table& table_in_blocks(Store& store, int index, const std::vector<std::string>& columns,
                       const Rowset& rows, std::size_t block_rows) {
    Table& table = set_table(store, index, "t", columns, {});
    for (std::size_t r = 0; r < rows.size();) {
        RowBlock block;
        for (const std::size_t end = r + block_rows; r < rows.size() && r < end; ++r)
            append_row(block, rows[r]);
        table.rows.append_block(std::move(block));
    }
    return table;
}

// Where every row of `table` starts, grouped by its value in column `key`,
// each group in row order.
std::map<std::string, std::vector<const char*>> rows_by_key(const Table& table, int key) {
    std::map<std::string, std::vector<const char*>> groups;
    RowCursor cursor(table.rows, table.column_count, 0);
    for (std::size_t r = 0; r < table.rows.size(); ++r, cursor.next())
        groups[value_at(cursor.row(), key)].push_back(cursor.row());
    return groups;
}

// `value` as a probe finds it: with the spare zero bytes that follow a value
// of a row block.
std::string as_probe(const std::string& value) {
    return value + std::string(RowBlock::SPARE_BYTES, '\0');
}

std::vector<const char*> partners_of(const KeyIndex& index, const std::string& value) {
    const std::string probe = as_probe(value);
    const KeyIndex::Partners partners = index.partners(probe.c_str());
    return std::vector<const char*>(partners.rows, partners.rows + partners.count);
}

// Keys that are unique, keys on a few rows, one key on many rows, and the
// empty key, in a table of several blocks large enough for several
// partitions and several runs of blocks: every key finds exactly its rows,
// in row order, whatever the threads and the seed; keys near those stored
// find nothing.
TEST(KeyIndex, FindsEveryKeysRowsInRowOrderOnAnyThreadsAndSeed) {
    std::mt19937 random(5);
    Rowset rows(70000);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const unsigned kind = random() % 10;
        std::string key = kind == 0   ? std::string("hot")
                          : kind == 1 ? std::string()
                          : kind < 5  ? std::string("few").append(std::to_string(random() % 5000))
                                      : std::string("unique").append(std::to_string(r));
        rows[r] = {std::to_string(r), key};
    }
    Store store;
    const Table& table = table_in_blocks(store, 1, {"n", "k"}, rows, 3000);
    const auto groups = rows_by_key(table, 1);
    ASSERT_GT(groups.at("hot").size(), 1000u);
    ASSERT_GT(groups.at("").size(), 1000u);
    for (const int threads : {1, 4}) {
        ChunkRunner runner(threads, threads + 1);
        for (std::uint64_t word : {1u, 2u}) {
            KeyIndex index;
            index.build(table, 1, hash_seed(word), runner);
            for (const auto& [key, expected] : groups)
                ASSERT_EQ(partners_of(index, key), expected) << key << " " << threads;
            for (const char* missing : {"hot ", "Hot", "few", "unique", "unique70000", " "})
                EXPECT_EQ(partners_of(index, missing), std::vector<const char*>{}) << missing;
        }
    }
}

TEST(KeyIndex, EmptyAndOneRowTables) {
    Store store;
    ChunkRunner runner(2, 3);
    const Table& empty = set_table(store, 1, "e", {"k"}, {});
    KeyIndex none;
    none.build(empty, 0, fresh_hash_seed(), runner);
    EXPECT_EQ(partners_of(none, ""), std::vector<const char*>{});
    EXPECT_EQ(partners_of(none, "a"), std::vector<const char*>{});

    for (const char* key : {"", "a", "a longer key of more than sixteen bytes"}) {
        const Table& one = set_table(store, 2, "o", {"x", "k"}, {{"1", key}});
        KeyIndex index;
        index.build(one, 1, fresh_hash_seed(), runner);
        EXPECT_EQ(partners_of(index, key), std::vector<const char*>{one.rows.blocks()[0].first()});
        EXPECT_EQ(partners_of(index, "b"), std::vector<const char*>{});
    }
}

// Texts of every length up to the longest value, and texts that differ in
// one byte only, at every place: each a key of its own.
TEST(KeyIndex, KeysOfEveryLengthAndOneByteApartStayApart) {
    Rowset rows;
    for (int length = 0; length < VALUE_SIZE; ++length) {
        const std::string base(static_cast<std::size_t>(length), 'x');
        rows.push_back({base});
        for (int at = 0; at < length; ++at) {
            std::string near = base;
            near[static_cast<std::size_t>(at)] = 'y';
            rows.push_back({near});
        }
    }
    Store store;
    const Table& table = table_in_blocks(store, 1, {"k"}, rows, 1000);
    ChunkRunner runner(1, 1);
    KeyIndex index;
    index.build(table, 0, fresh_hash_seed(), runner);
    const auto groups = rows_by_key(table, 0);
    ASSERT_EQ(groups.size(), rows.size());
    for (const auto& [key, expected] : groups)
        ASSERT_EQ(partners_of(index, key), expected) << key;
}

// Keys chosen so that, under one seed, their hashes all start a probe at the
// same place of the table: built under that seed, each key steps over all
// the keys before it. Under any other seed they spread like any keys, so
// that an input written in advance cannot slow down a run, whose seed is
// drawn afresh.
TEST(KeyIndex, KeysThatCollideUnderOneSeedDoNotUnderAnother) {
    const HashSeed chosen = hash_seed(11);
    const std::size_t count = 2000;
    // The top twelve bits of a hash's low half place it in the table of
    // 2 * count slots rounded up to 4096 and in the final table of about
    // 1.5 * count slots.
    const std::uint64_t wanted = hash_of("k0", chosen) & 0xFFF00000u;
    Rowset rows;
    for (std::uint64_t n = 0; rows.size() < count; ++n) {
        const std::string key = std::string("k").append(std::to_string(n));
        if ((hash_of(key, chosen) & 0xFFF00000u) == wanted) rows.push_back({key});
    }
    Store store;
    const Table& table = set_table(store, 1, "t", {"k"}, rows);
    ChunkRunner runner(1, 1);
    KeyIndex flooded;
    flooded.build(table, 0, chosen, runner);
    EXPECT_GT(flooded.build_steps(), count * count / 4);
    for (const HashSeed& seed : {hash_seed(12), fresh_hash_seed()}) {
        KeyIndex index;
        index.build(table, 0, seed, runner);
        EXPECT_LT(index.build_steps(), 6 * count);
        for (const Values& row : rows)
            ASSERT_EQ(index.partners(as_probe(row[0]).c_str()).count, 1u) << row[0];
    }
}

TEST(KeyHash, DependsOnTheSeedAndTellsNearTextsApart) {
    const HashSeed one = hash_seed(1);
    EXPECT_EQ(hash_of("abc", one), hash_of(std::string("abc"), one));
    EXPECT_NE(hash_of("abc", one), hash_of("abc", hash_seed(2)));
    HashSeed changed = one;
    changed.words[3] ^= 1;
    EXPECT_NE(hash_of("abc", one), hash_of("abc", changed));
    EXPECT_NE(fresh_hash_seed().words[0], fresh_hash_seed().words[0]);
    // Every text of up to 40 bytes of 'a' and 'b' with at most two 'b's: texts
    // of one length share most of their words.
    std::set<std::uint64_t> seen;
    std::size_t texts = 0;
    for (std::size_t length = 0; length <= 40; ++length)
        for (std::size_t b1 = 0; b1 <= length; ++b1)
            for (std::size_t b2 = b1; b2 <= length; ++b2) {
                std::string text(length, 'a');
                if (b1 < length) text[b1] = 'b';
                if (b2 < length) text[b2] = 'b';
                if (b2 == b1 && b1 < length) continue;  // the same as b2 == length
                seen.insert(hash_of(text, one));
                ++texts;
            }
    EXPECT_EQ(seen.size(), texts);
}

// Chains over a right table large enough to be built in several partitions
// and runs of blocks, with one and with several threads: the same rows in
// the same order. The right table is joined twice on the same column, so
// that both joins probe one index.
TEST(JoinRows, ChainsBuiltOnSeveralThreadsGiveTheSameRows) {
    std::mt19937 random(31);
    Rowset left(400);
    for (Values& row : left)
        row = {std::to_string(random() % 30000), "l"};
    Rowset right(45000);
    for (std::size_t r = 0; r < right.size(); ++r)
        right[r] = {std::to_string(random() % 25000), std::to_string(r)};
    Store store;
    set_table(store, 0, "j", {"l", "t", "t"}, {});
    const Table& l = set_table(store, 1, "l", {"k", "v"}, left);
    table_in_blocks(store, 2, {"k", "n"}, right, 2500);
    JoinPlan plan;
    ASSERT_EQ(plan_joins(store, plan), std::nullopt);
    ASSERT_EQ(plan.count, 3);
    const Rowset expected =
        nested_loop_join(nested_loop_join(rows_of(l), 0, right, 0), 0, right, 0);
    EXPECT_GT(expected.size(), left.size());
    for (const int threads : {1, 3, 8}) {
        ChunkRunner runner(threads, threads + 1);
        const PreparedChain chain(plan, runner);
        EXPECT_EQ(result_rows(chain), expected) << threads;
    }
}

// A product of the most tables passes 64 bits; an empty operand makes any
// count zero, whatever came before it.
TEST(CountResultRows, ACountPast64BitsSaysAtLeastAndAnEmptyOperandGivesNone) {
    for (const bool last_empty : {false, true}) {
        Store store;
        std::vector<std::string> entries;
        for (int t = 1; t <= MAX_DATA_TABLES; ++t)
            entries.push_back(std::string(1, 't').append(std::to_string(t)));
        set_table(store, 0, "j", entries, {});
        const std::vector<Values> rows(20, Values{"1"});
        for (int t = 1; t <= MAX_DATA_TABLES; ++t) {
            const bool empty = last_empty && t == MAX_DATA_TABLES;
            set_table(store, t, entries[static_cast<std::size_t>(t - 1)].c_str(),
                      {std::string(1, 'c').append(std::to_string(t))},
                      empty ? std::vector<Values>{} : rows);
        }
        JoinPlan plan;
        ASSERT_EQ(plan_joins(store, plan), std::nullopt);
        ChunkRunner alone(1, 1);
        const PreparedChain chain(plan, alone);
        const RowCount count = count_result_rows(chain, alone);
        EXPECT_EQ(count.rows, last_empty ? 0u : UINT64_MAX);
        EXPECT_EQ(count.at_least, !last_empty);
    }
}

TEST(PlanJoins, AChainNeedsTwoEntriesAndAnyNumberMore) {
    for (const int entries : {1, 2, 3, 4}) {
        Store store;
        set_table(store, 0, "j", std::vector<std::string>(static_cast<std::size_t>(entries), "t"),
                  {});
        set_table(store, 1, "t", {"k"}, {{"1"}});
        JoinPlan plan;
        ASSERT_EQ(plan_joins(store, plan), std::nullopt);
        EXPECT_EQ(plan.joins_anything(), entries >= 2);
        if (plan.joins_anything()) {
            ChunkRunner alone(1, 1);
            const PreparedChain chain(plan, alone);
            EXPECT_EQ(result_rows(chain), Rowset{{"1"}}) << entries;
        }
    }
}

TEST(PlanJoins, AMissingTableAndAnOverWideResultAreRefusedWithTheirLines) {
    Store store;
    set_table(store, 0, "j", {"t", "T "}, {});
    set_table(store, 1, "t", {"k"}, {{"1"}});
    JoinPlan plan;
    const std::optional<Problem> missing = plan_joins(store, plan);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind, Problem::Kind::table_not_found);
    EXPECT_EQ(missing->text, "T ");
    EXPECT_EQ(missing->hint.kind, TableHint::Kind::similar_table);
    EXPECT_EQ(missing->hint.table, "t");

    std::vector<std::string> wide(MAX_COLUMNS / 2 + 1);
    for (std::size_t c = 0; c < wide.size(); ++c)
        wide[c] = std::string(1, 'c').append(std::to_string(c));
    set_table(store, 0, "j", {"t", "t"}, {});
    set_table(store, 1, "t", wide, {});
    const std::optional<Problem> too_wide = plan_joins(store, plan);
    ASSERT_TRUE(too_wide);
    EXPECT_EQ(too_wide->kind, Problem::Kind::result_too_wide);
}

TEST(ChooseJoinColumns, RightColumnOuterLeftColumnInner) {
    Store store;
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
