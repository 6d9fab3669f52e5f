#include "input/input_reader.h"

#include <cstring>
#include <string>
#include <string_view>

#include "input/row_values.h"
#include "messages/messages.h"
#include "store/store.h"

namespace {

// One line of input, zero-terminated right after its characters.
struct Line {
    char text[LINE_SIZE];
    std::size_t length;

    bool empty() const { return text[0] == '\0'; }
};

// The input being read and where its refusal goes.
struct Reader {
    InputFile& input;
    InputRefusal& refusal;
};

// Refuses the line just read, for `what`.
void report(Reader& reader, std::string_view what) {
    reader.refusal.unreadable = false;
    reader.refusal.line = reader.input.line_number();
    reader.refusal.text = what;
}

// Whether every byte of `text` at the positions of one parity (from `from`
// in steps of two) is zero.
bool zero_at_every_other(std::string_view text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); i += 2)
        if (text[i] != '\0') return false;
    return true;
}

// Whether the first line looks like UTF-16 text: it begins with a byte order
// mark, or it holds a zero byte with other bytes before and after it, as
// every Latin letter of UTF-16 has, or, for a line of one letter ("A\0" or
// "\0A\0", the zero of its line end left for the next line), its zero bytes
// stand at every other place.
bool looks_like_utf16(const Line& line) {
    const std::string_view text(line.text, line.length);
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) return true;
    const std::size_t first = text.find_first_not_of('\0');
    if (first == std::string_view::npos) return false;
    const std::size_t last = text.find_last_not_of('\0');
    if (text.substr(first, last - first).find('\0') != std::string_view::npos) return true;
    return text.size() >= 2 && (zero_at_every_other(text, 0) || zero_at_every_other(text, 1));
}

// Reads the next line; false (with a refusal) when the line is too long,
// holds a zero byte (the file is not text), or the file could not be read.
bool read_line(Reader& reader, Line& line) {
    InputFile& input = reader.input;
    line.length = input.read_line(line.text, LINE_SIZE);
    if (input.bad()) {
        reader.refusal = InputRefusal{true, 0, {}};
        return false;
    }
    if (input.line_number() == 1 && looks_like_utf16(line)) {
        report(reader, LOOKS_LIKE_UTF16);
        return false;
    }
    if (std::memchr(line.text, '\0', line.length) != nullptr) {
        report(reader, ZERO_BYTE);
        return false;
    }
    if (input.fail() && !input.eof()) {
        report(reader, line_too_long_message());
        return false;
    }
    return true;
}

std::size_t skip_spaces(const Line& line, std::size_t pos) {
    while (line.text[pos] == ' ')
        ++pos;
    return pos;
}

// Moves past the separator at `pos` and the spaces after it; true when the
// line ends there.
bool step_past_separator(const Line& line, std::size_t& pos) {
    pos = skip_spaces(line, pos + 1);
    return line.text[pos] == '\0';
}

// Copies `text` into a field of `size` bytes; false when it does not fit. A
// line never holds a zero byte here: read_line refuses such a line.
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
Entry scan_entry(const Line& line, std::size_t& pos, int& nesting, char* field, std::size_t size) {
    const std::size_t start = pos;
    for (;; ++pos) {
        if (pos == line.length) return Entry::unclosed;
        const char c = line.text[pos];
        if (c == ' ' || c == ',' || (c == ')' && nesting == 0)) break;
        if (c == '(') ++nesting;
        if (c == ')') --nesting;
    }
    const std::string_view text(line.text + start, pos - start);
    return store_text(text, field, size) ? Entry::read : Entry::too_long;
}

// The text of `line` from `pos` to its end.
std::string_view rest_of_line(const Line& line, std::size_t pos) {
    return std::string_view(line.text + pos, line.length - pos);
}

// How far the reader got in a header line's column list, kept so that a
// refusal can show the columns as the reader split them: a space before a
// "," makes an empty entry and shifts names and types, which the header line
// itself does not show.
struct ListScan {
    Reader& reader;
    const Line& line;
    Table& table;
    bool with_types;
    int count = 0;                                       // the columns read whole
    bool name_read = false;                              // the name of column `count` is read
    std::size_t entry_start{};                           // where the entry being scanned began
    std::size_t closing_paren = std::string_view::npos;  // the first ")" ending an entry
};

// "'a' 'int', '' 'b', 'int'": each entry read between apostrophes, a column's
// name and type side by side, and last the entry that the line's end cut off
// when `cut_off`.
std::string columns_as_split(const ListScan& scan, bool cut_off) {
    std::string split;
    const auto add = [&](std::string_view entry, bool new_column) {
        if (!split.empty()) split += new_column ? ", " : " ";
        split += quoted(entry);
    };
    for (int c = 0; c < scan.count; ++c) {
        add(scan.table.column_names[c], true);
        if (scan.with_types) add(scan.table.column_types[c], false);
    }
    if (scan.name_read) add(scan.table.column_names[scan.count], true);
    if (cut_off) add(rest_of_line(scan.line, scan.entry_start), !scan.name_read);
    return split;
}

// Reports a column list that the line's end left open: `what` says how,
// unless text after the list's closing ")" caused it, which is then named.
void report_open_list(const ListScan& scan, std::string what, bool cut_off) {
    if (scan.closing_paren != std::string_view::npos) {
        const std::string_view after =
            rest_of_line(scan.line, skip_spaces(scan.line, scan.closing_paren + 1));
        if (!after.empty()) what = std::string(TEXT_AFTER_COLUMN_LIST) + quoted(after);
    }
    report(scan.reader, what + columns_read_note(columns_as_split(scan, cut_off)));
}

// Scans the next entry of the list into `field` and moves past its separator
// and the spaces after it; `line_ended` tells whether the line ends there.
bool scan_list_entry(ListScan& scan, std::size_t& pos, int& nesting, char* field, std::size_t size,
                     std::string (*too_long_message)(), bool& line_ended) {
    scan.entry_start = pos;
    switch (scan_entry(scan.line, pos, nesting, field, size)) {
        case Entry::read:
            break;
        case Entry::unclosed:
            report_open_list(scan, std::string(COLUMN_LIST_NOT_CLOSED), true);
            return false;
        case Entry::too_long:
            report(scan.reader, too_long_message());
            return false;
    }
    if (scan.line.text[pos] == ')' && scan.closing_paren == std::string_view::npos)
        scan.closing_paren = pos;
    line_ended = step_past_separator(scan.line, pos);
    return true;
}

// Fills name, column count, column names and (unless `with_types` is false)
// column types of `table` from a header line.
bool read_header(Reader& reader, const Line& line, Table& table, bool with_types) {
    std::size_t pos = skip_spaces(line, 0);
    const char* paren =
        static_cast<const char*>(std::memchr(line.text + pos, '(', line.length - pos));
    if (paren == nullptr) {
        report(reader, NO_OPENING_PAREN);
        return false;
    }
    const std::size_t paren_pos = static_cast<std::size_t>(paren - line.text);
    if (!store_text(std::string_view(line.text + pos, paren_pos - pos), table.name,
                    TABLE_NAME_SIZE)) {
        report(reader, table_name_too_long_message());
        return false;
    }
    pos = paren_pos + 1;

    ListScan scan{reader, line, table, with_types};
    int nesting = 0;
    bool line_ended = line.text[pos] == '\0';
    while (!line_ended) {
        if (scan.count == MAX_COLUMNS) {
            report(reader, too_many_columns_message());
            return false;
        }
        pos = skip_spaces(line, pos);
        char* name = table.column_names[scan.count];
        if (!scan_list_entry(scan, pos, nesting, name, COLUMN_NAME_SIZE,
                             column_name_too_long_message, line_ended))
            return false;
        if (with_types) {
            scan.name_read = true;
            if (line_ended) {
                report_open_list(scan, std::string(MISSING_TYPE) + quoted(name), false);
                return false;
            }
            if (!scan_list_entry(scan, pos, nesting, table.column_types[scan.count],
                                 COLUMN_TYPE_SIZE, column_type_too_long_message, line_ended))
                return false;
            scan.name_read = false;
        }
        ++scan.count;
    }
    table.column_count = scan.count;
    return true;
}

// Splits a row line into values and adds them to the table's rows as one
// row of exactly `column_count` values: values past the count are checked
// but not kept, and the count's values that the line gives none for are
// empty texts.
bool read_row(Reader& reader, const Line& line, Rows& rows, int column_count) {
    // Each value kept takes at most its characters of the line and a
    // terminator.
    char* const row = rows.start_row(line.length + static_cast<std::size_t>(column_count));
    char* out = row;
    int values = 0;
    const bool split = for_each_value(std::string_view(line.text, line.length),
                                      [&](int number, std::string_view text, bool) {
                                          if (number == MAX_COLUMNS) {
                                              report(reader, too_many_values_message());
                                              return false;
                                          }
                                          if (text.size() > VALUE_SIZE - 1) {
                                              report(reader, value_too_long_message());
                                              return false;
                                          }
                                          if (number < column_count) {
                                              std::memcpy(out, text.data(), text.size());
                                              out[text.size()] = '\0';
                                              out += text.size() + 1;
                                          }
                                          values = number + 1;
                                          return true;
                                      });
    if (!split) return false;
    for (int v = values; v < column_count; ++v)
        *out++ = '\0';
    rows.end_row(static_cast<std::size_t>(out - row));
    return true;
}

}  // namespace

BlockRead read_table(InputFile& input, Store& store, InputRefusal& refusal, ReadNotes* notes) {
    Reader reader{input, refusal};
    Line line;
    if (!read_line(reader, line)) return BlockRead::refused;
    while (line.empty() && !input.eof())
        if (!read_line(reader, line)) return BlockRead::refused;
    if (line.empty()) return BlockRead::none_left;

    if (store.count() > MAX_DATA_TABLES) {
        report(reader, too_many_tables_message());
        return BlockRead::refused;
    }
    const bool join_list = store.count() == 0;
    Table& table = store.add_table();
    if (!read_header(reader, line, table, !join_list)) return BlockRead::refused;
    TableNotes* table_notes = nullptr;
    if (notes != nullptr) {
        table_notes = &notes->emplace_back();
        table_notes->header_line = input.line_number();
    }

    if (!read_line(reader, line)) return BlockRead::refused;
    while (!line.empty()) {
        if (!read_row(reader, line, table.rows, table.column_count)) return BlockRead::refused;
        if (table_notes != nullptr)
            note_row(*table_notes, input.line_number(), std::string_view(line.text, line.length),
                     table.column_count);
        if (!read_line(reader, line)) return BlockRead::refused;
    }
    return BlockRead::read;
}

bool read_tables(InputFile& input, Store& store, InputRefusal& refusal, ReadNotes* notes) {
    while (!input.eof())
        if (read_table(input, store, refusal, notes) == BlockRead::refused) return false;
    return true;
}
