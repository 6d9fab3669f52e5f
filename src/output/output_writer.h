// Writes table slots to output_stream as table blocks.
#pragma once

// Whether the values of a column of type `type` stand between apostrophes:
// those whose type begins with a lowercase "c" (char, cim, ...). Nothing in
// a value is escaped.
bool quotes_values(const char* type);

// Writes slot `index` as one block: the header line (with column types for
// every slot but the join list), one line per row, and an empty line.
void write_table(int index);
