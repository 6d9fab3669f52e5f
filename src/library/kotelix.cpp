// The library's calls made of a run's steps (driver/run.h) and of the rules
// that --from-csv refuses CSV files by (csv/csv_import.h). The one place that
// knows the shapes of the run, the store and the chain walk: the public
// header shows none of them.
#include <kotelix/kotelix.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "csv/csv_import.h"
#include "csv/csv_refusal.h"
#include "driver/run.h"
#include "format/limits.h"
#include "format/output_form.h"
#include "format/schema.h"
#include "join/join_execution.h"
#include "messages/messages.h"
#include "platform/text_file.h"
#include "store/join_plan.h"
#include "store/problem.h"
#include "store/store.h"

namespace kotelix {
namespace {

std::string_view kind_name(::Problem::Kind kind) {
    using K = ::Problem::Kind;
    switch (kind) {
        case K::zero_byte:
            return "zero_byte";
        case K::looks_like_utf16:
            return "looks_like_utf16";
        case K::line_too_long:
            return "line_too_long";
        case K::too_many_tables:
            return "too_many_tables";
        case K::no_opening_paren:
            return "no_opening_paren";
        case K::table_name_too_long:
            return "table_name_too_long";
        case K::column_name_too_long:
            return "column_name_too_long";
        case K::column_type_too_long:
            return "column_type_too_long";
        case K::too_many_columns:
            return "too_many_columns";
        case K::column_list_not_closed:
            return "column_list_not_closed";
        case K::missing_type:
            return "missing_type";
        case K::text_after_column_list:
            return "text_after_column_list";
        case K::value_too_long:
            return "value_too_long";
        case K::too_many_values:
            return "too_many_values";
        case K::input_not_opened:
            return "input_not_opened";
        case K::input_not_read:
            return "input_not_read";
        case K::input_changed:
            return "input_changed";
        case K::table_not_found:
            return "table_not_found";
        case K::result_too_wide:
            return "result_too_wide";
        case K::output_not_opened:
            return "output_not_opened";
        case K::output_not_written:
            return "output_not_written";
        case K::output_would_lose_unread_input:
            return "output_would_lose_unread_input";
        case K::output_folder_not_made:
            return "output_folder_not_made";
        case K::output_folder_not_empty:
            return "output_folder_not_empty";
        case K::output_folder_is_file:
            return "output_folder_is_file";
        case K::output_folder_not_placed:
            return "output_folder_not_placed";
    }
    return "unknown";
}

std::string_view kind_name(CsvFault fault) {
    switch (fault) {
        case CsvFault::not_read:
            return "not_read";
        case CsvFault::utf16:
            return "utf16";
        case CsvFault::unknown_separator:
            return "unknown_separator";
        case CsvFault::no_header:
            return "no_header";
        case CsvFault::quote_in_field:
            return "quote_in_field";
        case CsvFault::text_after_quote:
            return "text_after_quote";
        case CsvFault::unclosed_quote:
            return "unclosed_quote";
        case CsvFault::field_count:
            return "field_count";
        case CsvFault::too_many_tables:
            return "too_many_tables";
        case CsvFault::table_name_too_long:
            return "table_name_too_long";
        case CsvFault::table_name_unfit:
            return "table_name_unfit";
        case CsvFault::same_table_name:
            return "same_table_name";
        case CsvFault::too_many_columns:
            return "too_many_columns";
        case CsvFault::column_name_empty:
            return "column_name_empty";
        case CsvFault::column_name_too_long:
            return "column_name_too_long";
        case CsvFault::column_name_space:
            return "column_name_space";
        case CsvFault::column_name_unfit:
            return "column_name_unfit";
        case CsvFault::value_too_long:
            return "value_too_long";
        case CsvFault::value_comma:
            return "value_comma";
        case CsvFault::value_line_break:
            return "value_line_break";
        case CsvFault::value_ctrl_z:
            return "value_ctrl_z";
        case CsvFault::value_zero_byte:
            return "value_zero_byte";
        case CsvFault::value_apostrophe_first:
            return "value_apostrophe_first";
        case CsvFault::value_spaces_and_apostrophe:
            return "value_spaces_and_apostrophe";
    }
    return "unknown";
}

// Whether a problem of `kind` is about the output, a file or a folder named
// by the problem's text; every other kind is about the input.
bool about_output(::Problem::Kind kind) {
    using K = ::Problem::Kind;
    return kind == K::output_not_opened || kind == K::output_not_written ||
           kind == K::output_would_lose_unread_input || kind == K::output_folder_not_made ||
           kind == K::output_folder_not_empty || kind == K::output_folder_is_file ||
           kind == K::output_folder_not_placed;
}

// A run's problem as the library gives it: worded as the tool prints it.
kotelix::Problem problem_of(const ::Problem& problem, const std::string& input) {
    kotelix::Problem out;
    out.kind = kind_name(problem.kind);
    out.file = about_output(problem.kind) ? problem.text : input;
    out.line = problem.line.value_or(0);
    for (const std::string& line : problem_lines(problem, input)) {
        if (!out.message.empty()) out.message += '\n';
        out.message += line;
    }
    return out;
}

// A refusal of write(), worded as --from-csv words one, the table standing
// where the CSV file would.
kotelix::Problem problem_of(const CsvRefusal& refusal) {
    return {std::string(kind_name(refusal.kind)), refusal.file, refusal.line, refusal.column,
            csv_refusal_message(refusal)};
}

// The run's threads are what KOTELIX_THREADS asks for when the run is made;
// a count given to a call is asked for that way for as long as the run is
// being made, then the variable is as it was.
class ThreadsAsked {
  public:
    explicit ThreadsAsked(int threads) {
        if (threads <= 0) return;
        const char* before = std::getenv(THREADS_VARIABLE.data());
        if (before != nullptr) before_ = before;
        setenv(THREADS_VARIABLE.data(), std::to_string(threads).c_str(), 1);
        set_ = true;
    }
    ThreadsAsked(const ThreadsAsked&) = delete;
    ThreadsAsked& operator=(const ThreadsAsked&) = delete;
    ~ThreadsAsked() {
        if (!set_) return;
        if (before_)
            setenv(THREADS_VARIABLE.data(), before_->c_str(), 1);
        else
            unsetenv(THREADS_VARIABLE.data());
    }

  private:
    bool set_ = false;
    std::optional<std::string> before_;
};

// A run made with the threads that `options` asks for.
struct OptionedRun {
    OptionedRun(const std::string& path, const Options& options)
        : asked(options.threads), run(path.c_str()) {}
    ThreadsAsked asked;
    Run run;
};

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

// The refusal of `tables` with `join_list` that --from-csv would make of
// CSV files holding them; none when the format holds them all.
std::optional<CsvRefusal> refusal_of(const std::vector<Table>& tables,
                                     const std::vector<std::string>& join_list) {
    if (tables.size() > static_cast<std::size_t>(MAX_DATA_TABLES) ||
        join_list.size() > static_cast<std::size_t>(MAX_COLUMNS))
        return csv_refusal(CsvFault::too_many_tables);
    for (const std::string& entry : join_list)
        if (const auto fault = table_name_fault(entry)) {
            CsvRefusal refusal = csv_refusal(*fault, 0, 0, entry);
            refusal.file = entry;
            return refusal;
        }
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const Table& table = tables[t];
        const auto refused = [&](CsvFault fault, long line, int column, std::string first,
                                 std::string second = {}) {
            CsvRefusal refusal =
                csv_refusal(fault, line, column, std::move(first), std::move(second));
            refusal.file = table.name;
            return refusal;
        };
        if (const auto fault = table_name_fault(table.name))
            return refused(*fault, 0, 0, table.name);
        for (std::size_t u = 0; u < t; ++u)
            if (tables[u].name == table.name)
                return refused(CsvFault::same_table_name, 0, 0, table.name, tables[u].name);
        if (table.columns.size() > static_cast<std::size_t>(MAX_COLUMNS))
            return refused(CsvFault::too_many_columns, 0, MAX_COLUMNS + 1, {});
        for (std::size_t c = 0; c < table.columns.size(); ++c)
            if (const auto fault = column_name_fault(table.columns[c].name))
                return refused(*fault, 0, static_cast<int>(c) + 1, table.columns[c].name);
        // Row by row, so that the first fault is the one in file order.
        for (std::size_t r = 0; r < table.rows(); ++r)
            for (std::size_t c = 0; c < table.columns.size(); ++c) {
                const Column& column = table.columns[c];
                const std::string_view value = column.value(r);
                if (const auto fault = value_fault(value, static_cast<int>(c)))
                    return refused(*fault, static_cast<long>(r) + 1, static_cast<int>(c) + 1,
                                   column.name, std::string(value));
            }
    }
    return std::nullopt;
}

// The file's text: the join list, then each table's block, in the form a
// run writes; a char value between apostrophes unless it holds one.
std::string text_of(const std::vector<Table>& tables, const std::vector<std::string>& join_list) {
    std::string text(IMPORT_JOIN_LIST);
    text += '(';
    for (std::size_t e = 0; e < join_list.size(); ++e) {
        if (e > 0) text += ", ";
        text += join_list[e];
    }
    text += ')';
    text += LINE_END;
    text += LINE_END;
    for (const Table& table : tables) {
        text += table.name;
        text += '(';
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            if (c > 0) text += ", ";
            text += table.columns[c].name;
            text += ' ';
            text += table.columns[c].type;
        }
        text += ')';
        text += LINE_END;
        for (std::size_t r = 0; r < table.rows(); ++r) {
            for (std::size_t c = 0; c < table.columns.size(); ++c) {
                if (c > 0) text += VALUE_SEPARATOR;
                const std::string_view value = table.columns[c].value(r);
                const bool quoted = quotes_values(table.columns[c].type.c_str()) &&
                                    value.find(QUOTE) == std::string_view::npos;
                if (quoted) text += QUOTE;
                text += value;
                if (quoted) text += QUOTE;
            }
            text += LINE_END;
        }
        text += LINE_END;
    }
    return text;
}

// What keeps a table's columns from a block: a type the format does not
// know, or a column whose values are not one a row.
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

}  // namespace

std::optional<Problem> read(const std::string& path, File& file, const Options& options) {
    OptionedRun made(path, options);
    Run& run = made.run;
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
    OptionedRun made(path, options);
    Run& run = made.run;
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
    if (std::optional<CsvRefusal> refusal = refusal_of(tables, entries))
        return problem_of(*refusal);
    const std::string text = text_of(tables, entries);
    OutputFile output;
    if (!output.open(path.c_str(), FileIdentity{}))
        return problem_of(
            file_problem_of(::Problem::Kind::output_not_opened, path, output.problem()), path);
    const bool complete = output.write(text.data(), text.size());
    if (complete)
        output.close();
    else
        output.abandon();
    if (complete && !output.failed()) return std::nullopt;
    ::Problem problem =
        file_problem_of(::Problem::Kind::output_not_written, path, output.problem());
    if (output.kept_copy() != nullptr) problem.kept_in = output.kept_copy();
    return problem_of(problem, path);
}

std::string version() {
    return KOTELIX_VERSION;
}

}  // namespace kotelix
