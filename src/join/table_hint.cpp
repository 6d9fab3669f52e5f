#include "join/table_hint.h"

#include <string_view>

#include "join/join_execution.h"
#include "join/join_planning.h"
#include "messages/messages.h"
#include "store/store.h"

namespace {

// Invisible at the ends of a name: a space before "(" belongs to the table's
// name, and a tab is an ordinary character anywhere.
bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view without_blank_ends(std::string_view text) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal but for blanks at either end and the case of ASCII letters.
bool near_miss(std::string_view a, std::string_view b) {
    a = without_blank_ends(a);
    b = without_blank_ends(b);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool is_a_data_table_type(const char* text) {
    for (int slot = 1; slot < table_count; ++slot)
        for (int c = 0; c < tables[slot].column_count; ++c)
            if (text_equal(tables[slot].column_types[c], text)) return true;
    return false;
}

// A join list has no rows, and its entries are table names. A data table
// read in its place has rows, or entries that pair up as names and the types
// the data tables use, the first naming no table.
bool first_block_is_a_data_table() {
    const Table& list = tables[JOIN_LIST_SLOT];
    if (list.rows.size() > 0) return true;
    if (list.column_count < 2 || list.column_count % 2 != 0) return false;
    if (find_table_slot(list.column_names[0]) != NO_JOIN) return false;
    for (int e = 1; e < list.column_count; e += 2)
        if (!is_a_data_table_type(list.column_names[e])) return false;
    return true;
}

}  // namespace

std::string table_not_found_hint(const char* entry) {
    if (entry[0] == '\0') return std::string(EMPTY_ENTRY_HINT);
    if (first_block_is_a_data_table()) return no_join_list_hint(tables[JOIN_LIST_SLOT].name);
    for (int slot = 1; slot < table_count; ++slot)
        if (near_miss(tables[slot].name, entry)) return similar_table_hint(tables[slot].name);
    return {};
}
