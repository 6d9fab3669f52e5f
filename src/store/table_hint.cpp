// The hint beside a join list entry that names no table read.
#include "store/table_hint.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "format/header_rules.h"

namespace {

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

// A join list's entries are table names. A data table header read in its
// place gives entries that pair up as names and the types the data tables
// use, the first naming no table.
bool first_block_has_a_data_table_header(const Store& store) {
    const Table& list = store.join_list();
    if (list.column_count < 2 || list.column_count % 2 != 0) return false;
    if (store.find_table(list.column_names[0])) return false;
    for (int e = 1; e < list.column_count; e += 2)
        if (!is_a_data_table_type(store, list.column_names[e])) return false;
    return true;
}

std::vector<std::string_view> data_table_names(const Store& store) {
    std::vector<std::string_view> names;
    for (int index = 1; index < store.count(); ++index)
        names.emplace_back(store.table(index).name);
    return names;
}

TableHint hint_of(TableHint::Kind kind, std::string_view table = {}, long line = 0) {
    TableHint hint;
    hint.kind = kind;
    hint.table = table;
    hint.line = line;
    return hint;
}

// A row line that begins as a header: of the join list, which a header
// should have ended, or of a data table, whose block it is read in.
TableHint header_read_hint(const Store& store, long line, int table) {
    using Kind = TableHint::Kind;
    if (table == 0) return hint_of(Kind::join_list_not_ended, {}, line);
    return hint_of(Kind::header_read_as_row, store.table(table).name, line);
}

}  // namespace

int spelling_distance(std::string_view a, std::string_view b) {
    // Three rows of the table of distances between prefixes: the row of a's
    // prefix one shorter and two shorter are all a swap needs.
    const std::size_t width = b.size() + 1;
    std::vector<int> before_last(width), last(width), current(width);
    for (std::size_t j = 0; j < width; ++j)
        last[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = static_cast<int>(i);
        for (std::size_t j = 1; j < width; ++j) {
            const int replace = last[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({last[j] + 1, current[j - 1] + 1, replace});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], before_last[j - 2] + 1);
        }
        before_last.swap(last);
        last.swap(current);
    }
    return last[b.size()];
}

int typo_tolerance(std::size_t length) {
    constexpr std::size_t SHORT_NAME = 4;
    const int tolerance = length <= SHORT_NAME ? 1 : 2;
    return std::min(tolerance, static_cast<int>(length) - 1);
}

std::vector<std::string_view> closest_by_spelling(std::string_view name,
                                                  const std::vector<std::string_view>& names) {
    struct Near {
        int distance;
        std::string_view name;
    };
    const int tolerance = typo_tolerance(name.size());
    std::vector<Near> near;
    for (const std::string_view candidate : names) {
        const bool seen = std::any_of(near.begin(), near.end(),
                                      [&](const Near& n) { return n.name == candidate; });
        if (seen) continue;
        const int distance = spelling_distance(name, candidate);
        if (distance <= tolerance) near.push_back({distance, candidate});
    }
    std::stable_sort(near.begin(), near.end(),
                     [](const Near& a, const Near& b) { return a.distance < b.distance; });
    std::vector<std::string_view> closest;
    for (const Near& n : near)
        closest.push_back(n.name);
    return closest;
}

TableHint table_hint(const Store& store, int entry) {
    using Kind = TableHint::Kind;
    const Table& list = store.join_list();
    const char* name = list.column_names[entry];
    if (name[0] == '\0') return hint_of(Kind::empty_entry);
    const HeaderLikeRows& headers = store.header_like_rows();
    if (const auto& seen = headers.of_entry[entry])
        return header_read_hint(store, seen->line, seen->table);
    if (first_block_has_a_data_table_header(store)) return hint_of(Kind::no_join_list, list.name);
    if (headers.in_join_list) return header_read_hint(store, *headers.in_join_list, 0);
    // A join list has no rows.
    if (list.rows.size() > 0) return hint_of(Kind::no_join_list, list.name);
    for (int index = 1; index < store.count(); ++index)
        if (near_miss(store.table(index).name, name))
            return hint_of(Kind::similar_table, store.table(index).name);
    const std::vector<std::string_view> names = data_table_names(store);
    const std::vector<std::string_view> misspelt = closest_by_spelling(name, names);
    if (!misspelt.empty()) {
        TableHint hint = hint_of(Kind::misspelt_tables);
        hint.tables.assign(misspelt.begin(), misspelt.end());
        return hint;
    }
    // No name is close: the names that there are, the first few.
    if (names.empty()) return hint_of(Kind::none);
    TableHint hint = hint_of(Kind::tables_read);
    const std::size_t listed = std::min(names.size(), TableHint::MOST_TABLES_LISTED);
    hint.tables.assign(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(listed));
    hint.more_tables = names.size() > listed;
    return hint;
}
