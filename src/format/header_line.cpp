#include "format/header_line.h"

#include <cstring>

namespace {

std::size_t skip_spaces(std::string_view line, std::size_t pos) {
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    return pos;
}

// Moves past the separator at `pos` and the spaces after it; true when the
// line ends there.
bool step_past_separator(std::string_view line, std::size_t& pos) {
    pos = skip_spaces(line, pos + 1);
    return pos == line.size();
}

// Copies `text` into a field of `size` bytes; false when it does not fit.
bool store_text(std::string_view text, char* field, std::size_t size) {
    if (text.size() > size - 1) return false;
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}

enum class Entry { read, unclosed, too_long };

// Scans one column entry from `pos` into `field`. A space or "," ends it, and
// so does a ")" outside any parentheses the entry opened; `nesting` carries
// the depth from entry to entry. On success `pos` is left at the separator.
Entry scan_entry(std::string_view line, std::size_t& pos, int& nesting, char* field,
                 std::size_t size) {
    const std::size_t start = pos;
    for (;; ++pos) {
        if (pos == line.size()) return Entry::unclosed;
        const char c = line[pos];
        if (c == ' ' || c == ',' || (c == ')' && nesting == 0)) break;
        if (c == '(') ++nesting;
        if (c == ')') --nesting;
    }
    return store_text(line.substr(start, pos - start), field, size) ? Entry::read : Entry::too_long;
}

// How far reading got in a header line's column list, kept so that a
// refusal can show the columns as they were split.
struct ListScan {
    std::string_view line;
    Schema& schema;
    bool with_types;
    std::optional<Problem>& refusal;
    int count = 0;                                       // the columns read whole
    bool name_read = false;                              // the name of column `count` is read
    std::size_t entry_start{};                           // where the entry being scanned began
    std::size_t closing_paren = std::string_view::npos;  // the first ")" ending an entry
};

Problem& refuse(std::optional<Problem>& refusal, Problem::Kind kind) {
    return refusal.emplace(kind);
}

// Every entry read, a column's name and type one after the other, and last
// the entry that the line's end cut off when `cut_off`.
std::vector<std::string> entries_as_split(const ListScan& scan, bool cut_off) {
    std::vector<std::string> entries;
    for (int c = 0; c < scan.count; ++c) {
        entries.emplace_back(scan.schema.column_names[c]);
        if (scan.with_types) entries.emplace_back(scan.schema.column_types[c]);
    }
    if (scan.name_read) entries.emplace_back(scan.schema.column_names[scan.count]);
    if (cut_off) entries.emplace_back(scan.line.substr(scan.entry_start));
    return entries;
}

// Refuses a column list that the line's end left open: `kind` says how (and
// `text` what it names), unless text after the list's closing ")" caused it,
// which is then named. The kinds about a column list show it as it was split.
void refuse_open_list(const ListScan& scan, Problem::Kind kind, std::string_view text,
                      bool cut_off) {
    if (scan.closing_paren != std::string_view::npos) {
        const std::string_view after =
            scan.line.substr(skip_spaces(scan.line, scan.closing_paren + 1));
        if (!after.empty()) {
            kind = Problem::Kind::text_after_column_list;
            text = after;
        }
    }
    Problem& refusal = refuse(scan.refusal, kind);
    refusal.text = text;
    refusal.columns = ColumnsRead{entries_as_split(scan, cut_off), scan.with_types};
}

// Scans the next entry of the list into `field` and moves past its separator
// and the spaces after it; `line_ended` tells whether the line ends there.
bool scan_list_entry(ListScan& scan, std::size_t& pos, int& nesting, char* field, std::size_t size,
                     Problem::Kind too_long, bool& line_ended) {
    scan.entry_start = pos;
    switch (scan_entry(scan.line, pos, nesting, field, size)) {
        case Entry::read:
            break;
        case Entry::unclosed:
            refuse_open_list(scan, Problem::Kind::column_list_not_closed, {}, true);
            return false;
        case Entry::too_long:
            refuse(scan.refusal, too_long);
            return false;
    }
    if (scan.line[pos] == ')' && scan.closing_paren == std::string_view::npos)
        scan.closing_paren = pos;
    line_ended = step_past_separator(scan.line, pos);
    return true;
}

// Reads the column list that begins at `pos`, right after the "(".
void read_column_list(ListScan& scan, std::size_t pos) {
    int nesting = 0;
    bool line_ended = pos == scan.line.size();
    while (!line_ended) {
        if (scan.count == MAX_COLUMNS) {
            refuse(scan.refusal, Problem::Kind::too_many_columns);
            return;
        }
        pos = skip_spaces(scan.line, pos);
        char* name = scan.schema.column_names[scan.count];
        if (!scan_list_entry(scan, pos, nesting, name, COLUMN_NAME_SIZE,
                             Problem::Kind::column_name_too_long, line_ended))
            return;
        if (scan.with_types) {
            scan.name_read = true;
            if (line_ended) {
                refuse_open_list(scan, Problem::Kind::missing_type, name, false);
                return;
            }
            if (!scan_list_entry(scan, pos, nesting, scan.schema.column_types[scan.count],
                                 COLUMN_TYPE_SIZE, Problem::Kind::column_type_too_long, line_ended))
                return;
            scan.name_read = false;
        }
        ++scan.count;
    }
    scan.schema.column_count = scan.count;
}

}  // namespace

std::optional<Problem> read_header_line(std::string_view line, Schema& schema, bool with_types) {
    std::optional<Problem> refusal;
    const std::size_t start = skip_spaces(line, 0);
    const std::size_t paren = line.find('(', start);
    if (paren == std::string_view::npos) {
        // Its words tell a line of blanks apart.
        refuse(refusal, Problem::Kind::no_opening_paren).text = line;
        return refusal;
    }
    if (!store_text(line.substr(start, paren - start), schema.name, TABLE_NAME_SIZE)) {
        refuse(refusal, Problem::Kind::table_name_too_long);
        return refusal;
    }
    ListScan scan{line, schema, with_types, refusal};
    read_column_list(scan, paren + 1);
    return refusal;
}

std::vector<HeaderColumn> header_columns(const Schema& schema) {
    std::vector<HeaderColumn> columns;
    for (int c = 0; c < schema.column_count; ++c)
        columns.push_back(header_column(schema, c));
    return columns;
}

std::string column_text(const HeaderColumn& column) {
    std::string text(column.name);
    text += ' ';
    text += column.type;
    return text;
}

std::string column_list_text(const std::vector<HeaderColumn>& columns, bool with_types) {
    std::string list;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) list += ", ";
        list += with_types ? column_text(columns[c]) : std::string(columns[c].name);
    }
    return list;
}

std::string header_line_text(std::string_view name, const std::vector<HeaderColumn>& columns,
                             bool with_types) {
    std::string line(name);
    line += '(';
    line += column_list_text(columns, with_types);
    line += ')';
    return line;
}

bool header_reads_back(const Schema& schema, bool with_types) {
    const std::string line = header_line_text(schema.name, header_columns(schema), with_types);
    if (line.size() > static_cast<std::size_t>(LINE_SIZE - 1)) return false;
    Schema again{};
    if (read_header_line(line, again, with_types)) return false;
    if (std::strcmp(again.name, schema.name) != 0 || again.column_count != schema.column_count)
        return false;
    for (int c = 0; c < schema.column_count; ++c) {
        if (std::strcmp(again.column_names[c], schema.column_names[c]) != 0) return false;
        if (with_types && std::strcmp(again.column_types[c], schema.column_types[c]) != 0)
            return false;
    }
    return true;
}
