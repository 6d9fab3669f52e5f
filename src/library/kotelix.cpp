// The library's calls made of a run's steps (driver/run.h), the format's
// rules (format/) and the rules that --from-csv refuses CSV files by
// (csv/csv_import.h). The one place that knows the shapes of the run, the
// store and the chain walk: the public header shows none of them.
#include <kotelix/kotelix.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "csv/csv_import.h"
#include "driver/check.h"
#include "driver/run.h"
#include "format/header_line.h"
#include "format/limits.h"
#include "format/output_form.h"
#include "format/row_values.h"
#include "format/schema.h"
#include "format/value_rules.h"
#include "join/join_execution.h"
#include "messages/messages.h"
#include "platform/processors.h"
#include "problem/problem.h"
#include "store/join_plan.h"
#include "store/store.h"

namespace kotelix {
namespace {

// Which file a problem is about: the run's input (or the input it names),
// the output, named by its text, or a CSV file (for write(), a table) that
// it names, where it names one.
enum class Subject { input, output, csv };

// What the library tells of a kind: the tool's own name for it, and which
// file it is about.
struct KindFacts {
    std::string_view name;
    Subject subject;
};

KindFacts facts_of(::Problem::Kind kind) {
    using K = ::Problem::Kind;
    switch (kind) {
        case K::zero_byte:
            return {"zero_byte", Subject::input};
        case K::looks_like_utf16:
            return {"looks_like_utf16", Subject::input};
        case K::line_too_long:
            return {"line_too_long", Subject::input};
        case K::too_many_tables:
            return {"too_many_tables", Subject::input};
        case K::no_opening_paren:
            return {"no_opening_paren", Subject::input};
        case K::table_name_too_long:
            return {"table_name_too_long", Subject::input};
        case K::column_name_too_long:
            return {"column_name_too_long", Subject::input};
        case K::column_type_too_long:
            return {"column_type_too_long", Subject::input};
        case K::too_many_columns:
            return {"too_many_columns", Subject::input};
        case K::column_list_not_closed:
            return {"column_list_not_closed", Subject::input};
        case K::missing_type:
            return {"missing_type", Subject::input};
        case K::text_after_column_list:
            return {"text_after_column_list", Subject::input};
        case K::value_too_long:
            return {"value_too_long", Subject::input};
        case K::too_many_values:
            return {"too_many_values", Subject::input};
        case K::input_not_opened:
            return {"input_not_opened", Subject::input};
        case K::input_not_read:
            return {"input_not_read", Subject::input};
        case K::input_changed:
            return {"input_changed", Subject::input};
        case K::table_not_found:
            return {"table_not_found", Subject::input};
        case K::result_too_wide:
            return {"result_too_wide", Subject::input};
        case K::output_not_opened:
            return {"output_not_opened", Subject::output};
        case K::output_not_written:
            return {"output_not_written", Subject::output};
        case K::output_would_lose_unread_input:
            return {"output_would_lose_unread_input", Subject::output};
        case K::output_would_lose_read_rows:
            return {"output_would_lose_read_rows", Subject::output};
        case K::output_folder_not_made:
            return {"output_folder_not_made", Subject::output};
        case K::output_folder_not_empty:
            return {"output_folder_not_empty", Subject::output};
        case K::output_folder_is_file:
            return {"output_folder_is_file", Subject::output};
        case K::output_folder_not_placed:
            return {"output_folder_not_placed", Subject::output};
        case K::output_is_csv_input:
            return {"output_is_csv_input", Subject::output};
        case K::output_named_csv:
            return {"output_named_csv", Subject::output};
        case K::csv_not_read:
            return {"csv_not_read", Subject::csv};
        case K::csv_utf16:
            return {"csv_utf16", Subject::csv};
        case K::csv_not_utf8:
            return {"csv_not_utf8", Subject::csv};
        case K::csv_unknown_separator:
            return {"csv_unknown_separator", Subject::csv};
        case K::csv_no_header:
            return {"csv_no_header", Subject::csv};
        case K::csv_quote_in_field:
            return {"csv_quote_in_field", Subject::csv};
        case K::csv_text_after_quote:
            return {"csv_text_after_quote", Subject::csv};
        case K::csv_unclosed_quote:
            return {"csv_unclosed_quote", Subject::csv};
        case K::csv_field_count:
            return {"csv_field_count", Subject::csv};
        case K::csv_too_many_tables:
            return {"csv_too_many_tables", Subject::csv};
        case K::csv_table_name_too_long:
            return {"csv_table_name_too_long", Subject::csv};
        case K::csv_table_name_unfit:
            return {"csv_table_name_unfit", Subject::csv};
        case K::csv_same_table_name:
            return {"csv_same_table_name", Subject::csv};
        case K::csv_too_many_columns:
            return {"csv_too_many_columns", Subject::csv};
        case K::csv_column_name_empty:
            return {"csv_column_name_empty", Subject::csv};
        case K::csv_column_name_too_long:
            return {"csv_column_name_too_long", Subject::csv};
        case K::csv_column_name_space:
            return {"csv_column_name_space", Subject::csv};
        case K::csv_column_name_unfit:
            return {"csv_column_name_unfit", Subject::csv};
        case K::csv_value_too_long:
            return {"csv_value_too_long", Subject::csv};
        case K::csv_value_comma:
            return {"csv_value_comma", Subject::csv};
        case K::csv_value_decimal_comma:
            return {"csv_value_decimal_comma", Subject::csv};
        case K::csv_value_line_break:
            return {"csv_value_line_break", Subject::csv};
        case K::csv_value_ctrl_z:
            return {"csv_value_ctrl_z", Subject::csv};
        case K::csv_value_zero_byte:
            return {"csv_value_zero_byte", Subject::csv};
        case K::csv_value_apostrophe_first:
            return {"csv_value_apostrophe_first", Subject::csv};
        case K::csv_value_spaces_and_apostrophe:
            return {"csv_value_spaces_and_apostrophe", Subject::csv};
    }
    return {"unknown", Subject::input};
}

// A run's problem as the library gives it, worded as the tool prints it.
kotelix::Problem problem_of(const ::Problem& problem, const std::string& input) {
    const KindFacts facts = facts_of(problem.kind);
    kotelix::Problem out;
    out.kind = facts.name;
    switch (facts.subject) {
        case Subject::input:
            out.file = problem.file.empty() ? input : problem.file;
            break;
        case Subject::output:
            out.file = problem.text;
            break;
        case Subject::csv:
            out.file = problem.file;
            break;
    }
    out.line = problem.line.value_or(0);
    out.column = problem.column;
    for (const std::string& line : problem_lines(problem, input)) {
        if (!out.message.empty()) out.message += '\n';
        out.message += line;
    }
    return out;
}

// The threads that `options` gives a run: none leaves the choice to it.
std::optional<int> threads_of(const Options& options) {
    if (options.threads <= 0) return std::nullopt;
    return std::min(options.threads, MOST_THREADS);
}

// The columns of `schema`, without values.
std::vector<Column> columns_of(const Schema& schema, int left_out = NO_COLUMN) {
    std::vector<Column> columns;
    for (int c = 0; c < schema.column_count; ++c)
        if (c != left_out) columns.emplace_back(schema.column_names[c], schema.column_types[c]);
    return columns;
}

// Adds the `count` values of a stored row at `row` to `columns` from
// `first` on, less column `left_out`.
void add_values(const char* row, int count, int left_out, std::vector<Column>& columns,
                std::size_t& first) {
    for (int c = 0; c < count; ++c) {
        const std::size_t length = value_length(row);
        if (c != left_out) columns[first++].add(std::string_view(row, length));
        row += length + 1;
    }
}

Table table_of(const ::Table& stored) {
    Table table{stored.name, columns_of(stored)};
    const std::size_t rows = stored.rows.size();
    for (Column& column : table.columns)
        column.reserve(rows, 0);
    RowScratch scratch;
    RowCursor cursor(stored.rows, stored.column_count, 0);
    while (cursor.number() < rows) {
        std::size_t first = 0;
        if (cursor.on_lines()) {
            const char* values = split_row(cursor.line_then_next(), stored.column_count, scratch);
            add_values(values, stored.column_count, NO_COLUMN, table.columns, first);
        } else {
            add_values(cursor.row(), stored.column_count, NO_COLUMN, table.columns, first);
            cursor.next();
        }
    }
    return table;
}

Table result_of(const PreparedChain& chain) {
    const JoinPlan& plan = chain.plan();
    Table result{plan.result.name, columns_of(plan.result)};
    WalkScratch scratch;
    ChainWalk walk(chain, 0, plan.operands[0]->rows.size(), scratch);
    const char* rows[MAX_COLUMNS];
    while (walk.next(rows)) {
        std::size_t first = 0;
        for (int p = 0; p < plan.count; ++p)
            add_values(rows[p], plan.operands[p]->column_count, plan.left_out[p], result.columns,
                       first);
    }
    return result;
}

// A refusal of write() as --from-csv makes one, the table `table` standing
// where the CSV file would; `row` from 1, 0 for the table's name or columns.
::Problem refusal(::Problem::Kind kind, const std::string& table, long row = 0, int column = 0,
                  std::string name = {}, std::string value = {}) {
    ::Problem problem = csv_problem(kind, row, column, std::move(name), std::move(value));
    if (row == 0) problem.line.reset();
    problem.file = table;
    return problem;
}

// The refusal of `tables` with `join_list` that --from-csv would make of
// CSV files holding them; none when the format holds them all.
std::optional<::Problem> refusal_of(const std::vector<Table>& tables,
                                    const std::vector<std::string>& join_list) {
    using K = ::Problem::Kind;
    if (tables.size() > static_cast<std::size_t>(MAX_DATA_TABLES) ||
        join_list.size() > static_cast<std::size_t>(MAX_COLUMNS))
        return csv_problem(K::csv_too_many_tables);
    for (const std::string& entry : join_list)
        if (const auto fault = table_name_fault(entry)) return refusal(*fault, entry, 0, 0, entry);
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const Table& table = tables[t];
        if (const auto fault = table_name_fault(table.name))
            return refusal(*fault, table.name, 0, 0, table.name);
        for (std::size_t u = 0; u < t; ++u)
            if (tables[u].name == table.name) {
                ::Problem same = refusal(K::csv_same_table_name, table.name);
                same.text = tables[u].name;
                return same;
            }
        if (table.columns.size() > static_cast<std::size_t>(MAX_COLUMNS))
            return refusal(K::csv_too_many_columns, table.name, 0, MAX_COLUMNS + 1);
        for (std::size_t c = 0; c < table.columns.size(); ++c)
            if (const auto fault = column_name_fault(table.columns[c].name))
                return refusal(*fault, table.name, 0, static_cast<int>(c) + 1,
                               table.columns[c].name);
        // Row by row, so that the first fault is the one in file order.
        for (std::size_t r = 0; r < table.rows(); ++r)
            for (std::size_t c = 0; c < table.columns.size(); ++c) {
                const Column& column = table.columns[c];
                const std::string_view value = column.value(r);
                if (const auto fault = value_fault(value, static_cast<int>(c)))
                    return refusal(*fault, table.name, static_cast<long>(r) + 1,
                                   static_cast<int>(c) + 1, column.name, std::string(value));
            }
    }
    return std::nullopt;
}

// The columns of a header line of `table`, which outlives them.
std::vector<HeaderColumn> header_columns_of(const Table& table) {
    std::vector<HeaderColumn> columns;
    for (const Column& column : table.columns)
        columns.push_back({column.name, column.type});
    return columns;
}

// Whether `value`, column `column` of `columns`, is written between
// apostrophes: where its type has them or where it would not be read back
// bare (an empty value alone in its row, spaces first in the first column),
// never where an apostrophe in it would end it, as the CSV import writes.
bool written_quoted(std::string_view value, int column, int columns, bool type_quotes) {
    return fits_between_apostrophes(value) &&
           (type_quotes || !survives_row_line(value, column, columns, false));
}

// Hands the text of a file to a sink in pieces of about PIECE bytes.
class Pieces {
  public:
    static constexpr std::size_t PIECE = std::size_t{1} << 20;

    explicit Pieces(const TextSink& sink) : sink_(sink) { text_.reserve(2 * PIECE); }
    void add(std::string_view text) { text_ += text; }
    // Room for `bytes` more at the end; wrote() says where what was
    // written there ends.
    char* room(std::size_t bytes) {
        const std::size_t held = text_.size();
        text_.resize(held + bytes);
        return text_.data() + held;
    }
    void wrote(const char* end) { text_.resize(static_cast<std::size_t>(end - text_.data())); }
    // Hands on what is held once it makes a piece, or at the end.
    bool pass(bool at_end = false) {
        if (text_.size() < PIECE && !at_end) return true;
        const bool taken = sink_(text_);
        text_.clear();
        return taken;
    }

  private:
    const TextSink& sink_;
    std::string text_;
};

// Writes the row lines of `table` with the format's row writer; false
// where a value would not be read back as it is, which the refusal rules
// leave none of, or the sink stopped.
bool put_rows(const Table& table, Pieces& out) {
    const int columns = static_cast<int>(table.columns.size());
    std::vector<char> type_quotes;
    for (const Column& column : table.columns)
        type_quotes.push_back(quotes_values(column.type.c_str()) ? 1 : 0);
    for (std::size_t r = 0; r < table.rows(); ++r) {
        std::size_t most = LINE_END.size();
        for (const Column& column : table.columns)
            most += column.value(r).size() + 3;
        char* at = out.room(most);
        for (int c = 0; c < columns; ++c) {
            const std::string_view value = table.columns[static_cast<std::size_t>(c)].value(r);
            const bool quoted =
                written_quoted(value, c, columns, type_quotes[static_cast<std::size_t>(c)] != 0);
            if (!survives_row_line(value, c, columns, quoted)) return false;
            put_row_value<ValueCopy::exact>(at, c == 0, quoted, value.data(), value.size());
        }
        out.wrote(end_row_line(at));
        if (!out.pass()) return false;
    }
    return true;
}

// Writes the file's text to `sink`: the join list, then each table's
// block, in the form that a run writes.
bool put_file(const std::vector<Table>& tables, const std::vector<std::string>& join_list,
              const TextSink& sink) {
    Pieces out(sink);
    std::vector<HeaderColumn> entries;
    for (const std::string& entry : join_list)
        entries.push_back({entry, {}});
    out.add(header_line_text(IMPORT_JOIN_LIST, entries, false));
    out.add(LINE_END);
    out.add(LINE_END);
    for (const Table& table : tables) {
        out.add(header_line_text(table.name, header_columns_of(table), true));
        out.add(LINE_END);
        if (!put_rows(table, out)) return false;
        out.add(LINE_END);
    }
    return out.pass(true);
}

// What keeps a table's columns from a block: a type other than the
// format's, or a column whose values are not one a row.
std::optional<std::string> shape_fault(const std::vector<Table>& tables) {
    for (const Table& table : tables) {
        for (const Column& column : table.columns) {
            if (!is_format_type(column.type))
                return table.name + ": " + quoted(column.name) + ": " + quoted(column.type);
            if (column.size() != table.rows()) return table.name + ": " + quoted(column.name);
        }
    }
    return std::nullopt;
}

// The tool's name for a warning of --check.
std::string_view warning_name(CheckWarning kind) {
    switch (kind) {
        case CheckWarning::short_row:
            return "short_row";
        case CheckWarning::blank_row:
            return "blank_row";
        case CheckWarning::header_like_row:
            return "header_like_row";
        case CheckWarning::spreadsheet_row:
            return "spreadsheet_row";
        case CheckWarning::csv_row:
            return "csv_row";
        case CheckWarning::after_quote_row:
            return "after_quote_row";
        case CheckWarning::long_row:
            return "long_row";
        case CheckWarning::key_not_plain_row:
            return "key_not_plain_row";
        case CheckWarning::unknown_type:
            return "unknown_type";
        case CheckWarning::result_table:
            return "result_table";
        case CheckWarning::repeated_table:
            return "repeated_table";
        case CheckWarning::unnameable_table:
            return "unnameable_table";
        case CheckWarning::unread_after_ctrl_z:
            return "unread_after_ctrl_z";
        case CheckWarning::quoted_apostrophe_row:
            return "quoted_apostrophe_row";
        case CheckWarning::not_read_back:
            return "not_read_back";
        case CheckWarning::not_utf8:
            return "not_utf8";
    }
    return "unknown";
}

Check::Entry entry_of(const HeaderColumn& column) {
    return {std::string(column.name), std::string(column.type)};
}

std::vector<Check::Warning> warnings_of(const CheckReport& made, const std::string& path) {
    std::vector<Check::Warning> warnings;
    for (const CheckReport::Warning& warning : made.warnings)
        warnings.push_back(
            {std::string(warning_name(warning.kind)), warning.table, warning.line, warning.count,
             check_warning(path, warning.line, warning.kind, warning.table, warning.count)});
    return warnings;
}

// The report as the library gives it, made while the run that `made`
// points into lives.
Check check_of(const CheckReport& made) {
    Check report;
    for (std::size_t t = 0; t < made.tables.size(); ++t) {
        const ::Table& table = *made.tables[t].table;
        if (t == 0) {
            report.join_list_line = made.tables[t].header_line;
            for (int e = 0; e < table.column_count; ++e)
                report.join_list.emplace_back(table.column_names[e]);
            continue;
        }
        Check::TableRead& read = report.tables.emplace_back();
        read.name = table.name;
        read.line = made.tables[t].header_line;
        for (const HeaderColumn& column : header_columns(table))
            read.columns.push_back(entry_of(column));
        read.rows = table.rows.size();
    }
    for (const CheckReport::Join& join : made.joins) {
        Check::Join& made_join = report.joins.emplace_back();
        made_join.number = join.number;
        if (join.number == 1) made_join.left = made.first->name;
        made_join.right = join.right->name;
        if (join.key) made_join.key = entry_of(*join.key);
        for (const auto& [left, right] : join.type_differences)
            made_join.type_differences.emplace_back(entry_of(left), entry_of(right));
    }
    if (made.first != nullptr)
        report.result =
            Check::Result{made.result_rows.rows, made.result_rows.at_least, made.result_columns};
    return report;
}

}  // namespace

std::optional<Problem> check(const std::string& path, Check& report, const Options& options) {
    Run run(path.c_str(), threads_of(options));
    CheckReport made;
    const std::optional<::Problem> problem = check_report(run, made);
    report = problem ? Check{} : check_of(made);
    report.warnings = warnings_of(made, path);
    if (problem) return problem_of(*problem, path);
    return std::nullopt;
}

std::optional<Problem> read(const std::string& path, File& file, const Options& options) {
    Run run(path.c_str(), threads_of(options));
    if (std::optional<::Problem> problem = run.read()) return problem_of(*problem, path);
    const Store& store = run.store();
    file = File{};
    if (store.count() == 0) return std::nullopt;
    const ::Table& list = store.join_list();
    for (int e = 0; e < list.column_count; ++e)
        file.join_list.emplace_back(list.column_names[e]);
    for (int t = 1; t < store.count(); ++t)
        file.tables.push_back(table_of(store.table(t)));
    return std::nullopt;
}

std::optional<Problem> join(const std::string& path, std::optional<Table>& result,
                            const Options& options) {
    Run run(path.c_str(), threads_of(options));
    std::optional<::Problem> problem = run.read();
    if (!problem) problem = run.plan();
    if (problem) return problem_of(*problem, path);
    result.reset();
    if (const PreparedChain* chain = run.chain()) result = result_of(*chain);
    return std::nullopt;
}

std::optional<Problem> write(const std::string& path, const std::vector<Table>& tables,
                             const std::vector<std::string>& join_list) {
    if (std::optional<std::string> fault = shape_fault(tables))
        return Problem{"column_unfit", path, 0, 0, *fault};
    std::vector<std::string> entries = join_list;
    if (entries.empty())
        for (const Table& table : tables)
            entries.push_back(table.name);
    if (std::optional<::Problem> refused = refusal_of(tables, entries))
        return problem_of(*refused, path);
    // A run that reads nothing: its memory guard, its output's commit.
    Run run(std::vector<const char*>{});
    const std::optional<::Problem> problem = run.write_text(
        path.c_str(), [&](const TextSink& sink) { return put_file(tables, entries, sink); });
    if (problem) return problem_of(*problem, path);
    return std::nullopt;
}

bool is_plain_int64(std::string_view text) {
    return ::is_plain_int64(text);
}

std::string version() {
    return KOTELIX_VERSION;
}

}  // namespace kotelix
