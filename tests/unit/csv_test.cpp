// CSV in and out: reading CSV text, turning CSV files into an input file
// that the reader reads back value for value, writing tables as CSV, and
// naming the files of a folder of them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "csv/csv_reader.h"
#include "csv/csv_refusal.h"
#include "store/limits.h"
#include "support/test_support.h"

namespace {

using namespace std::string_literals;

using Records = std::vector<Values>;

// The records of `bytes` and the line each begins on, or the refusal.
struct Reading {
    Records records;
    std::vector<long> lines;
    bool refused = false;
    CsvRefusal refusal;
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
        CsvRefusal refusal;
        ASSERT_TRUE(find_csv_layout(c.bytes, layout, refusal)) << c.bytes;
        EXPECT_EQ(layout.separator, c.separator) << c.bytes;
        EXPECT_EQ(layout.start, c.start) << c.bytes;
        EXPECT_EQ(layout.line, c.line) << c.bytes;
    }
}

TEST(CsvLayout, RefusesWideTextAndAnUnknownSeparator) {
    const struct {
        std::string bytes;
        CsvFault kind;
        std::string named;
    } cases[] = {
        {"\xFF\xFE"
         "a\0,\0b\0"s,
         CsvFault::utf16, ""},
        {"\xFE\xFF\0a\0,"s, CsvFault::utf16, ""},
        {"\xFF\xFE\0\0a\0\0\0"s, CsvFault::utf16, ""},
        {"a\0,\0b\0\n\0"s, CsvFault::utf16, ""},
        {"\0a\0,\0b"s, CsvFault::utf16, ""},
        {"a\0"s, CsvFault::utf16, ""},
        {"sep=|\na|b\n", CsvFault::unknown_separator, "|"},
        {"sep=;;\na;b\n", CsvFault::unknown_separator, ";;"},
        {"sep=\na\n", CsvFault::unknown_separator, ""},
    };
    for (const auto& c : cases) {
        CsvLayout layout;
        CsvRefusal refusal;
        ASSERT_FALSE(find_csv_layout(c.bytes, layout, refusal)) << c.bytes;
        EXPECT_EQ(refusal.kind, c.kind) << c.bytes;
        EXPECT_EQ(refusal.line, 1);
        EXPECT_EQ(refusal.first, c.named);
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
        CsvFault kind;
        long line;
        int column;
        std::string first;
        std::string second;
    } cases[] = {
        {"a,b\n1,x\"y\n", CsvFault::quote_in_field, 2, 2, "", ""},
        {"a,b\n1, \"x\"\n", CsvFault::quote_in_field, 2, 2, "", ""},
        {"a\"b\n", CsvFault::quote_in_field, 1, 1, "", ""},
        {"a,b\n\"x\"y,1\n", CsvFault::text_after_quote, 2, 1, "", ""},
        {"a,b\n1,\"x\" \n", CsvFault::text_after_quote, 2, 2, "", ""},
        {"a,b\n\"x\ny\"z,1\n", CsvFault::text_after_quote, 3, 1, "", ""},
        // Reported where the quote opens: that is where the fault lies.
        {"a,b\n1,2\n3,\"open\n4,5\n", CsvFault::unclosed_quote, 3, 2, "", ""},
        {"\"a", CsvFault::unclosed_quote, 1, 1, "", ""},
        {"a,b\n1,2,3\n", CsvFault::field_count, 2, 3, "3", "2"},
        {"a,b,c\n1,2\n", CsvFault::field_count, 2, 3, "2", "3"},
        {"a,b\n\"x\ny\",1\n1\n", CsvFault::field_count, 4, 2, "1", "2"},
        {"a,b\n1,2\n\n3,4\n", CsvFault::field_count, 3, 2, "1", "2"},
        {"a;b\n1,2\n", CsvFault::field_count, 2, 2, "1", "2"},
    };
    for (const auto& c : cases) {
        const Reading reading = read_csv(c.bytes);
        ASSERT_TRUE(reading.refused) << c.bytes;
        EXPECT_EQ(reading.refusal.kind, c.kind) << c.bytes;
        EXPECT_EQ(reading.refusal.line, c.line) << c.bytes;
        EXPECT_EQ(reading.refusal.column, c.column) << c.bytes;
        EXPECT_EQ(reading.refusal.first, c.first) << c.bytes;
        EXPECT_EQ(reading.refusal.second, c.second) << c.bytes;
    }
}

CsvRefusal refusal_in(std::string file, CsvFault kind, long line = 0, int column = 0,
                      std::string first = {}, std::string second = {}) {
    CsvRefusal refusal = csv_refusal(kind, line, column, std::move(first), std::move(second));
    refusal.file = std::move(file);
    return refusal;
}

TEST(CsvRefusalMessage, NamesTheFileLineColumnAndWhy) {
    const struct {
        CsvRefusal refusal;
        std::string message;
    } cases[] = {
        {refusal_in("v.csv", CsvFault::not_read), "Nem sikerult beolvasni a CSV fajlt: v.csv"},
        {refusal_in("u.csv", CsvFault::utf16, 1),
         "u.csv:1: a fajl UTF-16 kodolasunak latszik: UTF-8 szovegkent kell menteni"},
        {refusal_in("", CsvFault::too_many_tables), "tul sok CSV fajl (legfeljebb 17)"},
        {refusal_in("m.csv", CsvFault::field_count, 2, 3, "3", "2"),
         "m.csv:2: 3 mezo all a sorban, a fejlecsorban 2"},
        {refusal_in("m.csv", CsvFault::text_after_quote, 4, 2),
         "m.csv:4: 2. oszlop: szoveg all a mezo zaro idezojele utan (a mezoben allo idezojelet "
         "meg kell kettozni)"},
        {refusal_in("v.csv", CsvFault::value_comma, 3, 2, "nev", "Korea, Dem."),
         "v.csv:3: 2. oszlop ('nev'): vesszo all az ertekben: 'Korea, Dem.' (a vesszo mindig "
         "lezarja az erteket)"},
        {refusal_in("v.csv", CsvFault::value_too_long, 2, 1, "n", std::string(VALUE_SIZE, 'v')),
         "v.csv:2: 1. oszlop ('n'): tul hosszu ertek (legfeljebb 99 karakter): '" +
             std::string(60, 'v') + "'..."},
        // Cut where a character begins; control bytes shown as "?".
        {refusal_in("h.csv", CsvFault::column_name_unfit, 1, 1,
                    std::string(59, 'x') + "\xC3\xA1" + "b"),
         "h.csv:1: 1. oszlop: az oszlopnev nem allhat a tablafejben: '" + std::string(59, 'x') +
             "'... (nem lehet benne vesszo, par nelkuli zarojel, sorvege, Ctrl-Z vagy nulla "
             "bajt)"},
        {refusal_in("h.csv", CsvFault::column_name_unfit, 1, 1, "a\nb"),
         "h.csv:1: 1. oszlop: az oszlopnev nem allhat a tablafejben: 'a?b' (nem lehet benne "
         "vesszo, par nelkuli zarojel, sorvege, Ctrl-Z vagy nulla bajt)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(csv_refusal_message(c.refusal), c.message);
}

}  // namespace
