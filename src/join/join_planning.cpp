#include "join/join_planning.h"

#include <cstring>
#include <string>

#include "join/join_execution.h"
#include "join/table_hint.h"
#include "messages/messages.h"
#include "platform/console.h"
#include "store/store.h"

namespace {

void copy_column(Table& to, int to_column, const Table& from, int from_column) {
    std::memcpy(to.column_names[to_column], from.column_names[from_column], COLUMN_NAME_SIZE);
    std::memcpy(to.column_types[to_column], from.column_types[from_column], COLUMN_TYPE_SIZE);
}

// The left's columns, then the right's in order, without the join column
// unless the join is a product; and the operands of the left (itself, when
// it is a table read) followed by the right.
void write_result_schema(int result_slot, int left, int right, const JoinColumns& columns) {
    Table& result = tables[result_slot];
    const Table& l = tables[left];
    const Table& r = tables[right];
    std::memcpy(result.name, "result", sizeof "result");
    int to = 0;
    for (int c = 0; c < l.column_count; ++c)
        copy_column(result, to++, l, c);
    for (int c = 0; c < r.column_count; ++c)
        if (columns.product || c != columns.right_key) copy_column(result, to++, r, c);
    result.column_count = to;

    Operands& operands = result.operands;
    if (l.operands.count == 0)
        operands = {1, {left}, {NO_COLUMN}};
    else
        operands = l.operands;
    operands.slots[operands.count] = right;
    operands.left_out[operands.count] = columns.product ? NO_COLUMN : columns.right_key;
    ++operands.count;
}

int result_width(int left, int right, const JoinColumns& columns) {
    return tables[left].column_count + tables[right].column_count - (columns.product ? 0 : 1);
}

}  // namespace

int result_slot_of_join(int join) {
    return FIRST_RESULT_SLOT + join % 2;
}

int find_table_slot(const char* name) {
    for (int slot = 1; slot < table_count; ++slot)
        if (text_equal(tables[slot].name, name)) return slot;
    return NO_JOIN;
}

JoinColumns choose_join_columns(int left, int right) {
    const Table& l = tables[left];
    const Table& r = tables[right];
    for (int j = 0; j < r.column_count; ++j)
        for (int k = 0; k < l.column_count; ++k)
            if (text_equal(l.column_names[k], r.column_names[j]) &&
                text_equal(l.column_types[k], r.column_types[j]))
                return {k, j, false};
    return {0, 0, true};
}

namespace {

// Plans every join of the chain: operands, join columns, the result's
// schema and the operands its rows are made of. Returns the last result slot,
// or JOIN_FAILED when a result would be too wide.
int plan_chain(int entries, const int* operands, JoinColumns* joins) {
    int left = operands[0];
    int result_slot = NO_JOIN;
    for (int i = 1; i < entries; ++i) {
        const int right = operands[i];
        result_slot = result_slot_of_join(i);
        const JoinColumns columns = choose_join_columns(left, right);
        if (result_width(left, right, columns) > MAX_COLUMNS) {
            console_line(result_too_wide_message());
            return JOIN_FAILED;
        }
        write_result_schema(result_slot, left, right, columns);
        joins[i - 1] = columns;
        left = result_slot;
    }
    return result_slot;
}

}  // namespace

int run_join_chain() {
    const int entries = tables[JOIN_LIST_SLOT].column_count;
    if (entries < 2) return NO_JOIN;
    int operands[MAX_COLUMNS];
    for (int e = 0; e < entries; ++e) {
        const char* name = tables[JOIN_LIST_SLOT].column_names[e];
        operands[e] = find_table_slot(name);
        if (operands[e] == NO_JOIN) {
            console_line(TABLE_NOT_FOUND, name);
            if (const std::string hint = table_not_found_hint(name); !hint.empty())
                console_line(hint);
            return JOIN_FAILED;
        }
    }
    // Every join is planned before any index is built, so that a missing
    // table or an over-wide result is reported before memory is taken.
    JoinColumns joins[MAX_COLUMNS];
    const int last_result = plan_chain(entries, operands, joins);
    if (last_result == JOIN_FAILED) return JOIN_FAILED;
    prepare_result_rows(tables[last_result].operands, joins);
    return last_result;
}
