// What a check of the input notes of a row line: the kind of likely mistake,
// the first line of each kind and how many.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/input_reader.h"
#include "input/read_notes.h"
#include "support/test_support.h"

namespace {

enum class Kind {
    none,
    short_row,
    blank_row,
    header_like_row,
    spreadsheet_row,
    csv_row,
    after_quote_row,
    long_row
};

// A table of the columns of `types`, each named c.
Schema table_of(const std::vector<std::string>& types) {
    Schema table{};
    std::strcpy(table.name, "t");
    table.column_count = static_cast<int>(types.size());
    for (std::size_t c = 0; c < types.size(); ++c) {
        std::strcpy(table.column_names[c], "c");
        std::strcpy(table.column_types[c], types[c].c_str());
    }
    return table;
}

// Notes row line `line` as the reader does, the line in padded memory as in
// the input, in a table of `types`, or of `columns` int columns.
void note(TableNotes& notes, long line_number, std::string_view line,
          const std::vector<std::string>& types) {
    note_row(notes, line_number, PaddedText(line).text(), table_of(types));
}
void note(TableNotes& notes, long line_number, std::string_view line, int columns) {
    note(notes, line_number, line,
         std::vector<std::string>(static_cast<std::size_t>(columns), "int"));
}

// The kind that `notes`, after one row line, noted it as; none when the
// line was noted under no kind, or under more than one.
Kind noted_kind(const TableNotes& notes) {
    Kind kind = Kind::none;
    int kinds = 0;
    const auto look = [&](const NotedRows& rows, Kind as) {
        if (rows.count > 0) {
            kind = as;
            ++kinds;
        }
    };
    look(notes.short_rows, Kind::short_row);
    look(notes.blank_rows, Kind::blank_row);
    look(notes.header_like_rows, Kind::header_like_row);
    look(notes.spreadsheet_rows, Kind::spreadsheet_row);
    look(notes.csv_rows, Kind::csv_row);
    look(notes.after_quote_rows, Kind::after_quote_row);
    look(notes.long_rows, Kind::long_row);
    return kinds == 1 ? kind : Kind::none;
}

TEST(NoteRow, EachLineIsNotedOnceForItsLikeliestMistake) {
    const struct {
        std::string_view line;
        int columns;
        Kind kind;
    } cases[] = {
        {"1,'Smith',10", 3, Kind::none},
        {"1,2,3", 3, Kind::none},
        {"1,2,3,4", 3, Kind::long_row},
        // A "," ends a value between apostrophes too.
        {"1,'a,b',3", 3, Kind::long_row},
        {"1,'Smith'", 3, Kind::short_row},
        {"'x'", 3, Kind::short_row},
        {",", 2, Kind::short_row},
        {"1,", 2, Kind::short_row},
        // Blanks alone: spaces give no value, a tab gives one; neither is an
        // empty line.
        {"   ", 2, Kind::blank_row},
        {"\t", 2, Kind::blank_row},
        {" \t ", 1, Kind::blank_row},
        {"\t", 0, Kind::blank_row},
        // A name and "(" after blanks, with no "," or apostrophe before it.
        {"dept(dept int, title char(10))", 2, Kind::header_like_row},
        {"dept(dept int, title char(10))", 1, Kind::header_like_row},
        {"  dept (dept int)", 3, Kind::header_like_row},
        {"\tdetp(", 2, Kind::header_like_row},
        {"(a int)", 2, Kind::short_row},
        {"1,f(x)", 2, Kind::none},
        {"'a(b'", 2, Kind::short_row},
        {"a,b(c", 3, Kind::short_row},
        // One value holding ";" or a double quote, in a wider table.
        {"1;'Smith';10", 3, Kind::spreadsheet_row},
        {"\"Anna\"", 2, Kind::spreadsheet_row},
        {"'a;b'", 2, Kind::spreadsheet_row},
        {"  1;2", 2, Kind::spreadsheet_row},
        {"1;2", 1, Kind::none},
        // A value that begins with a double quote, blanks before it or not:
        // a CSV field, whatever the count of values.
        {"\"Anna\",\"Kiss\"", 2, Kind::csv_row},
        {"\"Anna\",\"Kiss\"", 3, Kind::csv_row},
        {"\"Anna\"", 1, Kind::csv_row},
        {"1, \"Kiss, Anna\",x", 3, Kind::csv_row},
        {"1,'\"q\"'", 2, Kind::none},
        {"1,a\"b", 2, Kind::none},
        // After a closing apostrophe the reader passes over one character:
        // lost unless it is a ",".
        {"'Li'x,2", 2, Kind::after_quote_row},
        {"1,'O''Brien'", 2, Kind::after_quote_row},
        {"4,'Smith' ,w", 3, Kind::after_quote_row},
        {"4,'Smith'", 2, Kind::none},
        {"4,'Smith',", 2, Kind::none},
        {"4,'Smith'',", 2, Kind::after_quote_row},
    };
    for (const auto& c : cases) {
        TableNotes notes;
        note(notes, 7, c.line, c.columns);
        EXPECT_EQ(noted_kind(notes), c.kind) << c.line << " in " << c.columns << " columns";
    }
}

// What an output written over the input would not read back: each row is
// written as the row of its table's columns it was read as, a column whose
// type begins with "c" between apostrophes, any other bare.
TEST(NoteRow, NotesTheRowsThatWouldNotReadBackAndWhy) {
    using T = std::vector<std::string>;
    const T customers{"int", "char(30)", "char(20)"};
    const struct {
        std::string_view line;
        T types;
        std::optional<RowLoss> loss;
    } cases[] = {
        {"1,'Kovacs Adam','Budapest'", customers, std::nullopt},
        {"1,'Kovacs, Adam','Budapest'", customers, RowLoss::extra_values},
        {"1,2", {"customer"}, RowLoss::names_as_types},
        {"2,'D'Arcy',Buda", customers, RowLoss::after_quote},
        {"3,O'Brien,Pest", customers, RowLoss::quoted_apostrophe},
        // Written bare, an apostrophe after the first character is kept.
        {"3,O'Brien", {"int", "int"}, std::nullopt},
        // The first value, written bare, loses its spaces; a quoted one keeps them.
        {"' 1',x", {"int", "char(1)"}, RowLoss::changed_value},
        {"' 1',x", {"char(2)", "char(1)"}, std::nullopt},
        {" 1,x", {"int", "char(1)"}, std::nullopt},
        // A row written as an empty line ends the block.
        {"''", {"int"}, RowLoss::changed_value},
        {"   ", {"int"}, RowLoss::changed_value},
        {"   ", {"char(1)"}, std::nullopt},
        {"   ", {"int", "int"}, std::nullopt},
        {"x", {}, RowLoss::extra_values},
        // Fewer values than columns: the rest are empty, and read back so.
        {"1", customers, std::nullopt},
        // The likeliest mistake's warning and the loss are noted apart.
        {"1,\"Kovacs, Adam\",Pest", customers, RowLoss::extra_values},
    };
    for (const auto& c : cases) {
        TableNotes notes;
        note(notes, 7, c.line, c.types);
        EXPECT_EQ(notes.lost_rows.count, c.loss ? 1 : 0) << c.line;
        if (c.loss) {
            EXPECT_EQ(notes.lost_rows.first_line, 7) << c.line;
            EXPECT_EQ(notes.first_loss, *c.loss) << c.line;
        }
    }
    TableNotes apostrophe;
    note(apostrophe, 3, "3,O'Brien,Pest", customers);
    EXPECT_EQ(apostrophe.quoted_apostrophe_rows.first_line, 3);
}

TEST(NoteHeader, NotesAHeaderWrittenAsAnother) {
    TableNotes notes;
    note_header(notes, 4, table_of({"int", "char(5)"}), true);
    EXPECT_EQ(notes.lost_rows.count, 0);
    Schema unclosed = table_of({"char(5"});
    note_header(notes, 9, unclosed, true);
    EXPECT_EQ(notes.lost_rows.first_line, 9);
    EXPECT_EQ(notes.first_loss, RowLoss::header_changes);
}

TEST(NoteRow, KeepsTheFirstLineAndCountsEachKind) {
    TableNotes notes;
    note(notes, 4, "1", 2);
    note(notes, 5, "1,2", 2);
    note(notes, 6, " ", 2);
    note(notes, 9, "3", 2);
    EXPECT_EQ(notes.short_rows.first_line, 4);
    EXPECT_EQ(notes.short_rows.count, 2);
    EXPECT_EQ(notes.blank_rows.first_line, 6);
    EXPECT_EQ(notes.blank_rows.count, 1);
    EXPECT_EQ(notes.header_like_rows.count, 0);

    // A later part of the same table: its first line counts only where the
    // earlier part had none of that kind.
    TableNotes later;
    note(later, 20, "4", 2);
    note(later, 21, "t(a int)", 2);
    notes.add_later(later);
    EXPECT_EQ(notes.short_rows.first_line, 4);
    EXPECT_EQ(notes.short_rows.count, 3);
    EXPECT_EQ(notes.header_like_rows.first_line, 21);
    EXPECT_EQ(notes.header_like_rows.count, 1);
}

// Read whole and in chunks of a few bytes on several threads: each chunk's
// notes land in their table with their own line numbers.
TEST(ReadTables, GivesEveryTableItsNotesWhenAsked) {
    for (const auto& [threads, chunk_bytes] :
         {std::pair<int, std::size_t>{1, ROW_CHUNK_BYTES}, std::pair<int, std::size_t>{3, 8}}) {
        InputText text(
            "join(emp, dept)\n\nemp(id int, name char(20), dept int)\n1,'Smith',10\n2\n \n"
            "dept(dept int, title char(10))\n10,'Sales'\n\n\nx(a int, b int)\n1;2\n");
        ReadNotes notes;
        ASSERT_TRUE(text.read(threads, &notes, chunk_bytes));
        ASSERT_EQ(notes.size(), 3u);
        EXPECT_EQ(notes[0].header_line, 1);
        EXPECT_EQ(notes[1].header_line, 3);
        EXPECT_EQ(notes[1].short_rows.first_line, 5) << threads;
        EXPECT_EQ(notes[1].blank_rows.first_line, 6) << threads;
        EXPECT_EQ(notes[1].header_like_rows.first_line, 7) << threads;
        EXPECT_EQ(notes[1].short_rows.count, 2) << "line 8 too: 10,'Sales' in three columns";
        EXPECT_EQ(notes[2].header_line, 11);
        EXPECT_EQ(notes[2].spreadsheet_rows.first_line, 12) << threads;
    }
}

}  // namespace
