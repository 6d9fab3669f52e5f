// The hint beside a join list entry that names no table read.
#include "store/table_hint.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "format/limits.h"
#include "format/text_lines.h"
#include "platform/memory_limit.h"
#include "platform/process.h"
#include "platform/text_file.h"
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

std::string_view without_leading_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    return text;
}

// The name of a header line as the reader takes it: after the spaces that
// begin the line, up to the first "(".
std::string_view header_name(std::string_view line) {
    const std::size_t start = std::min(line.find_first_not_of(' '), line.size());
    return line.substr(start, line.find('(', start) - start);
}

// Keeps the row line at `line` unless an earlier one of its kind was kept.
void keep_first(HeaderRead& kept, long line, int block, std::string_view table) {
    if (kept.line == 0) kept = {line, block, std::string(table)};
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
    if (store.find_table(list.column_names[0]) != NO_TABLE) return false;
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

TableHint header_read_hint(const HeaderRead& found) {
    using Kind = TableHint::Kind;
    if (found.block == 0) return hint_of(Kind::join_list_not_ended, {}, found.line);
    return hint_of(Kind::header_read_as_row, found.table, found.line);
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

bool begins_header_of(std::string_view line, std::string_view name) {
    line = without_leading_blanks(line);
    if (name.empty() || !line.starts_with(name)) return false;
    return without_leading_blanks(line.substr(name.size())).starts_with('(');
}

bool looks_like_header(std::string_view line) {
    line = without_leading_blanks(line);
    const std::size_t paren = line.find('(');
    if (paren == std::string_view::npos) return false;
    const std::string_view name = without_blank_ends(line.substr(0, paren));
    return !name.empty() && name.find_first_of(",'") == std::string_view::npos;
}

HeadersReadAsRows find_headers_read_as_rows(const char* path, std::string_view name,
                                            std::string_view unreadable_line) {
    HeadersReadAsRows found;
    // Opening a FIFO anew would wait for a writer, and a pipe has nothing
    // left to read.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return found;
    InputFile input;
    if (!input.open(path)) return found;
    MemoryGuard memory;
    input.load(memory);
    const MappedReadGuard cut_short(input.mapped() ? input.text() : std::string_view(),
                                    unreadable_line);
    LineCursor lines(input.text(), input.bad(), LINE_SIZE - 1);
    int block = -1;
    bool in_block = false;
    std::string table;
    long line_number = 0;
    // The first read took the file whole; one that changed since gets no
    // hint from where it stops being readable.
    for (TextLine got; found.of_name.line == 0 && lines.next(got) == NextLine::line;) {
        if (got.too_long) break;
        ++line_number;
        const std::string_view line = got.text;
        if (line.empty()) {
            in_block = false;
        } else if (!in_block) {
            in_block = true;
            ++block;
            table = header_name(line);
        } else if (begins_header_of(line, name)) {
            keep_first(found.of_name, line_number, block, table);
        } else if (block == 0 && looks_like_header(line)) {
            keep_first(found.in_join_list, line_number, block, table);
        }
    }
    return found;
}

TableHint Store::hint_for_missing(const char* entry) const {
    using Kind = TableHint::Kind;
    if (entry[0] == '\0') return hint_of(Kind::empty_entry);
    // Only here, on the way to the end of a failed run, is the input read a
    // second time: a successful run keeps no line numbers of its rows.
    const HeadersReadAsRows headers =
        find_headers_read_as_rows(source_.c_str(), entry, unreadable_line_);
    if (headers.of_name.line != 0) return header_read_hint(headers.of_name);
    const Table& list = join_list();
    if (first_block_has_a_data_table_header(*this)) return hint_of(Kind::no_join_list, list.name);
    if (headers.in_join_list.line != 0) return header_read_hint(headers.in_join_list);
    // A join list has no rows.
    if (list.rows.size() > 0) return hint_of(Kind::no_join_list, list.name);
    for (int index = 1; index < count(); ++index)
        if (near_miss(table(index).name, entry))
            return hint_of(Kind::similar_table, table(index).name);
    const std::vector<std::string_view> misspelt =
        closest_by_spelling(entry, data_table_names(*this));
    TableHint hint = hint_of(misspelt.empty() ? Kind::none : Kind::misspelt_tables);
    hint.tables.assign(misspelt.begin(), misspelt.end());
    return hint;
}
