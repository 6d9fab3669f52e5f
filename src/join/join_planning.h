// The chain of joins named by the join list in slot 0.
#pragma once

#include "join/join_execution.h"

// What run_join_chain returns when it has no result slot to give.
inline constexpr int NO_JOIN = -1;      // fewer than two entries: nothing joined
inline constexpr int JOIN_FAILED = -2;  // a message has been written

// The result slot that join `join` of the chain (counted from 1) fills: the
// two result slots in turn, 19 first, so that each join reads the result of
// the one before from the other slot.
int result_slot_of_join(int join);

// Plans the joins of the tables of the join list from left to right, each
// result being the left operand of the next join: writes each result's name,
// schema and operands into result slots 19, 18, 19, ... in turn, then makes
// the last result's rows ready to be found (next_result_row). Returns the
// slot of the last result, NO_JOIN, or JOIN_FAILED.
int run_join_chain();

// The first slot among the tables read (1 to table_count - 1) named `name`,
// or NO_JOIN when none is.
int find_table_slot(const char* name);

// The first column pair whose names and types are equal, visiting the right
// operand's columns in order and, for each, the left operand's in order.
JoinColumns choose_join_columns(int left, int right);
