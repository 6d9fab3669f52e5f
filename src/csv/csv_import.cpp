#include "csv/csv_import.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>

#include "format/limits.h"
#include "format/output_form.h"
#include "format/text_lines.h"

namespace {

// The bytes no name or value may hold: the reader ends a line at an LF, the
// input at a Ctrl-Z, and refuses a zero byte.
constexpr char NOT_IN_LINES_BYTES[] = {'\n', CTRL_Z, '\0'};
constexpr std::string_view NOT_IN_LINES{NOT_IN_LINES_BYTES, sizeof NOT_IN_LINES_BYTES};

// No line that the import writes can pass the longest line, so none is
// measured: a row line at its longest holds every value at its longest
// between apostrophes, a "," between them; a header line every column's name
// and type at their longest, a space and ", " between them; the join list
// every table's name and ", ".
constexpr int LONGEST_LINE = LINE_SIZE - 1;
static_assert(MAX_COLUMNS * (VALUE_SIZE - 1 + 2) + (MAX_COLUMNS - 1) <= LONGEST_LINE);
static_assert(TABLE_NAME_SIZE - 1 + 2 +
                  MAX_COLUMNS * (COLUMN_NAME_SIZE - 1 + 1 + COLUMN_TYPE_SIZE - 1 + 2) <=
              LONGEST_LINE);
static_assert(TABLE_NAME_SIZE + MAX_DATA_TABLES * (TABLE_NAME_SIZE - 1 + 2) <= LONGEST_LINE);
// A table's name fits a join list entry, the longest char(N) a column type.
static_assert(TABLE_NAME_SIZE <= COLUMN_NAME_SIZE);
static_assert(VALUE_SIZE - 1 <= 999 && sizeof "char(999)" <= COLUMN_TYPE_SIZE);

// The bytes that may keep a value from a row line (value_fault).
constexpr std::array<bool, 256> UNUSUAL_IN_VALUES = [] {
    std::array<bool, 256> bytes{};
    for (const char c : NOT_IN_LINES)
        bytes[static_cast<unsigned char>(c)] = true;
    bytes[','] = true;
    bytes['\''] = true;
    return bytes;
}();

bool holds_any(std::string_view text, std::string_view bytes) {
    return text.find_first_of(bytes) != std::string_view::npos;
}

// Whether the parentheses of `name` pair up, none closing before it opens.
bool parentheses_pair_up(std::string_view name) {
    int depth = 0;
    for (const char c : name) {
        if (c == '(') ++depth;
        if (c == ')' && --depth < 0) return false;
    }
    return depth == 0;
}

// What the values of one column, or of every column of one name, are.
struct ColumnValues {
    bool any = false;
    bool whole_numbers = true;
    std::size_t longest = 0;

    void add(std::string_view value) {
        any = true;
        whole_numbers = whole_numbers && is_plain_whole_number(value);
        longest = std::max(longest, value.size());
    }
    void add(const ColumnValues& other) {
        any = any || other.any;
        whole_numbers = whole_numbers && other.whole_numbers;
        longest = std::max(longest, other.longest);
    }
    // With no value at all, nothing says the column holds numbers.
    std::string type() const {
        if (any && whole_numbers) return "int";
        return "char(" + std::to_string(std::max<std::size_t>(longest, 1)) + ")";
    }
};

// Reads one source into `table` and the values of its columns into
// `values`; false with `refusal` (its file not yet named).
bool plan_table(const CsvSource& source, CsvTablePlan& table, std::vector<ColumnValues>& values,
                CsvRefusal& refusal) {
    if (!find_csv_layout(source.bytes, table.layout, refusal)) return false;
    CsvRecords records(source.bytes, table.layout);
    CsvRecord record;
    switch (records.next(record, refusal)) {
        case CsvNext::record:
            break;
        case CsvNext::ended:
            refusal = csv_refusal(CsvFault::no_header);
            return false;
        case CsvNext::refused:
            return false;
    }
    const auto& names = record.fields();
    if (names.size() > static_cast<std::size_t>(MAX_COLUMNS)) {
        refusal = csv_refusal(CsvFault::too_many_columns, record.line(), MAX_COLUMNS + 1);
        return false;
    }
    for (std::size_t c = 0; c < names.size(); ++c) {
        if (const auto fault = column_name_fault(names[c])) {
            refusal =
                csv_refusal(*fault, record.line(), static_cast<int>(c) + 1, std::string(names[c]));
            return false;
        }
        table.columns.emplace_back(names[c]);
    }
    values.assign(names.size(), ColumnValues{});
    for (;;) {
        switch (records.next(record, refusal)) {
            case CsvNext::record:
                break;
            case CsvNext::ended:
                return true;
            case CsvNext::refused:
                return false;
        }
        const auto& fields = record.fields();
        for (std::size_t c = 0; c < fields.size(); ++c) {
            if (const auto fault = value_fault(fields[c], static_cast<int>(c))) {
                refusal = csv_refusal(*fault, record.line(), static_cast<int>(c) + 1,
                                      table.columns[c], std::string(fields[c]));
                return false;
            }
            values[c].add(fields[c]);
        }
    }
}

// Gives every column the type of all the values of its name, in every table.
void set_types(CsvImport& import, const std::vector<std::vector<ColumnValues>>& values) {
    std::map<std::string, ColumnValues, std::less<>> by_name;
    for (std::size_t t = 0; t < import.tables.size(); ++t)
        for (std::size_t c = 0; c < values[t].size(); ++c)
            by_name[import.tables[t].columns[c]].add(values[t][c]);
    for (CsvTablePlan& table : import.tables)
        for (const std::string& column : table.columns)
            table.types.push_back(by_name.find(column)->second.type());
}

// Collects the text written and hands it on in pieces of about PIECE bytes.
class PieceWriter {
  public:
    explicit PieceWriter(const TextSink& write) : write_(write) {
        text_.reserve(PIECE + PIECE / 8);
    }

    std::string& text() { return text_; }
    // Hands the text on once it is a piece; false when the sink stops.
    bool pass_on(bool all = false) {
        if (text_.size() < PIECE && !(all && !text_.empty())) return true;
        const bool go_on = write_(text_);
        text_.clear();
        return go_on;
    }

  private:
    static constexpr std::size_t PIECE = std::size_t{1} << 20;
    const TextSink& write_;
    std::string text_;
};

void append_header(std::string& out, const CsvTablePlan& table) {
    out += table.name;
    out += '(';
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        if (c > 0) out += ", ";
        out += table.columns[c];
        out += ' ';
        out += table.types[c];
    }
    out += ')';
    out += LINE_END;
}

void append_row(std::string& out, const std::vector<std::string_view>& values,
                const std::vector<char>& bare) {
    for (std::size_t c = 0; c < values.size(); ++c) {
        if (c > 0) out += ',';
        const std::string_view value = values[c];
        if (bare[c] || value.find('\'') != std::string_view::npos) {
            out += value;
        } else {
            out += '\'';
            out += value;
            out += '\'';
        }
    }
    out += LINE_END;
}

bool write_table(const CsvTablePlan& table, std::string_view bytes, PieceWriter& out) {
    append_header(out.text(), table);
    std::vector<char> bare;
    for (const std::string& type : table.types)
        bare.push_back(type == "int");
    CsvRecords records(bytes, table.layout);
    CsvRecord record;
    CsvRefusal refusal;
    if (records.next(record, refusal) != CsvNext::record) return false;
    for (;;) {
        switch (records.next(record, refusal)) {
            case CsvNext::record:
                break;
            case CsvNext::ended:
                out.text() += LINE_END;
                return true;
            case CsvNext::refused:
                return false;
        }
        if (record.fields().size() != table.columns.size()) return false;
        append_row(out.text(), record.fields(), bare);
        if (!out.pass_on()) return false;
    }
}

}  // namespace

std::string table_name_of_file(std::string_view file) {
    const std::size_t slash = file.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

bool is_plain_whole_number(std::string_view text) {
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || digits[0] < '0' || digits[0] > '9') return false;
    if (digits[0] == '0' && text.size() > 1) return false;
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc{} && end == text.data() + text.size();
}

std::optional<CsvFault> table_name_fault(std::string_view name) {
    if (name.size() > static_cast<std::size_t>(TABLE_NAME_SIZE - 1))
        return CsvFault::table_name_too_long;
    if (name.empty() || holds_any(name, " ,()") || holds_any(name, NOT_IN_LINES))
        return CsvFault::table_name_unfit;
    return std::nullopt;
}

std::optional<CsvFault> column_name_fault(std::string_view name) {
    if (name.empty()) return CsvFault::column_name_empty;
    if (name.size() > static_cast<std::size_t>(COLUMN_NAME_SIZE - 1))
        return CsvFault::column_name_too_long;
    if (holds_any(name, ",") || holds_any(name, NOT_IN_LINES) || !parentheses_pair_up(name))
        return CsvFault::column_name_unfit;
    if (holds_any(name, " ")) return CsvFault::column_name_space;
    return std::nullopt;
}

std::optional<CsvFault> value_fault(std::string_view value, int column) {
    // The fastest look first, one pass with no branch a byte: most values
    // hold none of these bytes.
    bool unusual = false;
    for (const char c : value)
        unusual |= UNUSUAL_IN_VALUES[static_cast<unsigned char>(c)];
    if (!unusual) {
        if (value.size() > static_cast<std::size_t>(VALUE_SIZE - 1))
            return CsvFault::value_too_long;
        return std::nullopt;
    }
    if (value.find('\0') != std::string_view::npos) return CsvFault::value_zero_byte;
    if (value.find(CTRL_Z) != std::string_view::npos) return CsvFault::value_ctrl_z;
    if (value.find('\n') != std::string_view::npos) return CsvFault::value_line_break;
    if (value.find(',') != std::string_view::npos) return CsvFault::value_comma;
    if (value.size() > static_cast<std::size_t>(VALUE_SIZE - 1)) return CsvFault::value_too_long;
    if (value.find('\'') != std::string_view::npos) {
        if (value[0] == '\'') return CsvFault::value_apostrophe_first;
        if (column == 0 && value[0] == ' ') return CsvFault::value_spaces_and_apostrophe;
    }
    return std::nullopt;
}

bool plan_csv_import(const std::vector<CsvSource>& sources, CsvImport& import,
                     CsvRefusal& refusal) {
    import = CsvImport{};
    if (sources.size() > static_cast<std::size_t>(MAX_DATA_TABLES)) {
        refusal = csv_refusal(CsvFault::too_many_tables);
        return false;
    }
    std::vector<std::vector<ColumnValues>> values;
    for (const CsvSource& source : sources) {
        CsvTablePlan table;
        table.name = table_name_of_file(source.name);
        if (const auto fault = table_name_fault(table.name)) {
            refusal = csv_refusal(*fault, 0, 0, table.name);
            refusal.file = source.name;
            return false;
        }
        for (std::size_t t = 0; t < import.tables.size(); ++t) {
            if (import.tables[t].name == table.name) {
                refusal = csv_refusal(CsvFault::same_table_name, 0, 0, table.name, sources[t].name);
                refusal.file = source.name;
                return false;
            }
        }
        values.emplace_back();
        if (!plan_table(source, table, values.back(), refusal)) {
            refusal.file = source.name;
            return false;
        }
        import.tables.push_back(std::move(table));
    }
    set_types(import, values);
    return true;
}

bool write_csv_import(const CsvImport& import, const std::vector<CsvSource>& sources,
                      const TextSink& write) {
    PieceWriter out(write);
    std::string& text = out.text();
    text += IMPORT_JOIN_LIST;
    text += '(';
    for (std::size_t t = 0; t < import.tables.size(); ++t) {
        if (t > 0) text += ", ";
        text += import.tables[t].name;
    }
    text += ')';
    text += LINE_END;
    text += LINE_END;
    for (std::size_t t = 0; t < import.tables.size(); ++t)
        if (!write_table(import.tables[t], sources[t].bytes, out)) return false;
    return out.pass_on(true);
}

bool csv_import_text(const std::vector<CsvSource>& sources, std::string& text,
                     CsvRefusal& refusal) {
    CsvImport import;
    if (!plan_csv_import(sources, import, refusal)) return false;
    text.clear();
    return write_csv_import(import, sources, [&](std::string_view piece) {
        text += piece;
        return true;
    });
}
