// The reader in-process: what each call stores in the store and returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "end_to_end/cases.h"
#include "input/input_reader.h"
#include "store/store.h"
#include "support/test_support.h"

namespace {

std::vector<std::string> column_names(const Table& table) {
    std::vector<std::string> names;
    for (int c = 0; c < table.column_count; ++c)
        names.push_back(table.column_names[c]);
    return names;
}

TEST(ReadTables, JoinListForms) {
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
        EXPECT_TRUE(text.read()) << c.header;
        ASSERT_EQ(text.store.count(), 1);
        EXPECT_STREQ(text.store.join_list().name, "join");
        EXPECT_EQ(column_names(text.store.join_list()), c.entries) << c.header;
        EXPECT_STREQ(text.store.join_list().column_types[0], "") << "the join list has no types";
    }
}

TEST(ReadTables, WorkedExampleFillsTheStoreInFileOrder) {
    InputText text(
        "join(emp, dept)\n\nemp(id int, name char(20), dept int)\n1,'Smith',10\n"
        "2,'Jones',20\n\ndept(dept int, dname char(10))\n10,'Sales'\n"
        "20,'Research'\n\n");
    ASSERT_TRUE(text.read());
    const Store& store = text.store;
    ASSERT_EQ(store.count(), 3);
    EXPECT_EQ(column_names(store.table(1)), (std::vector<std::string>{"id", "name", "dept"}));
    EXPECT_STREQ(store.table(1).column_types[1], "char(20)");
    ASSERT_EQ(store.table(2).rows.size(), 2u);
    EXPECT_EQ(row_values(store.table(2), 1), (Values{"20", "Research"}));
}

// Only a table that the chain looks up keeps its values: one named after
// the list's first entry, the first of its name. Any other keeps its rows as
// the lines of the input, read as the same values.
TEST(ReadTables, OnlyTablesTheChainLooksUpKeepTheirValues) {
    const std::string tables = "a(x int)\n1\n\nb(x int)\n2\n\nc(x int)\n3\n\nb(x int)\n4\n";
    const struct {
        const char* list;
        std::vector<bool> as_values;  // of the join list, a, b, c, the second b
    } cases[] = {
        {"j(a, b)", {false, false, true, false, false}},
        {"j(c, b, a)", {false, true, true, false, false}},
        {"j(a, a)", {false, true, false, false, false}},
        {"j(b)", {false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        InputText text(std::string(c.list) + "\n1,2\n\n" + tables);
        ASSERT_TRUE(text.read()) << c.list;
        ASSERT_EQ(text.store.count(), 5);
        for (int t = 0; t < 5; ++t) {
            const Table& table = text.store.table(t);
            EXPECT_EQ(!table.rows.holds_lines(), c.as_values[static_cast<std::size_t>(t)])
                << c.list << ", table " << t;
            EXPECT_EQ(row_values(table, 0).front(), t == 0 ? "1" : std::to_string(t)) << c.list;
        }
    }
}

TEST(ReadTables, NoHeaderLeftAddsNoTable) {
    InputText text("\n\n\n");
    EXPECT_TRUE(text.read());
    EXPECT_EQ(text.store.count(), 0);
}

TEST(ReadTables, BadInputIsRefusedWithItsLineAndPrintsNothing) {
    InputText text("join(a\n");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(text.read());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(text.problem);
    EXPECT_EQ(text.problem->kind, Problem::Kind::column_list_not_closed);
    EXPECT_EQ(text.problem->line, 1);
    EXPECT_EQ(text.problem->columns.entries, std::vector<std::string>{"a"});
    EXPECT_FALSE(text.problem->columns.with_types) << "the join list's entries have no types";
}

TEST(ReadTables, RowsHoldExactlyTheColumnCountOfValues) {
    // Fewer values than columns: empty texts; more: read, checked, not kept.
    InputText text("j(t)\n\nt(a int, b char, c int)\n1\n'x',,'y'\n1,2,3,4,5\n\n");
    ASSERT_TRUE(text.read());
    const Table& table = text.store.table(1);
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_EQ(row_values(table, 0), (Values{"1", "", ""}));
    EXPECT_EQ(row_values(table, 1), (Values{"x", "", "y"}));
    EXPECT_EQ(row_values(table, 2), (Values{"1", "2", "3"}));
}

// Chunk sizes that put a border on each of the first bytes of a chunk's
// stretch, then some larger ones, up to past `input_size`.
std::vector<std::size_t> chunk_sizes(std::size_t input_size) {
    std::vector<std::size_t> sizes;
    for (std::size_t bytes = 1; bytes <= 12; ++bytes)
        sizes.push_back(bytes);
    for (const std::size_t bytes : {16, 31, 64, 100, 257, 1000, 5101})
        if (bytes < input_size + 2) sizes.push_back(bytes);
    return sizes;
}

// The thread counts the parallel reading is checked with; 1 reads chunk after
// chunk on the calling thread.
constexpr int THREAD_COUNTS[] = {1, 2, 3, 8};

// Reads `bytes` in chunks of every size above and on each thread count, and
// expects the same tables, notes and refusal as reading them in one chunk.
void expect_every_chunking_alike(const std::string& bytes, const std::string& name) {
    ScratchDir dir;
    const std::string path = dir.file("input.txt");
    write_file(path, bytes);
    const std::string whole = reading_of(path);
    for (const std::size_t chunk_bytes : chunk_sizes(bytes.size()))
        for (const int threads : THREAD_COUNTS)
            ASSERT_EQ(reading_of(path, threads, chunk_bytes), whole)
                << name << ": chunks of " << chunk_bytes << " bytes on " << threads << " threads";
}

// Every input of the end-to-end cases: their limits, refusals, line ends and
// Ctrl-Z, each at every place relative to a chunk's border.
TEST(ReadTables, TheCasesReadAlikeInChunksOfAnySizeOnAnyThreads) {
    for (const Case& c : end_to_end_cases())
        expect_every_chunking_alike(c.input, c.name);
}

// A header with no empty line before it is read as a row of the table before
// it: the first row line that begins as each entry's header is kept, with
// its table, and the first row of the join list that looks like any header,
// wherever the chunks fall.
TEST(ReadTables, NotesTheFirstRowThatBeginsAsEachEntrysHeader) {
    std::string input = "j(emp, dept, x)\n1,(2\n  x (a int)\n\nemp(id int)\n";
    for (int r = 0; r < 300; ++r)
        input += std::to_string(r) + "\n";
    input += " \tdept (a int)\n1\ndept(a int)\n\nx(a int)\n1\nemp(b int)\nempty(a int)\n";
    ScratchDir dir;
    const std::string path = dir.file("input.txt");
    write_file(path, input);
    const std::string whole = reading_of(path);
    EXPECT_NE(whole.find("header of entry 0 at 312 in table 2\n"
                         "header of entry 1 at 306 in table 1\n"
                         "header of entry 2 at 3 in table 0\n"
                         "header in the join list at 3\n"),
              std::string::npos)
        << whole.substr(whole.find("notes"));
    expect_every_chunking_alike(input, "headers read as rows");
}

// Rows of one table, line `first` on, numbered so that each line shows where
// it came from; some with CR LF, some quoted, some short or with values past
// the columns.
std::string numbered_rows(int first, int count) {
    std::string rows;
    for (int line = first; line < first + count; ++line) {
        const std::string number = std::to_string(line);
        const std::string filler(static_cast<std::size_t>(line % 37), 'w');
        const std::string forms[] = {
            number + ",'v " + number + "',x\r\n",
            number + "\n",
            "  " + number + ", " + filler + ",y,extra\n",
            "'" + number + "','a,b',\r\n",
            number + ",,\n",
        };
        rows += forms[line % 5];
    }
    return rows;
}

// A fault at row line `line` of a generated table: its text, and what the
// reader finds wrong with it.
struct Fault {
    std::string text;
    Problem::Kind kind;
};

std::vector<Fault> faults() {
    return {
        {"1," + std::string(VALUE_SIZE, 'v'), Problem::Kind::value_too_long},
        {std::string(MAX_COLUMNS, ',') + "x", Problem::Kind::too_many_values},
        {std::string("1,\0,2", 5), Problem::Kind::zero_byte},
        {std::string(LINE_SIZE, 'l'), Problem::Kind::line_too_long},
    };
}

// A table of 2000 rows on lines 4 to 2003, with a fault at each of two lines
// in turn: the first in file order is refused, with its line, on any threads
// and chunks, whichever chunk finishes first; whether the table keeps its
// rows as lines or, looked up by the chain, as values.
TEST(ReadTables, TheFirstFaultInFileOrderIsRefused) {
    const int first_row = 4;
    const int rows = 2000;
    const std::vector<Fault> all = faults();
    for (const std::string list : {"j(t)", "j(s, t)"})
        for (const int early : {4, 700, 1999})
            for (const int late : {701, 2003}) {
                if (late <= early) continue;
                for (const Fault& early_fault : all) {
                    const Fault& late_fault = all[static_cast<std::size_t>(late) % all.size()];
                    const std::string input =
                        list + "\n\nt(a int, b char(20), c char)\n" +
                        numbered_rows(first_row, early - first_row) + early_fault.text + "\n" +
                        numbered_rows(early + 1, late - early - 1) + late_fault.text + "\n" +
                        numbered_rows(late + 1, first_row + rows - late - 1);
                    for (const std::size_t chunk_bytes : {64, 1000, 4096})
                        for (const int threads : THREAD_COUNTS) {
                            InputText text(input);
                            ASSERT_FALSE(text.read(threads, nullptr, chunk_bytes));
                            EXPECT_EQ(text.problem->kind, early_fault.kind)
                                << list << ": fault at " << early << ", chunks of " << chunk_bytes
                                << " on " << threads << " threads";
                            ASSERT_EQ(text.problem->line, early)
                                << list << ", chunks of " << chunk_bytes << " on " << threads
                                << " threads";
                        }
                }
            }
}

// A table of many chunks between small ones: its rows in order, in blocks
// of their own, whatever the threads; a Ctrl-Z ends the input in its middle.
TEST(ReadTables, ATableOfManyChunksKeepsItsRowsInOrder) {
    const std::string rows = numbered_rows(4, 20000);
    const std::string small = "\n\n\r\nu(a int)\n1\n2\n\n";
    for (const bool ctrl_z : {false, true}) {
        std::string input = "j(t, u)\n\nt(a int, b char(20), c char)\n";
        input.append(rows).append(small);
        if (ctrl_z) input.insert(input.find("\n15000,") + 3, 1, '\x1A');
        ScratchDir dir;
        const std::string path = dir.file("input.txt");
        write_file(path, input);
        const std::string whole = reading_of(path);
        EXPECT_EQ(whole.find("refused"), std::string::npos) << whole.substr(whole.size() - 100);
        // The input ends in the row of 15000, cut to "15", before table u.
        const std::string last_rows = ctrl_z ? "<14999><><>\n<15><><>\nnotes" : "<2>\nnotes";
        EXPECT_NE(whole.find(last_rows), std::string::npos);
        for (const int threads : THREAD_COUNTS) {
            const std::string blocks = reading_of(path, threads, 512, true);
            EXPECT_GT(std::count(blocks.begin(), blocks.end(), '['), 20) << threads;
            std::string without_blocks = blocks;
            for (std::size_t at; (at = without_blocks.find("[block]\n")) != std::string::npos;)
                without_blocks.erase(at, 8);
            EXPECT_EQ(without_blocks, whole) << threads;
        }
    }
}

// The chunks that threads read run on past a table's end into the next
// table, as rows of the first, and are never taken: a header line that no
// row may be (one value of far more than 99 characters) and the large
// table under it read as they do in one chunk, wherever the chunks fall.
TEST(ReadTables, ChunksReadPastATablesEndLeaveTheNextTableToItsOwnRead) {
    std::string header_of_u = "u(";
    for (int c = 0; c < 20; ++c)
        header_of_u += (c > 0 ? " column" : "column") + std::to_string(c) + " int";
    header_of_u += ")\n";
    const std::string input = "j(t, u)\n\nt(a int, b char(20), c char)\n" + numbered_rows(4, 3000) +
                              "\n" + header_of_u + numbered_rows(3006, 6000);
    ScratchDir dir;
    const std::string path = dir.file("input.txt");
    write_file(path, input);
    const std::string whole = reading_of(path);
    ASSERT_EQ(whole.find("refused"), std::string::npos) << whole.substr(whole.size() - 200);
    for (const std::size_t chunk_bytes : {256, 4096})
        for (const int threads : THREAD_COUNTS)
            EXPECT_EQ(reading_of(path, threads, chunk_bytes), whole)
                << "chunks of " << chunk_bytes << " on " << threads << " threads";
}

TEST(Rows, KeepTheirValuesAsTheBlocksGrow) {
    Store store;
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
}

// Blocks appended whole, empty ones among them, read back in order by a
// cursor placed on any row and moved across the blocks' borders.
TEST(Rows, ACursorWalksTheRowsOfAppendedBlocksInOrder) {
    Rows rows;
    Values expected;
    int next = 0;
    for (const int block_rows : {3, 0, 1, 5, 0, 2}) {
        RowBlock block;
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
