#include "driver/check.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "csv/csv_reader.h"
#include "driver/run.h"
#include "format/header_line.h"
#include "format/schema.h"
#include "format/value_rules.h"
#include "input/read_notes.h"
#include "join/join_execution.h"
#include "join/result_count.h"
#include "messages/messages.h"
#include "platform/console.h"
#include "platform/text_mode.h"
#include "store/join_plan.h"
#include "store/store.h"

namespace {

// The join list's entries, each between apostrophes, so that blanks show.
std::string quoted_entries(const Table& list) {
    std::string entries;
    for (int e = 0; e < list.column_count; ++e) {
        if (e > 0) entries += ", ";
        entries += quoted(list.column_names[e]);
    }
    return entries;
}

// The columns of `result`, which outlives them, that are equal in name to
// a column of `right` but not in type, among its first `width`: a join on
// them was likely meant.
std::vector<std::pair<HeaderColumn, HeaderColumn>> type_differences(const Schema& result, int width,
                                                                    const Schema& right) {
    std::vector<std::pair<HeaderColumn, HeaderColumn>> pairs;
    for (int j = 0; j < right.column_count; ++j)
        for (int k = 0; k < width; ++k)
            if (text_equal(result.column_names[k], right.column_names[j]) &&
                !text_equal(result.column_types[k], right.column_types[j]))
                pairs.emplace_back(header_column(result, k), header_column(right, j));
    return pairs;
}

std::vector<CheckReport::Join> joins_of(const JoinPlan& plan) {
    std::vector<CheckReport::Join> joins;
    // The columns of the result so far, which the next operand joins to.
    int width = plan.operands[0]->column_count;
    for (int p = 1; p < plan.count; ++p) {
        const Schema& right = *plan.operands[p];
        const JoinColumns& join = plan.joins[p];
        CheckReport::Join& made = joins.emplace_back();
        made.number = p;
        made.right = &right;
        if (!join.product) made.key = header_column(plan.result, join.left_key);
        made.type_differences = type_differences(plan.result, width, right);
        width += right.column_count - (join.product ? 0 : 1);
    }
    return joins;
}

void print_tables(const char* input_name, const CheckReport& report) {
    for (std::size_t index = 0; index < report.tables.size(); ++index) {
        const Table& table = *report.tables[index].table;
        const long line = report.tables[index].header_line;
        if (index == 0)
            console_line(
                check_join_list_line(input_name, line, table.column_count, quoted_entries(table)));
        else
            console_line(check_table_line(input_name, line, table.name, table.column_count,
                                          column_list_text(header_columns(table), true),
                                          table.rows.size()));
    }
}

void print_joins(const CheckReport& report) {
    for (const CheckReport::Join& join : report.joins) {
        const std::string operands =
            join.number == 1 ? check_first_operands(report.first->name, join.right->name)
                             : check_later_operands(join.right->name);
        if (!join.key)
            console_line(check_product_line(join.number, operands));
        else
            console_line(check_equi_join_line(join.number, operands, column_text(*join.key)));
        for (const auto& [left, right] : join.type_differences)
            console_line(
                check_type_differs_line(join.number, column_text(left), column_text(right)));
    }
}

using Warning = CheckReport::Warning;

// Where a column of the result comes from: an operand and its column.
struct OperandColumn {
    int operand;
    int column;
};

OperandColumn source_of(const JoinPlan& plan, int result_column) {
    for (int p = 0; p < plan.count; ++p)
        for (int c = 0; c < plan.operands[p]->column_count; ++c)
            if (c != plan.left_out[p] && result_column-- == 0) return {p, c};
    return {0, 0};
}

// The rows of `table`, whose header is line `header_line`, in which a value
// of a column of `columns` is not empty and no plain whole number. Every
// line after a header up to the block's end is a row, so row r is line
// header_line + 1 + r.
NotedRows rows_with_unplain_numbers(const Table& table, long header_line,
                                    const std::vector<int>& columns) {
    NotedRows noted;
    const int width = table.column_count;
    RowCursor cursor(table.rows, width, 0);
    RowScratch scratch;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const char* row;
        if (cursor.on_lines()) {
            row = split_row(cursor.line_then_next(), width, scratch);
        } else {
            row = cursor.row();
            cursor.next();
        }
        for (const int column : columns) {
            const char* value = value_at(row, column);
            const std::string_view text(value, value_length(value));
            if (!text.empty() && !is_plain_whole_number(text)) {
                noted.add(header_line + 1 + static_cast<long>(r));
                break;
            }
        }
    }
    return noted;
}

// The int columns that the chain joins on, by the table they belong to.
std::vector<std::vector<int>> int_join_columns(const Store& store, const JoinPlan& plan) {
    std::vector<std::vector<int>> columns(static_cast<std::size_t>(store.count()));
    const auto add = [&](OperandColumn at) {
        const Table* table = plan.operands[at.operand];
        if (std::string_view(table->column_types[at.column]) != "int") return;
        for (int index = 1; index < store.count(); ++index)
            if (&store.table(index) == table) {
                std::vector<int>& of_table = columns[static_cast<std::size_t>(index)];
                if (std::find(of_table.begin(), of_table.end(), at.column) == of_table.end())
                    of_table.push_back(at.column);
            }
    };
    for (int p = 1; p < plan.count; ++p) {
        if (plan.joins[p].product) continue;
        add(source_of(plan, plan.joins[p].left_key));
        add({p, plan.joins[p].right_key});
    }
    return columns;
}

// Where the first byte of an input's text that is not UTF-8 stands: its
// line and its column in it, both from 1.
struct BytePlace {
    long line;
    long column;
};

// The first byte of the input's `text` that is not UTF-8, up to the Ctrl-Z
// that ends what a run reads; none when all of it is UTF-8. Lines end at an
// LF, as the reader's do.
std::optional<BytePlace> first_non_utf8_place(std::string_view text) {
    text = text.substr(0, text.find(CTRL_Z));
    const std::size_t at = first_non_utf8(text);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view before = text.substr(0, at);
    const std::size_t line_start = before.rfind('\n') + 1;  // npos + 1 is 0
    return BytePlace{1 + static_cast<long>(std::count(before.begin(), before.end(), '\n')),
                     static_cast<long>(at - line_start) + 1};
}

// The table whose block holds line `line`: the last whose header is not
// after it, the join list before the first header.
const char* table_at_line(const Store& store, const ReadNotes& notes, long line) {
    int holder = 0;
    for (int index = 1; index < store.count(); ++index)
        if (notes[static_cast<std::size_t>(index)].header_line <= line) holder = index;
    return store.table(holder).name;
}

// The warnings of every table, by the line of the first row each names.
// The join list's entries are no columns for its rows to fill, so of its
// rows only a line of blanks and a header are named. `plan`, where the
// chain was planned, tells which columns are joined on; `not_utf8`, where
// the input is not UTF-8 text.
std::vector<Warning> warnings_of(const Store& store, const ReadNotes& notes, const JoinPlan* plan,
                                 const std::optional<BytePlace>& not_utf8) {
    std::vector<Warning> warnings;
    if (not_utf8 && store.count() > 0)
        warnings.push_back({not_utf8->line, CheckWarning::not_utf8,
                            table_at_line(store, notes, not_utf8->line), not_utf8->column});
    const std::vector<std::vector<int>> key_columns = plan != nullptr && plan->joins_anything()
                                                          ? int_join_columns(store, *plan)
                                                          : std::vector<std::vector<int>>{};
    for (int index = 0; index < store.count(); ++index) {
        const TableNotes& table = notes[static_cast<std::size_t>(index)];
        const Table& read = store.table(index);
        const char* name = read.name;
        const auto add = [&](const NotedRows& rows, CheckWarning kind) {
            if (rows.first_line) warnings.push_back({*rows.first_line, kind, name, rows.count});
        };
        const auto add_at_header = [&](bool holds, CheckWarning kind) {
            if (holds) warnings.push_back({table.header_line, kind, name, 1});
        };
        if (index > 0) {
            add_at_header(std::string_view(name) == RESULT_NAME, CheckWarning::result_table);
            add_at_header(store.find_table(name) != index, CheckWarning::repeated_table);
            add_at_header(!nameable_by_entry(name), CheckWarning::unnameable_table);
            add_at_header(has_unknown_type(read), CheckWarning::unknown_type);
            add(table.short_rows, CheckWarning::short_row);
            add(table.spreadsheet_rows, CheckWarning::spreadsheet_row);
            add(table.csv_rows, CheckWarning::csv_row);
            add(table.after_quote_rows, CheckWarning::after_quote_row);
            add(table.long_rows, CheckWarning::long_row);
            add(table.quoted_apostrophe_rows, CheckWarning::quoted_apostrophe_row);
            if (static_cast<std::size_t>(index) < key_columns.size() &&
                !key_columns[static_cast<std::size_t>(index)].empty())
                add(rows_with_unplain_numbers(read, table.header_line,
                                              key_columns[static_cast<std::size_t>(index)]),
                    CheckWarning::key_not_plain_row);
        }
        add(table.blank_rows, CheckWarning::blank_row);
        add(table.header_like_rows, CheckWarning::header_like_row);
        add(table.lost_rows, CheckWarning::not_read_back);
    }
    if (const std::optional<UnreadTail>& tail = store.unread_tail(); tail && store.count() > 0)
        warnings.push_back({tail->line, CheckWarning::unread_after_ctrl_z,
                            store.table(store.count() - 1).name, tail->lines});
    std::stable_sort(warnings.begin(), warnings.end(),
                     [](const Warning& a, const Warning& b) { return a.line < b.line; });
    return warnings;
}

void print_warnings(const char* input_name, const std::vector<Warning>& warnings) {
    for (const Warning& warning : warnings)
        console_line(
            check_warning(input_name, warning.line, warning.kind, warning.table, warning.count));
}

}  // namespace

std::optional<Problem> check_report(Run& run, CheckReport& report) {
    report = CheckReport{};
    ReadNotes notes;
    // Looked at before the read, which gives back the memory of the rows it
    // copies; a run takes the bytes as they are, so this is a warning.
    if (std::optional<Problem> problem = run.load()) return problem;
    const std::optional<BytePlace> not_utf8 = first_non_utf8_place(run.input_text());
    if (std::optional<Problem> problem = run.read(&notes)) return problem;
    // The chain is built as a run builds it, so that the check takes the
    // run's memory.
    if (std::optional<Problem> problem = run.plan()) {
        // What the rows showed may explain a table that was not found.
        report.warnings = warnings_of(run.store(), notes, nullptr, not_utf8);
        return problem;
    }
    const Store& store = run.store();
    for (int index = 0; index < store.count(); ++index)
        report.tables.push_back(
            {notes[static_cast<std::size_t>(index)].header_line, &store.table(index)});
    const JoinPlan* plan_made = nullptr;
    if (const PreparedChain* chain = run.chain()) {
        const JoinPlan& plan = chain->plan();
        plan_made = &plan;
        report.first = plan.operands[0];
        report.joins = joins_of(plan);
        report.result_rows = run.count_result_rows();
        report.result_columns = plan.result.column_count;
    }
    report.warnings = warnings_of(store, notes, plan_made, not_utf8);
    return std::nullopt;
}

int check_input(const char* input_name) {
    Run run(input_name);
    CheckReport report;
    if (const std::optional<Problem> problem = check_report(run, report)) {
        run.report(*problem);
        print_warnings(input_name, report.warnings);
        return EXIT_FAILED;
    }
    print_tables(input_name, report);
    if (report.first != nullptr) {
        print_joins(report);
        console_line(check_result_line(report.result_rows.rows, report.result_rows.at_least,
                                       report.result_columns));
    } else {
        console_line(CHECK_NO_JOIN);
    }
    print_warnings(input_name, report.warnings);
    return EXIT_OK;
}
