#include "driver/check.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "driver/run.h"
#include "input/read_notes.h"
#include "join/join_execution.h"
#include "join/result_count.h"
#include "messages/messages.h"
#include "platform/console.h"
#include "store/join_plan.h"
#include "store/store.h"

namespace {

// "name type", as a header line writes a column.
std::string column_text(const Schema& schema, int column) {
    return std::string(schema.column_names[column]) + " " + schema.column_types[column];
}

// The columns as a header line writes them: "a int, b char(5)".
std::string column_list(const Schema& schema) {
    std::string list;
    for (int c = 0; c < schema.column_count; ++c) {
        if (c > 0) list += ", ";
        list += column_text(schema, c);
    }
    return list;
}

// The join list's entries, each between apostrophes, so that blanks show.
std::string quoted_entries(const Table& list) {
    std::string entries;
    for (int e = 0; e < list.column_count; ++e) {
        if (e > 0) entries += ", ";
        entries += quoted(list.column_names[e]);
    }
    return entries;
}

void print_tables(const char* input_name, const Store& store, const ReadNotes& notes) {
    for (int index = 0; index < store.count(); ++index) {
        const Table& table = store.table(index);
        const long line = notes[static_cast<std::size_t>(index)].header_line;
        if (index == 0)
            console_line(
                check_join_list_line(input_name, line, table.column_count, quoted_entries(table)));
        else
            console_line(check_table_line(input_name, line, table.name, table.column_count,
                                          column_list(table), table.rows.size()));
    }
}

// The columns of the result so far, the first `width` of the result's,
// that are equal in name to a column of `right` but not in type: a join on
// them was likely meant.
void print_type_differences(int join, const Schema& result, int width, const Schema& right) {
    for (int j = 0; j < right.column_count; ++j)
        for (int k = 0; k < width; ++k)
            if (text_equal(result.column_names[k], right.column_names[j]) &&
                !text_equal(result.column_types[k], right.column_types[j]))
                console_line(
                    check_type_differs_line(join, column_text(result, k), column_text(right, j)));
}

void print_joins(const JoinPlan& plan) {
    // The columns of the result so far, which the next operand joins to.
    int width = plan.operands[0]->column_count;
    for (int p = 1; p < plan.count; ++p) {
        const Schema& right = *plan.operands[p];
        const std::string operands = p == 1
                                         ? check_first_operands(plan.operands[0]->name, right.name)
                                         : check_later_operands(right.name);
        const JoinColumns& join = plan.joins[p];
        if (join.product)
            console_line(check_product_line(p, operands));
        else
            console_line(
                check_equi_join_line(p, operands, column_text(plan.result, join.left_key)));
        print_type_differences(p, plan.result, width, right);
        width += right.column_count - (join.product ? 0 : 1);
    }
}

struct Warning {
    long line;
    CheckWarning kind;
    const char* table;
    long count;
};

// The warnings of every table, by the line of the first row each names.
// The join list's entries are no columns for its rows to fill, so of its
// rows only a line of blanks and a header are named.
std::vector<Warning> warnings_of(const Store& store, const ReadNotes& notes) {
    std::vector<Warning> warnings;
    for (int index = 0; index < store.count(); ++index) {
        const TableNotes& table = notes[static_cast<std::size_t>(index)];
        const char* name = store.table(index).name;
        const auto add = [&](const NotedRows& rows, CheckWarning kind) {
            if (rows.first_line) warnings.push_back({*rows.first_line, kind, name, rows.count});
        };
        if (index > 0) {
            add(table.short_rows, CheckWarning::short_row);
            add(table.spreadsheet_rows, CheckWarning::spreadsheet_row);
        }
        add(table.blank_rows, CheckWarning::blank_row);
        add(table.header_like_rows, CheckWarning::header_like_row);
    }
    std::stable_sort(warnings.begin(), warnings.end(),
                     [](const Warning& a, const Warning& b) { return a.line < b.line; });
    return warnings;
}

void print_warnings(const char* input_name, const Store& store, const ReadNotes& notes) {
    for (const Warning& warning : warnings_of(store, notes))
        console_line(
            check_warning(input_name, warning.line, warning.kind, warning.table, warning.count));
}

}  // namespace

int check_input(const char* input_name) {
    Run run(input_name);
    ReadNotes notes;
    if (const std::optional<Problem> problem = run.read(&notes)) {
        run.report(*problem);
        return EXIT_FAILED;
    }
    // The chain is built as a run builds it, so that the check takes the
    // run's memory.
    if (const std::optional<Problem> problem = run.plan()) {
        run.report(*problem);
        // What the rows showed may explain a table that was not found.
        print_warnings(input_name, run.store(), notes);
        return EXIT_FAILED;
    }

    print_tables(input_name, run.store(), notes);
    if (const PreparedChain* chain = run.chain()) {
        const JoinPlan& plan = chain->plan();
        print_joins(plan);
        const RowCount rows = run.count_result_rows();
        console_line(check_result_line(rows.rows, rows.at_least, plan.result.column_count));
    } else {
        console_line(CHECK_NO_JOIN);
    }
    print_warnings(input_name, run.store(), notes);
    return EXIT_OK;
}
