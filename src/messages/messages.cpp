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

std::vector<std::string> message_forms() {
    const auto about_line = [](std::string_view message) {
        return "<input>:<line>: " + std::string(message);
    };
    const auto followed_by = [](std::string_view message, std::string_view what) {
        return std::string(message) + std::string(what);
    };
    return {
        std::string(USAGE_MESSAGE),
        std::string(USAGE_EXAMPLE),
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
    };
}
