// Writes table slots to output_stream as table blocks.
#pragma once

// Whether the values of a column of type `type` stand between apostrophes:
// those whose type begins with a lowercase "c" (char, cim, ...). Nothing in
// a value is escaped.
bool quotes_values(const char* type);

// Writes slot `index`, a table read, as one block: the header line (with
// column types for every slot but the join list), one line per row, and an
// empty line.
void write_table(int index);

// Writes result slot `index` as one block, its rows found one at a time by
// `next_row` (next_result_row of the join engine), which gives each as the
// rows of the slot's operands, one each. Allocates nothing.
void write_result(int index, bool (*next_row)(const char** rows));
