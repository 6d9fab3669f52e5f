// CSV in and out: reading CSV text, turning CSV files into an input file
// that the reader reads back value for value, writing tables as CSV, and
// naming the files of a folder of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "csv/csv_export.h"
#include "csv/csv_import.h"
#include "csv/csv_reader.h"
#include "format/limits.h"
#include "format/shown_text.h"
#include "format/value_rules.h"
#include "input/input_reader.h"
#include "messages/messages.h"
#include "problem/problem.h"
#include "support/test_support.h"

namespace {

// A CSV problem's two texts in the order the cases give them: a field
// count's record count then the header's, a repeated table name then the
// earlier file, otherwise a name then a value.
std::string first_of(const Problem& problem) {
    return problem.kind == Problem::Kind::csv_field_count ? problem.value : problem.name;
}
std::string second_of(const Problem& problem) {
    return problem.kind == Problem::Kind::csv_field_count ||
                   problem.kind == Problem::Kind::csv_same_table_name
               ? problem.text
               : problem.value;
}
long line_of(const Problem& problem) {
    return problem.line.value_or(0);
}
// The one line of a CSV problem's words.
std::string csv_words(const Problem& problem) {
    return problem_lines(problem, "").front();
}

// A CSV problem of `kind` about `file`, its two texts where that kind keeps
// them.
Problem refusal_in(std::string file, Problem::Kind kind, long line = 0, int column = 0,
                   std::string first = {}, std::string second = {}) {
    Problem refusal = csv_problem(kind, line, column);
    if (kind == Problem::Kind::csv_field_count) {
        refusal.value = std::move(first);
        refusal.text = std::move(second);
    } else if (kind == Problem::Kind::csv_same_table_name) {
        refusal.name = std::move(first);
        refusal.text = std::move(second);
    } else {
        refusal.name = std::move(first);
        refusal.value = std::move(second);
    }
    refusal.file = std::move(file);
    return refusal;
}

using namespace std::string_literals;

using Records = std::vector<Values>;

// The records of `bytes` and the line each begins on, or the refusal.
struct Reading {
    Records records;
    std::vector<long> lines;
    bool refused = false;
    Problem refusal;
};

Reading read_csv(std::string_view bytes) {
    Reading reading;
    CsvLayout layout;
    if (!find_csv_layout(bytes, layout, reading.refusal)) {
        reading.refused = true;
        return reading;
    }
    CsvRecords records(bytes, layout);
    CsvRecord record;
    for (;;) {
        const CsvNext next = records.next(record, reading.refusal);
        if (next == CsvNext::ended) return reading;
        if (next == CsvNext::refused) {
            reading.refused = true;
            return reading;
        }
        reading.records.emplace_back(record.fields().begin(), record.fields().end());
        reading.lines.push_back(record.line());
    }
}

TEST(CsvLayout, SeparatorFromTheSepLineOrTheHeaderRow) {
    const struct {
        std::string bytes;
        char separator;
        std::size_t start;
        long line;
    } cases[] = {
        {"a,b\r\n1,2\r\n", ',', 0, 1},
        {"a;b;c\n1;2;3\n", ';', 0, 1},
        {"a\tb\n", '\t', 0, 1},
        {"abc\n", ',', 0, 1},
        {"", ',', 0, 1},
        // The most frequent wins; a tie goes to "," then ";".
        {"a,b;c;d\n", ';', 0, 1},
        {"a,b;c\n", ',', 0, 1},
        {"a;b\tc\n", ';', 0, 1},
        {"a\tb\tc;d\n", '\t', 0, 1},
        // Only the header row counts, and only outside double quotes: decimal
        // commas in the rows of a ";" file, or a quoted name, fool nothing.
        {"nev;varos;atlag\nKiss;Pecs;3,5\nNagy;Gyor;4,5,6,7\n", ';', 0, 1},
        {"\"ar, brutto\";\"a,b\";c\n", ';', 0, 1},
        {"\"a;b;c\",d\n", ',', 0, 1},
        {"\"x\ny;z;w\",q\n", ',', 0, 1},
        // A byte order mark is passed over.
        {"\xEF\xBB\xBF"
         "a;b\n",
         ';', 3, 1},
        // A sep= line names the separator, whatever the header holds.
        {"sep=;\r\na,b;c\r\n", ';', 7, 2},
        {"sep=,\na;b;c\n", ',', 6, 2},
        {"sep=\t\na\tb\n", '\t', 6, 2},
        {"sep=;\ra;b\n", ';', 6, 2},
        {"sep=;", ';', 5, 2},
        {"\xEF\xBB\xBF"
         "sep=;\na;b\n",
         ';', 9, 2},
    };
    for (const auto& c : cases) {
        CsvLayout layout;
        Problem refusal;
        ASSERT_TRUE(find_csv_layout(c.bytes, layout, refusal)) << c.bytes;
        EXPECT_EQ(layout.separator, c.separator) << c.bytes;
        EXPECT_EQ(layout.start, c.start) << c.bytes;
        EXPECT_EQ(layout.line, c.line) << c.bytes;
    }
}

TEST(CsvText, FindsTheFirstByteThatIsNotUtf8) {
    constexpr std::size_t none = std::string_view::npos;
    const struct {
        std::string text;
        std::size_t at;
    } cases[] = {
        {"", none},
        {"plain", none},
        {"\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91", none},
        {"\xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", none},
        {"sz\xE9khely", 2},       // Windows-1250's e with an acute
        {"ab\x80", 2},            // a continuation byte alone
        {"a\xC3", 1},             // cut short at the end
        {"\xC3(", 0},             // cut short by ASCII
        {"\xC0\xAF", 0},          // overlong
        {"\xE0\x80\xAF", 0},      // overlong
        {"\xED\xA0\x80", 0},      // a surrogate
        {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
        {"\xE2\x82", 0},          // cut short
        {"x\xF0\x9F\x98\x80\xFF", 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(first_non_utf8(c.text), c.at) << c.text;
}

TEST(CsvLayout, RefusesWideTextAndAnUnknownSeparator) {
    const struct {
        std::string bytes;
        Problem::Kind kind;
        std::string named;
    } cases[] = {
        {"\xFF\xFE"
         "a\0,\0b\0"s,
         Problem::Kind::csv_utf16, ""},
        {"\xFE\xFF\0a\0,"s, Problem::Kind::csv_utf16, ""},
        {"\xFF\xFE\0\0a\0\0\0"s, Problem::Kind::csv_utf16, ""},
        {"a\0,\0b\0\n\0"s, Problem::Kind::csv_utf16, ""},
        {"\0a\0,\0b"s, Problem::Kind::csv_utf16, ""},
        {"a\0"s, Problem::Kind::csv_utf16, ""},
        {"sep=|\na|b\n", Problem::Kind::csv_unknown_separator, "|"},
        {"sep=;;\na;b\n", Problem::Kind::csv_unknown_separator, ";;"},
        {"sep=\na\n", Problem::Kind::csv_unknown_separator, ""},
    };
    for (const auto& c : cases) {
        CsvLayout layout;
        Problem refusal;
        ASSERT_FALSE(find_csv_layout(c.bytes, layout, refusal)) << c.bytes;
        EXPECT_EQ(refusal.kind, c.kind) << c.bytes;
        EXPECT_EQ(line_of(refusal), 1);
        EXPECT_EQ(first_of(refusal), c.named);
    }
}

TEST(CsvRecords, FieldsAndTheLinesTheirRecordsBeginOn) {
    const struct {
        std::string bytes;
        Records records;
        std::vector<long> lines;
    } cases[] = {
        {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        {"a,b\n1,2", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        // Spaces belong to the field; a tab is data when it does not separate.
        {"a, b\n1, x \n", {{"a", " b"}, {"1", " x "}}, {1, 2}},
        {"a;b\n1\t2;3,5\n", {{"a", "b"}, {"1\t2", "3,5"}}, {1, 2}},
        // Quotes hold separators, doubled quotes and line ends.
        {"a,b\n\"x,y\",\"say \"\"hi\"\"\"\n", {{"a", "b"}, {"x,y", "say \"hi\""}}, {1, 2}},
        {"a\n\"\"\"\"\n\"\"\n", {{"a"}, {"\""}, {""}}, {1, 2, 3}},
        {"a,b\n\"l1\nl2\",z\nq,w\n", {{"a", "b"}, {"l1\nl2", "z"}, {"q", "w"}}, {1, 2, 4}},
        {"a\r\n\"x\r\ny\"\r\nz\r\n", {{"a"}, {"x\r\ny"}, {"z"}}, {1, 2, 4}},
        {"a\n\"x\ry\"\nz\n", {{"a"}, {"x\ry"}, {"z"}}, {1, 2, 4}},
        {"a,b\n\"\"\"x\"\"\n\"\"y\"\"\",1\n", {{"a", "b"}, {"\"x\"\n\"y\"", "1"}}, {1, 2}},
        // A lone CR outside quotes ends a record, as old Mac files have it.
        {"a,b\r1,2\r3,4", {{"a", "b"}, {"1", "2"}, {"3", "4"}}, {1, 2, 3}},
        // Empty fields, also after a separator at the very end.
        {"a,b,c\n,,\n\"\",x,\n", {{"a", "b", "c"}, {"", "", ""}, {"", "x", ""}}, {1, 2, 3}},
        {"a,b\n1,", {{"a", "b"}, {"1", ""}}, {1, 2}},
        // Line ends at the end are no records; an empty line elsewhere is one
        // empty field.
        {"a\n1\n\n\r\n\r", {{"a"}, {"1"}}, {1, 2}},
        {"a\n1\n\n2\n", {{"a"}, {"1"}, {""}, {"2"}}, {1, 2, 3, 4}},
        // A short record has empty fields for the rest, an empty line too.
        {"a,b,c\n1,2\n", {{"a", "b", "c"}, {"1", "2", ""}}, {1, 2}},
        {"a,b\n1,2\n\n3,4\n", {{"a", "b"}, {"1", "2"}, {"", ""}, {"3", "4"}}, {1, 2, 3, 4}},
        {"a;b\n1,2\n", {{"a", "b"}, {"1,2", ""}}, {1, 2}},
        {"a,b,c\n\"x\ny\"\n", {{"a", "b", "c"}, {"x\ny", "", ""}}, {1, 2}},
        {"\xEF\xBB\xBF"
         "id;nev\r\n1;x\r\n",
         {{"id", "nev"}, {"1", "x"}},
         {1, 2}},
        {"sep=;\r\nid;nev\r\n1;x\r\n", {{"id", "nev"}, {"1", "x"}}, {2, 3}},
        {"\n", {}, {}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        const Reading reading = read_csv(c.bytes);
        ASSERT_FALSE(reading.refused) << c.bytes;
        EXPECT_EQ(reading.records, c.records) << c.bytes;
        EXPECT_EQ(reading.lines, c.lines) << c.bytes;
    }
}

TEST(CsvRecords, RefusesMalformedCsvAtItsLineAndColumn) {
    const struct {
        std::string bytes;
        Problem::Kind kind;
        long line;
        int column;
        std::string first;
        std::string second;
    } cases[] = {
        {"a,b\n1,x\"y\n", Problem::Kind::csv_quote_in_field, 2, 2, "", ""},
        {"a,b\n1, \"x\"\n", Problem::Kind::csv_quote_in_field, 2, 2, "", ""},
        {"a\"b\n", Problem::Kind::csv_quote_in_field, 1, 1, "", ""},
        {"a,b\n\"x\"y,1\n", Problem::Kind::csv_text_after_quote, 2, 1, "", ""},
        {"a,b\n1,\"x\" \n", Problem::Kind::csv_text_after_quote, 2, 2, "", ""},
        {"a,b\n\"x\ny\"z,1\n", Problem::Kind::csv_text_after_quote, 3, 1, "", ""},
        // Reported where the quote opens: that is where the fault lies.
        {"a,b\n1,2\n3,\"open\n4,5\n", Problem::Kind::csv_unclosed_quote, 3, 2, "", ""},
        {"\"a", Problem::Kind::csv_unclosed_quote, 1, 1, "", ""},
        {"a,b\n1,2,3\n", Problem::Kind::csv_field_count, 2, 3, "3", "2"},
        {"a,b\n\"x\ny\",1\n1,2,\n", Problem::Kind::csv_field_count, 4, 3, "3", "2"},
    };
    for (const auto& c : cases) {
        const Reading reading = read_csv(c.bytes);
        ASSERT_TRUE(reading.refused) << c.bytes;
        EXPECT_EQ(reading.refusal.kind, c.kind) << c.bytes;
        EXPECT_EQ(line_of(reading.refusal), c.line) << c.bytes;
        EXPECT_EQ(reading.refusal.column, c.column) << c.bytes;
        EXPECT_EQ(first_of(reading.refusal), c.first) << c.bytes;
        EXPECT_EQ(second_of(reading.refusal), c.second) << c.bytes;
    }
}

TEST(CsvImport, TableNamesFromFileNames) {
    const struct {
        std::string file;
        std::string table;
    } cases[] = {
        {"orders.csv", "orders"},   {"data/orders.csv", "orders"}, {"C:\\adat\\vevok.csv", "vevok"},
        {"a.b.csv", "a.b"},         {"orders", "orders"},          {".csv", ".csv"},
        {"dir.x/orders", "orders"}, {"rendelés.csv", "rendelés"},  {"x.", "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table_name_of_file(c.file), c.table) << c.file;
}

TEST(CsvImport, PlainWholeNumbers) {
    // The import types int only what fits 64 bits; --check's rule, the
    // join's, takes a plain number of any length.
    const struct {
        std::string_view text;
        bool plain;
        bool int64;
    } cases[] = {
        {"0", true, true},
        {"7", true, true},
        {"-7", true, true},
        {"10", true, true},
        {"9223372036854775807", true, true},
        {"-9223372036854775808", true, true},
        {"9223372036854775808", true, false},
        {"-9223372036854775809", true, false},
        {"123456789012345678901234567890", true, false},
        {"", false, false},
        {"-", false, false},
        {"-0", false, false},
        {"00", false, false},
        {"01", false, false},
        {"-01", false, false},
        {"+1", false, false},
        {" 1", false, false},
        {"1 ", false, false},
        {"1.0", false, false},
        {"1e3", false, false},
        {"1,5", false, false},
        {"1-", false, false},
        {"x", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_plain_whole_number(c.text), c.plain) << c.text;
        EXPECT_EQ(is_plain_int64(c.text), c.int64) << c.text;
    }
}

// One CSV file of an import.
struct File {
    std::string name;
    std::string bytes;
};

std::vector<CsvSource> sources_of(const std::vector<File>& files) {
    std::vector<CsvSource> sources;
    for (const File& file : files)
        sources.push_back({file.name, file.bytes, {}, {}});
    return sources;
}

// Plans an import on this thread alone, in chunks as large as a run's.
bool plan_here(const std::vector<CsvSource>& sources, CsvImport& import, Problem& refusal) {
    ChunkRunner alone(1, 1);
    return plan_csv_import(sources, import, refusal, CsvWork{alone});
}

// `count` files a.csv, b.csv, ... of one column each.
std::vector<File> files_named(int count) {
    std::vector<File> files;
    for (int f = 0; f < count; ++f)
        files.push_back({std::string(1, static_cast<char>('a' + f)) + ".csv", "x\n1\n"});
    return files;
}

TEST(CsvImport, RefusesWhatTheFormatCannotHoldAtItsFileLineAndColumn) {
    const std::string long_value(VALUE_SIZE, 'v');
    const std::string long_name(COLUMN_NAME_SIZE, 'n');
    const std::string long_table(TABLE_NAME_SIZE, 't');
    std::string wide_header = "c0";
    for (int c = 1; c <= MAX_COLUMNS; ++c)
        wide_header += ",c" + std::to_string(c);
    const struct {
        std::vector<File> files;
        Problem::Kind kind;
        std::string file;
        long line;
        int column;
        std::string first;
        std::string second;
    } cases[] = {
        // The files and their names.
        {files_named(MAX_DATA_TABLES + 1), Problem::Kind::csv_too_many_tables, "", 0, 0, "", ""},
        {{{"x/" + long_table + ".csv", "a\n1\n"}},
         Problem::Kind::csv_table_name_too_long,
         "x/" + long_table + ".csv",
         0,
         0,
         long_table,
         ""},
        {{{"my orders.csv", "a\n1\n"}},
         Problem::Kind::csv_table_name_unfit,
         "my orders.csv",
         0,
         0,
         "my orders",
         ""},
        {{{"a,b.csv", "a\n"}}, Problem::Kind::csv_table_name_unfit, "a,b.csv", 0, 0, "a,b", ""},
        {{{"f(x).csv", "a\n"}}, Problem::Kind::csv_table_name_unfit, "f(x).csv", 0, 0, "f(x)", ""},
        {{{"dir/", "a\n"}}, Problem::Kind::csv_table_name_unfit, "dir/", 0, 0, "", ""},
        {{{"a/t.csv", "a\n1\n"}, {"b/t.txt", "a\n2\n"}},
         Problem::Kind::csv_same_table_name,
         "b/t.txt",
         0,
         0,
         "t",
         "a/t.csv"},
        {{{"u.csv",
           "\xFF\xFE"
           "a\0"s}},
         Problem::Kind::csv_utf16,
         "u.csv",
         1,
         0,
         "",
         ""},
        {{{"s.csv", "sep=|\n"}}, Problem::Kind::csv_unknown_separator, "s.csv", 1, 0, "|", ""},
        {{{"e.csv", ""}}, Problem::Kind::csv_no_header, "e.csv", 0, 0, "", ""},
        {{{"e.csv", "\xEF\xBB\xBF\r\n\r\n"}}, Problem::Kind::csv_no_header, "e.csv", 0, 0, "", ""},
        {{{"m.csv", "a,b\n1,2,3\n"}}, Problem::Kind::csv_field_count, "m.csv", 2, 3, "3", "2"},
        // The header.
        {{{"w.csv", wide_header + "\n"}},
         Problem::Kind::csv_too_many_columns,
         "w.csv",
         1,
         MAX_COLUMNS + 1,
         "",
         ""},
        {{{"h.csv", "a,,b\n"}}, Problem::Kind::csv_column_name_empty, "h.csv", 1, 2, "", ""},
        {{{"h.csv", "a," + long_name + "\n"}},
         Problem::Kind::csv_column_name_too_long,
         "h.csv",
         1,
         2,
         long_name,
         ""},
        {{{"h.csv", "id;vevo neve\n"}},
         Problem::Kind::csv_column_name_space,
         "h.csv",
         1,
         2,
         "vevo neve",
         ""},
        {{{"h.csv", "id, nev\n"}}, Problem::Kind::csv_column_name_space, "h.csv", 1, 2, " nev", ""},
        {{{"h.csv", "id;x;a,b\n"}}, Problem::Kind::csv_column_name_unfit, "h.csv", 1, 3, "a,b", ""},
        {{{"h.csv", "\"a\nb\"\n"}},
         Problem::Kind::csv_column_name_unfit,
         "h.csv",
         1,
         1,
         "a\nb",
         ""},
        {{{"h.csv", "f(x\n"}}, Problem::Kind::csv_column_name_unfit, "h.csv", 1, 1, "f(x", ""},
        {{{"h.csv", "x)(\n"}}, Problem::Kind::csv_column_name_unfit, "h.csv", 1, 1, "x)(", ""},
        {{{"h.csv", "sep=;\nid;\"a\x1A\"\n"}},
         Problem::Kind::csv_column_name_unfit,
         "h.csv",
         2,
         2,
         "a\x1A",
         ""},
        // The values, each in its column, named.
        {{{"v.csv", "id,nev\n1,x\n2,\"Korea, Dem.\"\n"}},
         Problem::Kind::csv_value_comma,
         "v.csv",
         3,
         2,
         "nev",
         "Korea, Dem."},
        {{{"v.csv", "id;nev\n1;\"a\nb\"\n"}},
         Problem::Kind::csv_value_line_break,
         "v.csv",
         2,
         2,
         "nev",
         "a\nb"},
        {{{"v.csv", "id;nev\n1;\"a\r\nb\"\n"}},
         Problem::Kind::csv_value_line_break,
         "v.csv",
         2,
         2,
         "nev",
         "a\r\nb"},
        {{{"v.csv", "id;nev\n1;a\x1A\n"}},
         Problem::Kind::csv_value_ctrl_z,
         "v.csv",
         2,
         2,
         "nev",
         "a\x1A"},
        {{{"v.csv", "id;nev\n1;a\0b\n"s}},
         Problem::Kind::csv_value_zero_byte,
         "v.csv",
         2,
         2,
         "nev",
         "a\0b"s},
        {{{"v.csv", "id;nev\n1;" + long_value + "\n"}},
         Problem::Kind::csv_value_too_long,
         "v.csv",
         2,
         2,
         "nev",
         std::string(kept_for_message(long_value))},
        {{{"v.csv", "id;nev\n1;'Smith'\n"}},
         Problem::Kind::csv_value_apostrophe_first,
         "v.csv",
         2,
         2,
         "nev",
         "'Smith'"},
        {{{"v.csv", "nev;id\n'a;1\n"}},
         Problem::Kind::csv_value_apostrophe_first,
         "v.csv",
         2,
         1,
         "nev",
         "'a"},
        {{{"v.csv", "nev;id\n  O'Brien;1\n"}},
         Problem::Kind::csv_value_spaces_and_apostrophe,
         "v.csv",
         2,
         1,
         "nev",
         "  O'Brien"},
        // The first fault in file order, of the files in their order.
        {{{"a.csv", "x\n1\n"}, {"b.csv", "x,y\n1,2\n3,\"4,5\"\n6,'7\n"}},
         Problem::Kind::csv_value_comma,
         "b.csv",
         3,
         2,
         "y",
         "4,5"},
    };
    for (const auto& c : cases) {
        std::string text;
        Problem refusal;
        const std::string about = c.files.back().name + ": " + c.files.back().bytes;
        ASSERT_FALSE(csv_import_text(sources_of(c.files), text, refusal)) << about;
        EXPECT_EQ(refusal.kind, c.kind) << about;
        EXPECT_EQ(refusal.file, c.file) << about;
        EXPECT_EQ(line_of(refusal), c.line) << about;
        EXPECT_EQ(refusal.column, c.column) << about;
        EXPECT_EQ(first_of(refusal), c.first) << about;
        EXPECT_EQ(second_of(refusal), c.second) << about;
    }
}

TEST(CsvImport, TypesFromEveryValueOfAColumnsNameInEveryTable) {
    const struct {
        std::vector<File> files;
        std::vector<std::vector<std::string>> types;
    } cases[] = {
        {{{"t.csv", "a,b,c,d\n1,x,01,-5\n-20,yy,1,0\n"}}, {{"int", "char(2)", "char(2)", "int"}}},
        {{{"t.csv", "a,b\n1,\n2,\n"}}, {{"int", "char(1)"}}},
        {{{"t.csv", "a,b\n"}}, {{"char(1)", "char(1)"}}},
        {{{"t.csv", "a\n9223372036854775808\n"}}, {{"char(19)"}}},
        {{{"t.csv", "a\n\"1\"\n"}}, {{"int"}}},
        {{{"t.csv", "a\n\xC3\xA1rv\xC3\xADz\n"}}, {{"char(7)"}}},
        // Columns of one name share a type, so that they can join.
        {{{"l.csv", "id,nev\n1,Ann\n"}, {"r.csv", "id,x\nABC,1\n"}},
         {{"char(3)", "char(3)"}, {"char(3)", "int"}}},
        {{{"l.csv", "k\nabcde\n"}, {"r.csv", "k\nab\n"}}, {{"char(5)"}, {"char(5)"}}},
        {{{"l.csv", "k\n1\n"}, {"r.csv", "k\n"}}, {{"int"}, {"int"}}},
        // Empty cells leave a column of numbers int; one with no value is
        // text; an empty value alone in its row would be an empty line.
        {{{"t.csv", "a;b;c\n1;x\n;y;\n-3\n"}}, {{"int", "char(1)", "char(1)"}}},
        {{{"t.csv", "a\n1\n\n2\n"}}, {{"char(1)"}}},
        {{{"l.csv", "k,x\n1,a\n"}, {"r.csv", "k\n\"\"\n"}}, {{"char(1)", "char(1)"}, {"char(1)"}}},
        {{{"l.csv", "k,x\n1,a\n"}, {"r.csv", "k,y\n,b\n"}},
         {{"int", "char(1)"}, {"int", "char(1)"}}},
    };
    for (const auto& c : cases) {
        CsvImport import;
        Problem refusal;
        ASSERT_TRUE(plan_here(sources_of(c.files), import, refusal)) << csv_words(refusal);
        ASSERT_EQ(import.tables.size(), c.types.size());
        for (std::size_t t = 0; t < c.types.size(); ++t)
            EXPECT_EQ(import.tables[t].types, c.types[t]) << c.files[t].bytes;
    }
}

// What spreadsheets and databases export: rows without their last empty
// cells, empty cells of number columns, a spreadsheet's columns with no name
// and no value; and a table named on the command line.
TEST(CsvImport, TakesShortRowsEmptyNumbersAndUnnamedEmptyColumns) {
    const struct {
        std::vector<CsvSource> sources;
        std::string text;
    } cases[] = {
        {{{"d.csv", "version,codename,eol\n1.1,buzz,1997-06-05\n12,bookworm\n", {}, {}}},
         "join(d)\n\nd(version char(3), codename char(8), eol char(10))\n"
         "'1.1','buzz','1997-06-05'\n'12','bookworm',''\n\n"},
        {{{"n.csv", "id;nepesseg\n1;467144\n2;\n3\n", {}, {}}},
         "join(n)\n\nn(id int, nepesseg int)\n1,467144\n2,\n3,\n\n"},
        {{{"x.csv", "a;b;;\r\n1;2;;\r\n3\r\n;;;\r\n", {}, {}}},
         "join(x)\n\nx(a int, b int)\n1,2\n3,\n,\n\n"},
        {{{"Ugyfelek 2024.csv", "a\nx\n", "ugyfelek", "ugyfelek=Ugyfelek 2024.csv"}},
         "join(ugyfelek)\n\nugyfelek(a char(1))\n'x'\n\n"},
    };
    for (const auto& c : cases) {
        std::string text;
        Problem refusal;
        ASSERT_TRUE(csv_import_text(c.sources, text, refusal)) << csv_words(refusal);
        EXPECT_EQ(text, crlf(c.text)) << c.sources.back().bytes;
    }
}

// Every fault of the files in file order, up to the bound, then a count of
// the rest: a fault of the records' form ends its file's list; a file not
// UTF-8 is said once, before its other faults.
TEST(CsvImport, ListsEveryFaultInFileOrderWithinTheBound) {
    using Kind = Problem::Kind;
    struct Found {
        Kind kind;
        std::string file;
        long line;
        int column;
    };
    const std::string bad_rows = [] {
        std::string rows;
        for (int r = 0; r < 30; ++r)
            rows += std::to_string(r) + ";'x\n";
        return rows;
    }();
    const struct {
        std::vector<File> files;
        std::vector<Found> found;
        long unlisted;
    } cases[] = {
        {{{"h.csv", "ugyfel nev;(x;szul datum;;\n1;2;3;4;\n"}},
         {{Kind::csv_column_name_space, "h.csv", 1, 1},
          {Kind::csv_column_name_unfit, "h.csv", 1, 2},
          {Kind::csv_column_name_space, "h.csv", 1, 3},
          {Kind::csv_column_name_empty, "h.csv", 1, 4}},
         0},
        {{{"my t.csv", "a;b\n1,5;x\n\"open;1\n2,5;y\n"}, {"v.csv", "k;v\n\xE9;'a\n\xE1;b\n"}},
         {{Kind::csv_table_name_unfit, "my t.csv", 0, 0},
          {Kind::csv_value_decimal_comma, "my t.csv", 2, 1},
          {Kind::csv_unclosed_quote, "my t.csv", 3, 1},
          {Kind::csv_not_utf8, "v.csv", 2, 1},
          {Kind::csv_value_apostrophe_first, "v.csv", 2, 2}},
         0},
        {{{"n.csv", "k;v\n" + bad_rows}}, {}, static_cast<long>(30 - MOST_PROBLEMS_LISTED)},
    };
    for (const auto& c : cases) {
        std::string text;
        Problem refusal;
        ASSERT_FALSE(csv_import_text(sources_of(c.files), text, refusal));
        std::vector<Problem> all{refusal};
        all.insert(all.end(), refusal.further.begin(), refusal.further.end());
        if (c.found.empty()) {
            EXPECT_EQ(all.size(), MOST_PROBLEMS_LISTED);
            for (std::size_t p = 0; p < all.size(); ++p)
                EXPECT_EQ(line_of(all[p]), static_cast<long>(p) + 2);
        } else {
            ASSERT_EQ(all.size(), c.found.size()) << csv_words(refusal);
            for (std::size_t p = 0; p < all.size(); ++p) {
                EXPECT_EQ(all[p].kind, c.found[p].kind) << p;
                EXPECT_EQ(all[p].file, c.found[p].file) << p;
                EXPECT_EQ(line_of(all[p]), c.found[p].line) << p;
                EXPECT_EQ(all[p].column, c.found[p].column) << p;
            }
        }
        EXPECT_EQ(refusal.unlisted, c.unlisted);
    }
}

TEST(CsvImport, WritesTheFormThatARunWrites) {
    const std::vector<File> files = {
        {"in/emp.csv",
         "\xEF\xBB\xBF"
         "id;name;dept\r\n1;Smith;10\r\n2;O'Neil;20\r\n3;;10\r\n"},
        {"dept.csv", "sep=,\ndept,title\n10,\" Sales \"\n"},
    };
    std::string text;
    Problem refusal;
    ASSERT_TRUE(csv_import_text(sources_of(files), text, refusal)) << csv_words(refusal);
    EXPECT_EQ(text, crlf("join(emp, dept)\n"
                         "\n"
                         "emp(id int, name char(6), dept int)\n"
                         "1,'Smith',10\n"
                         "2,O'Neil,20\n"
                         "3,'',10\n"
                         "\n"
                         "dept(dept int, title char(7))\n"
                         "10,' Sales '\n"
                         "\n"));
}

TEST(CsvImport, WritesInPiecesAndStopsWhenTheSinkDoes) {
    std::string csv = "id,text\n";
    for (int r = 0; r < 40000; ++r)
        csv += std::to_string(r) + ",some text of a row\n";
    const std::vector<File> files = {{"t.csv", csv}};
    const auto sources = sources_of(files);
    ChunkRunner runner(3, 6);
    const CsvWork work{runner, 4096};
    CsvImport import;
    Problem refusal;
    ASSERT_TRUE(plan_csv_import(sources, import, refusal, work));
    std::vector<std::size_t> pieces;
    std::string whole;
    ASSERT_TRUE(write_csv_import(
        import, sources,
        [&](std::string_view piece) {
            pieces.push_back(piece.size());
            whole += piece;
            return true;
        },
        work));
    EXPECT_GT(pieces.size(), 100u);
    EXPECT_TRUE(whole.ends_with("39999,'some text of a row'\r\n\r\n"));
    for (const int stop_at : {1, 2, 50}) {
        int calls = 0;
        EXPECT_FALSE(write_csv_import(
            import, sources, [&](std::string_view) { return ++calls < stop_at; }, work));
        EXPECT_EQ(calls, stop_at);
    }
}

// The outcome of an import: its text, or its refusal.
struct ImportOutcome {
    bool done = false;
    std::string text;
    Problem refusal;

    bool operator==(const ImportOutcome& other) const {
        if (done != other.done || text != other.text ||
            refusal.further.size() != other.refusal.further.size() ||
            refusal.unlisted != other.refusal.unlisted || !same(refusal, other.refusal))
            return false;
        for (std::size_t p = 0; p < refusal.further.size(); ++p)
            if (!same(refusal.further[p], other.refusal.further[p])) return false;
        return true;
    }
    static bool same(const Problem& one, const Problem& other) {
        return one.kind == other.kind && one.file == other.file && one.line == other.line &&
               one.column == other.column && first_of(one) == first_of(other) &&
               second_of(one) == second_of(other);
    }
};

std::ostream& operator<<(std::ostream& out, const ImportOutcome& outcome) {
    if (outcome.done) return out << "text:\n" << outcome.text;
    return out << "refused: " << csv_words(outcome.refusal);
}

ImportOutcome import_of(const std::vector<File>& files, int threads, std::size_t chunk_bytes) {
    ChunkRunner runner(threads, 2 * threads);
    ImportOutcome outcome;
    outcome.done = csv_import_text(sources_of(files), outcome.text, outcome.refusal,
                                   CsvWork{runner, chunk_bytes});
    return outcome;
}

// The records of each file are checked and written in chunks on the threads,
// cut where a record begins as counted quotes tell: wherever the cuts fall,
// on any number of threads, the text, the types and the first refusal in
// file order (its line and column too) are those of one pass. Cuts in CR LF,
// in quoted fields holding separators, CRs and doubled quotes, in empty and
// trailing lines, and past a fault that throws the counted quotes off.
TEST(CsvImport, TheSameTextAndRefusalInChunksOfAnySizeOnAnyThreads) {
    const std::string quoted_rows =
        "1;\"a;\"\"b\"\"\rc\";x\r\n2;\"\";y\n3;\"\"\"\"\"\";z\r4;plain;w\n";
    const std::vector<std::vector<File>> cases = {
        {{"q.csv", "id;nev;k\n" + quoted_rows + quoted_rows + "5;O''Brien;v\n"}},
        {{"t.csv", "a\n1\n\n\"\"\n22\r\n\r\n\n\r\n"}},
        {{"t.csv",
          "\xEF\xBB\xBF"
          "sep=;\r\nid;b\r\n1;\"x;y\"\r\n-2;\"\"\r\n3;z\r\n"}},
        // Types from every chunk: a late value that is no number, a long one.
        {{"a.csv", "k,v\n1,2\n3,4\n5,6\n7,8\n9,10\n11,012\n"},
         {"b.csv", "k,w\n1,x\n2,yy\n3,zzzzzzzz\n"}},
        // Faults of the CSV, late in the file, after quoted fields; the
        // quotes after the first fault throw the counting off.
        {{"f.csv", "a;b;c\n" + quoted_rows + "1;x\"y;2\n\"2\";\"3\n4\";5\n"}},
        {{"f.csv", "a;b;c\n" + quoted_rows + "\"x\"y;1;2\n"}},
        {{"f.csv", "a;b;c\n" + quoted_rows + "9;\"open\n1;2;3\n"}},
        {{"f.csv", "a;b;c\n" + quoted_rows + "1;2\n\"\n\";2;\"\n"}},
        // Faults of the format, after a file without any.
        {{"a.csv", "k\n1\n2\n"}, {"b.csv", "a;b;c\n" + quoted_rows + "2;\"x\ny\";z\n"}},
        {{"a.csv", "a;b;c\n" + quoted_rows + "1;\"1,2\";3\n"}},
        {{"a.csv", "v;k\n x;1\n\"y\";2\n  O'Brien;3\n"}},
        {{"a.csv", "a;b;c\n" + quoted_rows + "3;'x;y\n"}},
        {{"a.csv", "k;v\n1;2\n3;a\x1A\n4;\"\"\"\n"}},
        // The first fault in file order, not the first found.
        {{"a.csv", "a;b;c\n" + quoted_rows + quoted_rows + "9;1\"0;1\n"}, {"b.csv", "k\n\"\n"}},
        // Short rows, empty cells of an int column, columns left out.
        {{"s.csv", "a;b;c;;\n1;x\n" + quoted_rows + "\n7;;\"\";\n8\n"}},
        // Every fault listed up to the bound, the rest counted; a field not
        // UTF-8 once; a fault of the records' form ends the file's list.
        {{"m.csv", "a b;c d;e\n" + quoted_rows + "1;2,5;'x\n\xE9;\xE1;1,2\n" + quoted_rows +
                       "1;2;3;4\n5;'y;z\n"},
         {"n.csv", "k;v\n" +
                       [] {
                           std::string rows;
                           for (int r = 0; r < 30; ++r)
                               rows += std::to_string(r) + ";'" + std::to_string(r) + "\n";
                           return rows;
                       }()}},
    };
    for (const std::vector<File>& files : cases) {
        std::size_t size = 0;
        for (const File& file : files)
            size = std::max(size, file.bytes.size());
        const ImportOutcome whole = import_of(files, 1, size + 1);

        for (std::size_t chunk_bytes = 1; chunk_bytes <= size;
             chunk_bytes += chunk_bytes < 12 ? 1 : 7)
            for (const int threads : {1, 2, 3, 8})
                ASSERT_EQ(import_of(files, threads, chunk_bytes), whole)
                    << files.back().bytes << "in chunks of " << chunk_bytes << " on " << threads
                    << " threads";
    }
}

// Hostile CSV: runs of empty lines, records of far more fields than the
// header's, long fields spanning many chunks, a stray quote that makes the
// rest of the text look quoted. Each is read in time and memory linear in
// the file (the bench times them); here, each gives its one text or refusal
// (line, column, message) in chunks of every size on any threads, and a
// refusal keeps of a long value only what its message shows.
TEST(CsvImport, HostileCsvGivesOneOutcomeInAnyChunksAndKeepsLittleOfALongValue) {
    const std::string many_rows = [] {
        std::string rows;
        for (int r = 0; r < 300; ++r)
            rows += std::to_string(r) + ",abc,\"q;\"\"x\"\"\"\n";
        return rows;
    }();
    const std::string long_value = std::string(3000, 'x') + "\xC3\xA1" + std::string(100, 'y');
    const std::string accented_at_the_cut = std::string(59, 'x') + "\xE2\x82\xAC" + "tail";
    const std::string empty_lines(3000, '\n');
    const std::string commas(3000, ',');
    const struct {
        std::string bytes;
        std::string text;  // the rows written, when accepted
        Problem refusal;
        std::string value;  // the whole value whose message the refusal gives
    } cases[] = {
        // Empty lines before a value are empty values; after the last, none.
        {"a\n" + empty_lines + "x\n", "", {}, ""},
        {"a\n1\n" + empty_lines, "", {}, ""},
        {"a\n" + empty_lines + "\"\"\r\n" + empty_lines, "", {}, ""},
        // More fields than the header's, or than a table may have: counted
        // whole, and faults among them still found.
        {"a\n1\n" + commas + "\n", "",
         refusal_in("h.csv", Problem::Kind::csv_field_count, 3, 2, "3001", "1"), ""},
        {"a,b\n1,2\n" + commas + "x\"y\n", "",
         refusal_in("h.csv", Problem::Kind::csv_quote_in_field, 3, 3001), ""},
        {commas + "\n1\n", "",
         refusal_in("h.csv", Problem::Kind::csv_too_many_columns, 1, MAX_COLUMNS + 1), ""},
        {"a\n1,\"" + std::string(3000, 'q') + "\"\"\"\n", "",
         refusal_in("h.csv", Problem::Kind::csv_field_count, 2, 2, "2", "1"), ""},
        // A stray quote early: the rest of the file looks quoted to the
        // counting.
        {"a,b,c\n1,x\"y,2\n" + many_rows, "",
         refusal_in("h.csv", Problem::Kind::csv_quote_in_field, 2, 2), ""},
        {"a,b,c\n" + many_rows + "1,\"x\"y,2\n" + many_rows, "",
         refusal_in("h.csv", Problem::Kind::csv_text_after_quote, 302, 2), ""},
        // Long values spanning many chunks, quoted, with doubled quotes, with
        // a comma; a column name; a sep= line.
        {"a,b\n1,\"" + long_value + "\"\n" + many_rows, "",
         refusal_in("h.csv", Problem::Kind::csv_value_too_long, 2, 2, "b"), long_value},
        {"a,b\n1,\"\"\"" + long_value + "\"\n", "",
         refusal_in("h.csv", Problem::Kind::csv_value_too_long, 2, 2, "b"), "\"" + long_value},
        {"a,b\n1,\"" + long_value + ",\"\n", "",
         refusal_in("h.csv", Problem::Kind::csv_value_comma, 2, 2, "b"), long_value + ","},
        {"a,b\n1,\"" + accented_at_the_cut + ",\"\n", "",
         refusal_in("h.csv", Problem::Kind::csv_value_comma, 2, 2, "b"), accented_at_the_cut + ","},
        {"a," + long_value + "\n1,2\n", "",
         refusal_in("h.csv", Problem::Kind::csv_column_name_too_long, 1, 2), long_value},
        {"sep=" + long_value + "\na\n1\n", "",
         refusal_in("h.csv", Problem::Kind::csv_unknown_separator, 1, 0), long_value},
    };
    for (const auto& c : cases) {
        const std::vector<File> files = {{"h.csv", c.bytes}};
        const ImportOutcome whole = import_of(files, 1, c.bytes.size() + 1);
        const std::string about = c.bytes.substr(0, 80);
        if (c.refusal.kind == Problem::Kind::csv_not_read) {
            EXPECT_TRUE(whole.done) << about << whole;
        } else {
            ASSERT_FALSE(whole.done) << about;
            Problem expected = c.refusal;
            expected.file = "h.csv";
            if (!c.value.empty()) {
                // What a message shows of the whole value, from far less.
                const bool a_name = expected.kind == Problem::Kind::csv_column_name_too_long ||
                                    expected.kind == Problem::Kind::csv_unknown_separator;
                (a_name ? expected.name : expected.value) = c.value;
                const std::string& kept = a_name ? whole.refusal.name : whole.refusal.value;
                EXPECT_LE(kept.size(), LONGEST_QUOTED + 4) << about;
            }
            EXPECT_EQ(whole.refusal.kind, expected.kind) << about;
            EXPECT_EQ(whole.refusal.line, expected.line) << about;
            EXPECT_EQ(whole.refusal.column, expected.column) << about;
            EXPECT_EQ(csv_words(whole.refusal), csv_words(expected)) << about;
        }
        for (const std::size_t chunk_bytes : {1, 7, 64, 1000, 4096})
            for (const int threads : {1, 3, 8})
                ASSERT_EQ(import_of(files, threads, chunk_bytes), whole)
                    << about << " in chunks of " << chunk_bytes << " on " << threads << " threads";
    }
}

// Every data table that the reader reads from `text`: its column names, then
// its rows.
std::vector<Records> tables_read(const std::string& text) {
    InputText input(text);
    EXPECT_TRUE(input.read()) << ::testing::PrintToString(input.problem);
    std::vector<Records> tables;
    for (int t = 1; t < input.store.count(); ++t) {
        const Table& table = input.store.table(t);
        tables.emplace_back(1, Values(table.column_names, table.column_names + table.column_count));
        for (std::size_t r = 0; r < table.rows.size(); ++r)
            tables.back().push_back(row_values(table, r));
    }
    return tables;
}

// Every apostrophe that neither begins a value nor, in the first column,
// follows its leading spaces; spaces, tabs, a CR, parentheses, UTF-8.
TEST(CsvImport, TheReaderReadsBackEveryValueOfTheCsv) {
    const std::vector<File> files = {
        {"a.csv",
         "nev;megj;f(x)\n"
         "O'Brien;x ' y;1\n"
         "\" a\";  'q;2\n"
         "\"\";\"\";3\n"
         "p\tq;\"x\ry\r\";4\n"
         "\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91;\"(a)\";5\n"
         "x;y'';-6\n"},
        {"b.csv", "n\n1\n\"\"\n"},
    };
    std::string text;
    Problem refusal;
    ASSERT_TRUE(csv_import_text(sources_of(files), text, refusal)) << csv_words(refusal);
    std::vector<Records> expected;
    for (const File& file : files)
        expected.push_back(read_csv(file.bytes).records);
    EXPECT_EQ(tables_read(text), expected) << text;
}

TEST(CsvExport, QuotesAFieldOnlyWhereAReaderNeedsIt) {
    const struct {
        std::string value;
        CsvEmpty empty;
        std::string field;
    } cases[] = {
        {"Smith", CsvEmpty::bare, "Smith"},
        {"O'Brien", CsvEmpty::bare, "O'Brien"},
        {"\xC3\xA1rv\xC3\xADz", CsvEmpty::bare, "\xC3\xA1rv\xC3\xADz"},
        {"a b", CsvEmpty::bare, "a b"},
        {"Korea, Dem.", CsvEmpty::bare, "\"Korea, Dem.\""},
        {"3;5", CsvEmpty::bare, "\"3;5\""},
        {"a\tb", CsvEmpty::bare, "\"a\tb\""},
        {"say \"hi\"", CsvEmpty::bare, "\"say \"\"hi\"\"\""},
        {"\"", CsvEmpty::bare, "\"\"\"\""},
        {"a\rb", CsvEmpty::bare, "\"a\rb\""},
        {"a\nb", CsvEmpty::bare, "\"a\nb\""},
        {" a", CsvEmpty::bare, "\" a\""},
        {"a ", CsvEmpty::bare, "\"a \""},
        {"", CsvEmpty::bare, ""},
        {"", CsvEmpty::quoted, "\"\""},
    };
    for (const auto& c : cases) {
        std::string out;
        const std::string_view values[] = {"1", c.value};
        const CsvEmpty empty[] = {CsvEmpty::bare, c.empty};
        append_csv_row(out, values, empty);
        EXPECT_EQ(out, "1," + c.field + "\r\n") << c.value;
    }
}

// A table written as CSV in `dialect` gives `csv`, which reads back as the
// table.
void expect_written_and_read_back(const std::vector<std::string>& names,
                                  const std::vector<CsvEmpty>& empty,
                                  const std::vector<Values>& rows, const CsvDialect& dialect,
                                  const std::string& expected) {
    const std::string csv = format_csv_table(names, empty, rows, dialect);
    EXPECT_EQ(csv, expected);
    const Reading reading = read_csv(csv);
    ASSERT_FALSE(reading.refused) << csv;
    ASSERT_FALSE(reading.records.empty()) << csv;
    EXPECT_EQ(reading.records.front(), names) << csv;
    EXPECT_EQ(Records(reading.records.begin() + 1, reading.records.end()), rows) << csv;
}

TEST(CsvExport, TablesWholeWithTheirHeaderRow) {
    const struct {
        std::vector<std::string> names;
        std::vector<CsvEmpty> empty;
        std::vector<Values> rows;
        std::string csv;
    } cases[] = {
        {{"id", "name"},
         {CsvEmpty::bare, CsvEmpty::quoted},
         {{"1", "Smith"}, {"", ""}},
         "id,name\r\n1,Smith\r\n,\"\"\r\n"},
        {{"id"}, {CsvEmpty::bare}, {}, "id\r\n"},
        // An empty line would be no record: a lone empty value is "".
        {{"x"}, {CsvEmpty::bare}, {{""}, {"a"}}, "x\r\n\"\"\r\na\r\n"},
        // A header that would read as a sep= line, a byte order mark, or its
        // separator guessed as another.
        {{"sep=;"}, {CsvEmpty::bare}, {{"1"}}, "\"sep=;\"\r\n1\r\n"},
        {{"SEP=x", "b"}, {CsvEmpty::bare, CsvEmpty::bare}, {}, "\"SEP=x\",b\r\n"},
        {{"\xEF\xBB\xBFid"}, {CsvEmpty::bare}, {}, "\"\xEF\xBB\xBFid\"\r\n"},
        {{"a;b;c"}, {CsvEmpty::bare}, {{"1"}}, "\"a;b;c\"\r\n1\r\n"},
        {{"a", "sep=x"}, {CsvEmpty::bare, CsvEmpty::bare}, {}, "a,sep=x\r\n"},
    };
    for (const auto& c : cases)
        expect_written_and_read_back(c.names, c.empty, c.rows, PLAIN_CSV, c.csv);
}

// The form a spreadsheet set to Hungarian opens: ";" between fields, a byte
// order mark first, CR LF; a field is quoted where it holds either
// separator, so that the same value reads back in either form.
TEST(CsvExport, TheExcelFormSeparatesBySemicolonsAfterAByteOrderMark) {
    const struct {
        std::vector<std::string> names;
        std::vector<CsvEmpty> empty;
        std::vector<Values> rows;
        std::string csv;
    } cases[] = {
        {{"id", "n\xC3\xA9v"},
         {CsvEmpty::bare, CsvEmpty::quoted},
         {{"1",
           "Kov\xC3\xA1"
           "cs"},
          {"", ""}},
         "\xEF\xBB\xBFid;n\xC3\xA9v\r\n1;Kov\xC3\xA1"
         "cs\r\n;\"\"\r\n"},
        {{"a;b", "c,d"},
         {CsvEmpty::bare, CsvEmpty::bare},
         {{"1,5", "x;y"}, {"say \"hi\"", "a\r\nb"}},
         "\xEF\xBB\xBF\"a;b\";\"c,d\"\r\n\"1,5\";\"x;y\"\r\n\"say \"\"hi\"\"\";\"a\r\nb\"\r\n"},
        // The first name after the mark is quoted where it would read as a
        // sep= line or a second mark.
        {{"sep=;"}, {CsvEmpty::bare}, {{""}}, "\xEF\xBB\xBF\"sep=;\"\r\n\"\"\r\n"},
        {{"\xEF\xBB\xBFx"}, {CsvEmpty::bare}, {}, "\xEF\xBB\xBF\"\xEF\xBB\xBFx\"\r\n"},
    };
    for (const auto& c : cases)
        expect_written_and_read_back(c.names, c.empty, c.rows, EXCEL_CSV, c.csv);
}

// One rule makes a folder's file names and a result's column names
// distinct: the first of a name keeps it, without regard to case; the
// others get the first "_<number>" that no name has.
TEST(CsvExport, NamesMadeDistinctKeepTheFirstAndNumberTheRest) {
    const struct {
        std::vector<std::string_view> names;
        std::vector<int> numbers;
    } cases[] = {
        {{"codename", "x", "codename"}, {0, 0, 2}},
        {{"k", "k", "k"}, {0, 2, 3}},
        {{"a", "A", "a_2"}, {0, 3, 0}},
        {{"N\xC3\xA9v", "N\xC3\x89V", "n\xC3\xA9v_2"}, {0, 3, 0}},
        {{"a_2", "a", "a"}, {0, 0, 3}},
        // Bytes that begin no character are compared as themselves.
        {{"\xFF", "\xFE", "\xFF"}, {0, 0, 2}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        std::vector<int> numbers(c.names.size(), -5);
        distinct_name_numbers(c.names, numbers);
        EXPECT_EQ(numbers, c.numbers) << (c.names.empty() ? "" : c.names.front());
    }
    const std::vector<std::string> names = {"codename", "Codename", "t"};
    EXPECT_EQ(format_csv_table(names, {3, CsvEmpty::bare}, {}, PLAIN_CSV, CsvNames::distinct),
              "codename,Codename_2,t\r\n");
    EXPECT_EQ(format_csv_table(names, {3, CsvEmpty::bare}, {}, EXCEL_CSV, CsvNames::distinct),
              "\xEF\xBB\xBF"
              "codename;Codename_2;t\r\n");
    EXPECT_EQ(format_csv_table(names, {3, CsvEmpty::bare}, {}), "codename,Codename,t\r\n");
}

TEST(CsvExport, FileNamesDistinctAndSafeOnEverySystem) {
    const struct {
        std::vector<std::string_view> tables;
        std::vector<std::string> files;
    } cases[] = {
        {{"emp", "dept"}, {"emp.csv", "dept.csv"}},
        // Two blocks of one name; a table named after the result; case.
        {{"emp", "emp", "emp"}, {"emp.csv", "emp_2.csv", "emp_3.csv"}},
        {{"result", "Result"}, {"result_2.csv", "Result_3.csv"}},
        {{"Emp", "emp", "EMP"}, {"Emp.csv", "emp_2.csv", "EMP_3.csv"}},
        {{"\xC3\x81rak", "\xC3\xA1rak"}, {"\xC3\x81rak.csv", "\xC3\xA1rak_2.csv"}},
        {{"\xC5\x90r", "\xC5\x91r"}, {"\xC5\x90r.csv", "\xC5\x91r_2.csv"}},
        // A suffix never takes a name a table has.
        {{"t", "t", "t_2"}, {"t.csv", "t_3.csv", "t_2.csv"}},
        // Bytes no system takes, a leading dot, devices, broken UTF-8.
        {{"a/b", "a:b", "x*?\"<>|\\"}, {"a_b.csv", "a_b_2.csv", "x_______.csv"}},
        {{".hidden", ".", "", "a\tb"}, {"_.hidden.csv", "_..csv", "_.csv", "a_b.csv"}},
        {{"CON", "nul", "Com1", "lpt9.x", "aux ", "conout$", "console", "com10"},
         {"CON_.csv", "nul_.csv", "Com1_.csv", "lpt9_.x.csv", "aux _.csv", "conout$_.csv",
          "console.csv", "com10.csv"}},
        {{"a\xFF"
          "b",
          "\xC3", "\xE2\x82"},
         {"a_b.csv", "_.csv", "__.csv"}},
    };
    for (const auto& c : cases) {
        const CsvFileNames names = csv_file_names(c.tables, "result");
        EXPECT_EQ(names.result, "result.csv");
        EXPECT_EQ(names.tables, c.files) << c.tables.front();
    }
}

// Random tables of values the format holds, drawn from the characters that
// matter to CSV and to the format: separators, quotes, apostrophes, spaces,
// a CR, UTF-8 letters.
class RandomTables {
  public:
    explicit RandomTables(unsigned seed) : random_(seed) {}

    std::string value(int column, bool anything) {
        static const std::vector<std::string> pieces = {
            "a", "Z", "0", "7", " ", ";", "\t", "\"", "'", "\r", "\xC3\xA1", "\xC5\x91", "-"};
        static const std::vector<std::string> only_csv = {",", "\n", "\r\n", "\x1A"};
        std::string text;
        const int length = pick(8);
        for (int i = 0; i < length; ++i) {
            const bool wild = anything && pick(4) == 0;
            const auto& from = wild ? only_csv : pieces;
            text += from[static_cast<std::size_t>(pick(static_cast<int>(from.size())))];
        }
        if (pick(5) == 0) return std::to_string(pick(2000) - 1000);
        if (anything) return text;
        // What the format holds: an apostrophe neither first nor, in the
        // first column, after leading spaces.
        if (text.find('\'') != std::string::npos &&
            (text[0] == '\'' || (column == 0 && text[0] == ' ')))
            text.insert(text.begin(), 'x');
        return text;
    }

    Records rows(int columns, bool anything) {
        Records rows(static_cast<std::size_t>(pick(6)));
        for (Values& row : rows)
            for (int c = 0; c < columns; ++c)
                row.push_back(value(c, anything));
        return rows;
    }

    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }

  private:
    std::mt19937 random_;
};

// "<prefix><number>" (g++ 12 warns wrongly of a literal before a temporary
// string).
std::string numbered(std::string prefix, int number) {
    return prefix += std::to_string(number);
}

std::vector<CsvEmpty> random_empties(RandomTables& random, int columns) {
    std::vector<CsvEmpty> empty;
    for (int c = 0; c < columns; ++c)
        empty.push_back(random.pick(2) == 0 ? CsvEmpty::bare : CsvEmpty::quoted);
    return empty;
}

TEST(CsvRoundTrip, AnyTableWrittenAsCsvReadsBackTheSame) {
    RandomTables random(29);
    for (int round = 0; round < 300; ++round) {
        const int columns = 1 + random.pick(4);
        std::vector<std::string> names;
        for (int c = 0; c < columns; ++c)
            names.push_back(random.value(c, true));
        const Records rows = random.rows(columns, true);
        const CsvDialect dialect = round % 2 == 0 ? PLAIN_CSV : EXCEL_CSV;
        const std::string csv =
            format_csv_table(names, random_empties(random, columns), rows, dialect);
        const Reading reading = read_csv(csv);
        ASSERT_FALSE(reading.refused) << csv;
        ASSERT_EQ(reading.records.size(), rows.size() + 1) << csv;
        EXPECT_EQ(reading.records.front(), names) << csv;
        EXPECT_EQ(Records(reading.records.begin() + 1, reading.records.end()), rows) << csv;
    }
}

// Tables the format holds, written as CSV and imported: the input file that
// the import writes reads back as the same values, table for table.
TEST(CsvRoundTrip, TablesTheFormatHoldsComeBackThroughCsvAndTheImport) {
    RandomTables random(4180);
    for (int round = 0; round < 200; ++round) {
        std::vector<File> files;
        std::vector<Records> tables;
        const int count = 1 + random.pick(3);
        for (int t = 0; t < count; ++t) {
            const int columns = 1 + random.pick(4);
            std::vector<std::string> names;
            for (int c = 0; c < columns; ++c)
                names.push_back(numbered("c", random.pick(5)));
            tables.push_back(random.rows(columns, false));
            tables.back().insert(tables.back().begin(), Values(names));
            files.push_back(
                {numbered("t", t) + ".csv",
                 format_csv_table(names, random_empties(random, columns),
                                  Records(tables.back().begin() + 1, tables.back().end()))});
        }
        std::string text;
        Problem refusal;
        ASSERT_TRUE(csv_import_text(sources_of(files), text, refusal)) << csv_words(refusal) << "\n"
                                                                       << files[0].bytes;
        EXPECT_EQ(tables_read(text), tables) << text;
        const ImportOutcome chunked = import_of(files, 1 + random.pick(4), 1 + random.pick(64));
        EXPECT_EQ(chunked.text, text);
    }
}

// A refusal keeps of a value only what its message shows, and the message
// is the one the whole value gives: cut where a character begins, "..."
// after a cut.
TEST(CsvRefusalMessage, WhatIsKeptOfALongTextShowsAsTheWholeText) {
    std::vector<std::string> texts = {"", "short", std::string(60, 'x'), std::string(61, 'x'),
                                      std::string(5000, 'x')};
    for (const std::string_view character : {"\xC3\xA1", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"})
        for (std::size_t before = 55; before <= 62; ++before)
            for (const std::string_view after : {"", "y", "yyyyyyyy"})
                texts.push_back(std::string(before, 'x') + std::string(character) +
                                std::string(after));
    // Not UTF-8: a run of continuation bytes across the cut.
    texts.push_back(std::string(58, 'x') + std::string(20, '\x80'));
    texts.push_back(std::string(20, '\xBF') + std::string(100, 'x'));
    for (const std::string& text : texts) {
        const std::string_view kept = kept_for_message(text);
        EXPECT_LE(kept.size(), LONGEST_QUOTED + 4) << text;
        EXPECT_TRUE(text.starts_with(kept)) << text;
        EXPECT_EQ(::quoted(kept), ::quoted(text)) << text;
    }
}

TEST(CsvProblemWords, NamesTheFileLineColumnAndWhy) {
    const struct {
        Problem refusal;
        std::string message;
    } cases[] = {
        {refusal_in("v.csv", Problem::Kind::csv_not_read),
         "Nem sikerult beolvasni a CSV fajlt: v.csv"},
        {refusal_in("u.csv", Problem::Kind::csv_utf16, 1),
         "u.csv:1: a fajl UTF-16 kodolasunak latszik: UTF-8 szovegkent kell menteni"},
        {refusal_in("", Problem::Kind::csv_too_many_tables), "tul sok CSV fajl (legfeljebb 17)"},
        {refusal_in("m.csv", Problem::Kind::csv_field_count, 2, 3, "3", "2"),
         "m.csv:2: 3 mezo all a sorban, a fejlecsorban 2"},
        {refusal_in("m.csv", Problem::Kind::csv_text_after_quote, 4, 2),
         "m.csv:4: 2. oszlop: szoveg all a mezo zaro idezojele utan (a mezoben allo idezojelet "
         "meg kell kettozni)"},
        {refusal_in("v.csv", Problem::Kind::csv_value_comma, 3, 2, "nev", "Korea, Dem."),
         "v.csv:3: 2. oszlop ('nev'): vesszo all az ertekben: 'Korea, Dem.' (a vesszo mindig "
         "lezarja az erteket)"},
        {refusal_in("v.csv", Problem::Kind::csv_value_too_long, 2, 1, "n",
                    std::string(VALUE_SIZE, 'v')),
         "v.csv:2: 1. oszlop ('n'): tul hosszu ertek (legfeljebb 99 karakter): '" +
             std::string(60, 'v') + "'..."},
        // Cut where a character begins; a control byte stays as it is, for
        // the console escapes it as it does in every message.
        {refusal_in("h.csv", Problem::Kind::csv_column_name_unfit, 1, 1,
                    std::string(59, 'x') + "\xC3\xA1" + "b"),
         "h.csv:1: 1. oszlop: az oszlopnev nem allhat a tablafejben: '" + std::string(59, 'x') +
             "'... (nem lehet benne vesszo, par nelkuli zarojel, sorvege, Ctrl-Z vagy nulla "
             "bajt)"},
        {refusal_in("h.csv", Problem::Kind::csv_column_name_unfit, 1, 1, "a\nb"),
         "h.csv:1: 1. oszlop: az oszlopnev nem allhat a tablafejben: 'a\nb' (nem lehet benne "
         "vesszo, par nelkuli zarojel, sorvege, Ctrl-Z vagy nulla bajt)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(csv_words(c.refusal), c.message);
}

}  // namespace
