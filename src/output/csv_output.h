// Writes a table read, or a join result, as one CSV file (csv/csv_export.h):
// a header row of its column names, then a record for each row, the bytes of
// each value as read. An empty value of a column whose values the text form
// puts between apostrophes is written as "", which readers take as an empty
// text; of another column bare, which they take as a missing number.
#pragma once

#include "platform/text_file.h"
#include "store/join_plan.h"
#include "store/store.h"

// Writes `table` to `file`; false once a write was refused (the file says
// why).
bool write_csv_table(OutputFile& file, const Table& table);
// Writes the result of `plan` to `file`, its rows from `rows`.
bool write_csv_result(OutputFile& file, const JoinPlan& plan, ResultRows& rows);
