// Writes table slots to output_stream as table blocks.
#pragma once

// Writes slot `index` as one block: the header line (with column types for
// every slot but the join list), one line per row, and an empty line.
void write_table(int index);
