// The text format's writer and reader agree: what the writer writes is read
// back as the same values exactly where the format's rule says a value
// survives, and the CSV import accepts exactly those values.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "csv/csv_import.h"
#include "format/header_line.h"
#include "format/output_form.h"
#include "format/value_rules.h"
#include "platform/chunk_runner.h"
#include "store/store.h"
#include "support/test_support.h"

namespace {

class RandomText {
  public:
    explicit RandomText(unsigned seed) : random_(seed) {}

    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }

    // A column name or type that a header line holds.
    std::string word() {
        static const std::string letters = "abcxyz019_";
        std::string text(1, letters[static_cast<std::size_t>(pick(6))]);
        for (int i = pick(6); i > 0; --i)
            text += letters[static_cast<std::size_t>(pick(static_cast<int>(letters.size())))];
        return text;
    }
    std::string type() {
        switch (pick(4)) {
            case 0:
                return "int";
            case 1:
                return "char(" + std::to_string(1 + pick(99)) + ")";
            default:
                return word();
        }
    }
    // A value: mostly ordinary bytes and apostrophes, now and then a byte
    // that a row line or a line treats apart, a number, or more characters
    // than a value may have.
    std::string value() {
        static const std::vector<std::string> pieces = {
            "a", "Z", "0", "7", " ", " ", "\t", "\"", "'", "(", ")", "\xC3\xA1", "-", ";", "\r"};
        static const std::vector<std::string> rare = {",", "\n", "\r\n", "\x1A",
                                                      std::string(1, '\0')};
        if (pick(6) == 0) return std::to_string(pick(2000) - 1000);
        std::string text;
        if (pick(20) == 0) text.assign(static_cast<std::size_t>(VALUE_SIZE - 5 + pick(10)), 'v');
        for (int i = pick(6); i > 0; --i) {
            const auto& from = pick(12) == 0 ? rare : pieces;
            text += from[static_cast<std::size_t>(pick(static_cast<int>(from.size())))];
        }
        return text;
    }

  private:
    std::mt19937 random_;
};

using Records = std::vector<Values>;

struct RandomTable {
    std::vector<std::string> names;
    std::vector<std::string> types;
    Records rows;
    std::vector<std::vector<bool>> quoted;  // row by row, value by value
};

// The input text of `table`, named "t", after a join list naming it, written
// by the format's own writers.
std::string input_text(const RandomTable& table) {
    std::vector<HeaderColumn> columns;
    for (std::size_t c = 0; c < table.names.size(); ++c)
        columns.push_back({table.names[c], table.types[c]});
    const std::vector<HeaderColumn> entries = {{"t", {}}};
    std::string text = header_line_text("j", entries, false) + "\r\n\r\n";
    text += header_line_text("t", columns, true);
    text += LINE_END;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const Values& row = table.rows[r];
        std::size_t room = LINE_END.size();
        for (const std::string& value : row)
            room += value.size() + 3;
        std::string line(room, '\0');
        char* at = line.data();
        for (std::size_t c = 0; c < row.size(); ++c)
            put_row_value<ValueCopy::exact>(at, c == 0, table.quoted[r][c], row[c].data(),
                                            row[c].size());
        line.resize(static_cast<std::size_t>(end_row_line(at) - line.data()));
        text += line;
    }
    return text + std::string(LINE_END);
}

// Whether the reader reads `text` back as `table`: its columns and its rows.
bool reads_back_as(const std::string& text, const RandomTable& table) {
    InputText input(text);
    if (!input.read() || input.store.count() != 2) return false;
    const Table& read = input.store.table(1);
    if (read.column_count != static_cast<int>(table.names.size())) return false;
    for (int c = 0; c < read.column_count; ++c)
        if (read.column_names[c] != table.names[static_cast<std::size_t>(c)] ||
            read.column_types[c] != table.types[static_cast<std::size_t>(c)])
            return false;
    if (read.rows.size() != table.rows.size()) return false;
    for (std::size_t r = 0; r < table.rows.size(); ++r)
        if (row_values(read, r) != table.rows[r]) return false;
    return true;
}

// A CSV file of `table`'s columns and rows, every field between double
// quotes.
std::string csv_of(const std::vector<std::string>& names, const Records& rows) {
    const auto record = [](const Values& fields) {
        std::string line;
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (f > 0) line += ',';
            line += '"';
            for (const char c : fields[f])
                line += c == '"' ? std::string("\"\"") : std::string(1, c);
            line += '"';
        }
        return line + "\n";
    };
    std::string csv = "sep=,\n" + record(names);
    for (const Values& row : rows)
        csv += record(row);
    return csv;
}

// Random schemas and values, written by the format's writers, each value
// between apostrophes or bare at random: the reader gives back the schema
// and the values exactly when every value survives a row line by the
// format's rule. The CSV import refuses a value exactly when, written as it
// writes one (between apostrophes unless it holds one), it would not
// survive; and what it accepts reads back whole.
TEST(FormatRoundTrip, WhatSurvivesTheWriterReadsBackAndTheImportTakesNothingElse) {
    RandomText random(35);
    int survived = 0;
    int imported = 0;
    for (int round = 0; round < 1000; ++round) {
        RandomTable table;
        const int columns = 1 + random.pick(4);
        for (int c = 0; c < columns; ++c) {
            table.names.push_back(random.word() + std::to_string(c));
            table.types.push_back(random.type());
        }
        bool survives = true;
        for (int r = 1 + random.pick(3); r > 0; --r) {
            Values row;
            std::vector<bool> quoted;
            for (int c = 0; c < columns; ++c) {
                row.push_back(random.value());
                quoted.push_back(random.pick(2) == 0);
                survives = survives && survives_row_line(row.back(), c, columns, quoted.back());

                const bool accepted = !value_fault(row.back(), c).has_value();
                EXPECT_EQ(accepted, survives_row_line(row.back(), c, columns,
                                                      fits_between_apostrophes(row.back())))
                    << "column " << c << " of " << columns << ": "
                    << testing::PrintToString(row.back());
            }
            table.rows.push_back(row);
            table.quoted.push_back(quoted);
        }
        const std::string text = input_text(table);
        ASSERT_EQ(reads_back_as(text, table), survives) << testing::PrintToString(text);
        survived += survives ? 1 : 0;

        // Only the rows whose every value the import accepts, as a CSV file.
        Records accepted;
        for (const Values& row : table.rows) {
            bool all = true;
            for (std::size_t c = 0; c < row.size(); ++c)
                all = all && !value_fault(row[c], static_cast<int>(c));
            if (all) accepted.push_back(row);
        }
        const std::string csv = csv_of(table.names, accepted);
        const std::vector<CsvSource> sources = {{"t.csv", csv, {}, {}}};
        ChunkRunner alone(1, 1);
        CsvImport import;
        Problem refusal;
        ASSERT_TRUE(plan_csv_import(sources, import, refusal, CsvWork{alone}))
            << testing::PrintToString(csv);
        std::string imported_text;
        ASSERT_TRUE(write_csv_import(
            import, sources,
            [&](std::string_view piece) {
                imported_text += piece;
                return true;
            },
            CsvWork{alone}));
        InputText input(imported_text);
        ASSERT_TRUE(input.read()) << testing::PrintToString(imported_text);
        const Table& read = input.store.table(1);
        ASSERT_EQ(read.rows.size(), accepted.size()) << testing::PrintToString(imported_text);
        for (std::size_t r = 0; r < accepted.size(); ++r)
            EXPECT_EQ(row_values(read, r), accepted[r]) << testing::PrintToString(imported_text);
        imported += static_cast<int>(accepted.size());
    }
    // Both outcomes are met often enough to mean something.
    EXPECT_GT(survived, 150);
    EXPECT_LT(survived, 850);
    EXPECT_GT(imported, 500);
}

}  // namespace
