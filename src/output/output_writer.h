// Writes tables and the join result to the output file as table blocks.
#pragma once

#include "platform/text_file.h"
#include "store/join_plan.h"
#include "store/store.h"

// Whether the values of a column of type `type` stand between apostrophes:
// those whose type begins with a lowercase "c" (char, cim, ...). Nothing in
// a value is escaped.
bool quotes_values(const char* type);

// Writes `table`, a table read, as one block: the header line (with column
// types unless it is the join list), one line per row, and an empty line.
void write_table(OutputFile& out, const Table& table, bool with_types);

// Writes the result of `plan` as one block, its rows found one at a time by
// `rows`, each as the rows of the plan's operands, one each. Allocates
// nothing.
void write_result(OutputFile& out, const JoinPlan& plan, ResultRows& rows);
