#include "join/join_planning.h"

#include <cstring>

#include "store/table_hint.h"

namespace {

void copy_column(Schema& to, int to_column, const Schema& from, int from_column) {
    std::memcpy(to.column_names[to_column], from.column_names[from_column], COLUMN_NAME_SIZE);
    std::memcpy(to.column_types[to_column], from.column_types[from_column], COLUMN_TYPE_SIZE);
}

// Adds the right operand's columns to the result, without the join column
// unless the join is a product.
void add_right_columns(Schema& result, const Schema& right, const JoinColumns& columns) {
    int to = result.column_count;
    for (int c = 0; c < right.column_count; ++c)
        if (columns.product || c != columns.right_key) copy_column(result, to++, right, c);
    result.column_count = to;
}

int result_width(const Schema& left, const Schema& right, const JoinColumns& columns) {
    return left.column_count + right.column_count - (columns.product ? 0 : 1);
}

// Finds every operand by name; the problem of the first that is missing.
std::optional<Problem> find_operands(const Store& store, JoinPlan& plan) {
    const Table& list = store.join_list();
    for (int e = 0; e < plan.count; ++e) {
        const char* name = list.column_names[e];
        const std::optional<int> index = store.find_table(name);
        if (!index) {
            Problem missing(Problem::Kind::table_not_found);
            missing.text = name;
            missing.hint = table_hint(store, e);
            return missing;
        }
        plan.operands[e] = &store.table(*index);
    }
    return std::nullopt;
}

}  // namespace

JoinColumns choose_join_columns(const Schema& left, const Schema& right) {
    for (int j = 0; j < right.column_count; ++j)
        for (int k = 0; k < left.column_count; ++k)
            if (text_equal(left.column_names[k], right.column_names[j]) &&
                text_equal(left.column_types[k], right.column_types[j]))
                return {k, j, false};
    return {0, 0, true};
}

// Every join is planned before any index is built, so that a missing table
// or an over-wide result is reported before memory is taken.
std::optional<Problem> plan_joins(const Store& store, JoinPlan& plan) {
    // An input without blocks has no join list either.
    const int entries = store.count() == 0 ? 0 : store.join_list().column_count;
    plan.count = entries < 2 ? 0 : entries;
    if (!plan.joins_anything()) return std::nullopt;
    if (std::optional<Problem> missing = find_operands(store, plan)) return missing;

    Schema& result = plan.result;
    result = *plan.operands[0];
    std::memcpy(result.name, RESULT_NAME, sizeof RESULT_NAME);
    plan.left_out[0] = NO_COLUMN;
    for (int p = 1; p < plan.count; ++p) {
        const Schema& right = *plan.operands[p];
        const JoinColumns columns = choose_join_columns(result, right);
        if (result_width(result, right, columns) > MAX_COLUMNS)
            return Problem(Problem::Kind::result_too_wide);
        add_right_columns(result, right, columns);
        plan.joins[p] = columns;
        plan.left_out[p] = columns.product ? NO_COLUMN : columns.right_key;
    }
    return std::nullopt;
}
