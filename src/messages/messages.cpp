#include "messages/messages.h"

#include <cstdio>
#include <cstdlib>

#include "platform/process.h"
#include "platform/processors.h"
#include "store/limits.h"
#include "store/store.h"

#ifndef KOTELIX_VERSION
#error "KOTELIX_VERSION is set by CMakeLists.txt from project(VERSION)"
#endif

namespace {

// Begins the version line; the version follows.
constexpr std::string_view VERSION_LINE = "kotelix ";

// "<what> (legfeljebb <limit>[ <unit>])".
std::string at_most(std::string_view what, int limit, std::string_view unit = {}) {
    std::string text(what);
    text += " (legfeljebb ";
    text += std::to_string(limit);
    if (!unit.empty()) {
        text += ' ';
        text += unit;
    }
    text += ')';
    return text;
}

// A field of `size` bytes holds a text of one byte less, its terminator
// taking the last.
int longest_text(int size) {
    return size - 1;
}

// The texts of the report of --check, with every number given as text, so
// that the manual's forms come from the same place as the lines.
std::string at_input_line(std::string_view input, std::string_view line) {
    return std::string(input) + ":" + std::string(line) + ": ";
}

std::string join_list_text(std::string_view input, std::string_view line, std::string_view entries,
                           std::string_view quoted_entries) {
    return at_input_line(input, line) + "tablalista: " + std::string(entries) + " nev (" +
           std::string(quoted_entries) + ")";
}

std::string table_text(std::string_view input, std::string_view line, std::string_view table,
                       std::string_view columns, std::string_view column_list,
                       std::string_view rows) {
    return at_input_line(input, line) + "tabla " + quoted(table) + ": " + std::string(columns) +
           " oszlop (" + std::string(column_list) + "), " + std::string(rows) + " sor";
}

std::string join_text(std::string_view number) {
    return std::string(number) + ". osszekapcsolas: ";
}

std::string equi_join_text(std::string_view number, std::string_view operands,
                           std::string_view column) {
    return join_text(number) + std::string(operands) +
           ", osszekapcsolo oszlop: " + std::string(column);
}

std::string product_text(std::string_view number, std::string_view operands) {
    return join_text(number) + std::string(operands) +
           ", szorzat: nincs azonos nevu es azonos tipusu oszloppar";
}

std::string type_differs_text(std::string_view number, std::string_view left_column,
                              std::string_view right_column) {
    return join_text(number) + "azonos nevu, de mas tipusu oszlopok: " + std::string(left_column) +
           " / " + std::string(right_column);
}

// Before a count of result rows that passed what 64 bits hold.
constexpr std::string_view AT_LEAST = "legalabb ";

std::string result_text(std::string_view rows, std::string_view columns) {
    return "eredmeny: " + std::string(rows) + " sor, " + std::string(columns) + " oszlop";
}

std::string_view warning_about(CheckWarning kind) {
    switch (kind) {
        case CheckWarning::short_row:
            return "kevesebb ertek all a sorban, mint ahany oszlopa van a tablanak: a hianyzo "
                   "ertekek uresek";
        case CheckWarning::blank_row:
            return "a sorban csak szokoz vagy tabulator all: nem ures sor, ezert nem zarja le a "
                   "tablat";
        case CheckWarning::header_like_row:
            return "a sor fejlecnek latszik, de az elozo tabla sora lett: ures sor kell elotte";
        case CheckWarning::spreadsheet_row:
            return "a sor egyetlen erteke pontosvesszot vagy idezojelet tartalmaz: az ertekeket "
                   "vesszo valasztja el, es aposztrofok koze tehetok";
    }
    return {};
}

constexpr CheckWarning CHECK_WARNINGS[] = {CheckWarning::short_row, CheckWarning::blank_row,
                                           CheckWarning::header_like_row,
                                           CheckWarning::spreadsheet_row};

std::string warning_text(std::string_view input, std::string_view line, CheckWarning kind,
                         std::string_view table, std::string_view count) {
    return at_input_line(input, line) + "figyelmeztetes: " + std::string(warning_about(kind)) +
           " (" + quoted(table) + " blokk, " + std::string(count) + " ilyen sor)";
}

}  // namespace

void out_of_memory() {
    claim_process_end();
    std::fflush(stdout);
    std::fwrite(OUT_OF_MEMORY.data(), 1, OUT_OF_MEMORY.size(), stderr);
    std::fputc('\n', stderr);
    end_process(1);
}

std::string threads_help_message() {
    return std::string(THREADS_VARIABLE) +
           "=N: N szalon fut (alapesetben a hasznalhato processzorok szama, legfeljebb " +
           std::to_string(MOST_THREADS_BY_DEFAULT) + ")";
}

std::string version_message() {
    return std::string(VERSION_LINE) + KOTELIX_VERSION;
}

std::string quoted(std::string_view text) {
    std::string out(1, '\'');
    out += text;
    out += '\'';
    return out;
}

std::string columns_read_note(std::string_view columns) {
    return " (beolvasott oszlopok: " + std::string(columns) + ")";
}

std::string similar_table_hint(std::string_view table) {
    return "Hasonlo nevu tabla: " + quoted(table) +
           " (a nevben a szokoz es a kis- es nagybetu is szamit)";
}

std::string no_join_list_hint(std::string_view first_block) {
    return "Az elso blokk mindig a tablalista, de ez adattablanak latszik: " + quoted(first_block);
}

std::string table_hint_message(const TableHint& hint) {
    switch (hint.kind) {
        case TableHint::Kind::none:
            break;
        case TableHint::Kind::empty_entry:
            return std::string(EMPTY_ENTRY_HINT);
        case TableHint::Kind::no_join_list:
            return no_join_list_hint(hint.table);
        case TableHint::Kind::similar_table:
            return similar_table_hint(hint.table);
    }
    return {};
}

std::string line_too_long_message() {
    return at_most("tul hosszu sor", longest_text(LINE_SIZE), "karakter");
}

std::string too_many_tables_message() {
    return at_most("tul sok tabla", MAX_DATA_TABLES, "adattabla");
}

std::string table_name_too_long_message() {
    return at_most("tul hosszu tablanev", longest_text(TABLE_NAME_SIZE), "karakter");
}

std::string column_name_too_long_message() {
    return at_most("tul hosszu oszlopnev", longest_text(COLUMN_NAME_SIZE), "karakter");
}

std::string column_type_too_long_message() {
    return at_most("tul hosszu oszloptipus", longest_text(COLUMN_TYPE_SIZE), "karakter");
}

std::string value_too_long_message() {
    return at_most("tul hosszu ertek", longest_text(VALUE_SIZE), "karakter");
}

std::string too_many_columns_message() {
    return at_most("tul sok oszlop", MAX_COLUMNS);
}

std::string too_many_values_message() {
    return at_most("tul sok ertek", MAX_COLUMNS);
}

std::string result_too_wide_message() {
    return at_most("Az eredmeny tul sok oszlopbol allna", MAX_COLUMNS);
}

std::string check_join_list_line(std::string_view input, long line, int entries,
                                 std::string_view quoted_entries) {
    return join_list_text(input, std::to_string(line), std::to_string(entries), quoted_entries);
}

std::string check_table_line(std::string_view input, long line, std::string_view table, int columns,
                             std::string_view column_list, std::size_t rows) {
    return table_text(input, std::to_string(line), table, std::to_string(columns), column_list,
                      std::to_string(rows));
}

std::string check_first_operands(std::string_view left_table, std::string_view right_table) {
    return quoted(left_table) + " es " + quoted(right_table);
}

std::string check_later_operands(std::string_view right_table) {
    return "az eddigi eredmeny es " + quoted(right_table);
}

std::string check_equi_join_line(int number, std::string_view operands, std::string_view column) {
    return equi_join_text(std::to_string(number), operands, column);
}

std::string check_product_line(int number, std::string_view operands) {
    return product_text(std::to_string(number), operands);
}

std::string check_type_differs_line(int number, std::string_view left_column,
                                    std::string_view right_column) {
    return type_differs_text(std::to_string(number), left_column, right_column);
}

std::string check_result_line(std::uint64_t rows, bool at_least, int columns) {
    const std::string count = std::to_string(rows);
    return result_text(at_least ? std::string(AT_LEAST) + count : count, std::to_string(columns));
}

std::string check_warning(std::string_view input, long line, CheckWarning kind,
                          std::string_view table, long count) {
    return warning_text(input, std::to_string(line), kind, table, std::to_string(count));
}

std::vector<std::string> message_forms() {
    const auto about_line = [](std::string_view message) {
        return "<input>:<line>: " + std::string(message);
    };
    const auto followed_by = [](std::string_view message, std::string_view what) {
        return std::string(message) + std::string(what);
    };
    std::vector<std::string> forms = {
        std::string(USAGE_MESSAGE),
        std::string(USAGE_EXAMPLE),
        std::string(CHECK_HELP),
        threads_help_message(),
        std::string(MANUAL_POINTER),
        followed_by(VERSION_LINE, "<version>"),
        followed_by(INPUT_NOT_OPENED, "<input>"),
        followed_by(INPUT_NOT_READ, "<input>"),
        about_line(line_too_long_message()),
        about_line(too_many_tables_message()),
        about_line(NO_OPENING_PAREN),
        about_line(std::string(COLUMN_LIST_NOT_CLOSED) + columns_read_note("<columns>")),
        about_line(ZERO_BYTE),
        about_line(LOOKS_LIKE_UTF16),
        about_line(followed_by(TEXT_AFTER_COLUMN_LIST, quoted("<text>")) +
                   columns_read_note("<columns>")),
        about_line(followed_by(MISSING_TYPE, quoted("<column>")) + columns_read_note("<columns>")),
        about_line(table_name_too_long_message()),
        about_line(column_name_too_long_message()),
        about_line(column_type_too_long_message()),
        about_line(value_too_long_message()),
        about_line(too_many_columns_message()),
        about_line(too_many_values_message()),
        followed_by(TABLE_NOT_FOUND, "<entry>"),
        similar_table_hint("<table>"),
        std::string(EMPTY_ENTRY_HINT),
        no_join_list_hint("<table>"),
        result_too_wide_message(),
        followed_by(OUTPUT_NOT_OPENED, "<output>"),
        followed_by(OUTPUT_NOT_WRITTEN, "<output>"),
        followed_by(OUTPUT_KEPT_IN, "<file>"),
        std::string(OUT_OF_MEMORY),
        join_list_text("<input>", "<line>", "<count>", "<entries>"),
        table_text("<input>", "<line>", "<table>", "<count>", "<columns>", "<rows>"),
        equi_join_text("<number>", "<operands>", "<column>"),
        product_text("<number>", "<operands>"),
        check_first_operands("<table>", "<table>"),
        check_later_operands("<table>"),
        type_differs_text("<number>", "<column>", "<column>"),
        result_text("<rows>", "<count>"),
        result_text(std::string(AT_LEAST) + "<rows>", "<count>"),
        std::string(CHECK_NO_JOIN),
    };
    for (const CheckWarning kind : CHECK_WARNINGS)
        forms.push_back(warning_text("<input>", "<line>", kind, "<table>", "<count>"));
    return forms;
}
