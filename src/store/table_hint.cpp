// The hint beside a join list entry that names no table read.
#include <string_view>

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

bool is_a_data_table_type(const Store& store, const char* text) {
    for (int index = 1; index < store.count(); ++index) {
        const Table& table = store.table(index);
        for (int c = 0; c < table.column_count; ++c)
            if (text_equal(table.column_types[c], text)) return true;
    }
    return false;
}

// A join list has no rows, and its entries are table names. A data table
// read in its place has rows, or entries that pair up as names and the types
// the data tables use, the first naming no table.
bool first_block_is_a_data_table(const Store& store) {
    const Table& list = store.join_list();
    if (list.rows.size() > 0) return true;
    if (list.column_count < 2 || list.column_count % 2 != 0) return false;
    if (store.find_table(list.column_names[0]) != NO_TABLE) return false;
    for (int e = 1; e < list.column_count; e += 2)
        if (!is_a_data_table_type(store, list.column_names[e])) return false;
    return true;
}

}  // namespace

// An empty entry first, then a join list that is not one, then a near miss.
TableHint Store::hint_for_missing(const char* entry) const {
    using Kind = TableHint::Kind;
    if (entry[0] == '\0') return {Kind::empty_entry};
    if (first_block_is_a_data_table(*this)) return {Kind::no_join_list, join_list().name};
    for (int index = 1; index < count(); ++index)
        if (near_miss(table(index).name, entry)) return {Kind::similar_table, table(index).name};
    return {};
}
