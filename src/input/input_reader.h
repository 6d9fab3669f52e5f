// Reads table blocks from input_stream into the table slots.
#pragma once

#include <cstddef>

// What read_table returns besides 1 (a block read) and 0 (no block left).
inline constexpr int READ_FAILED = -1;

// Reads the next table block into slot `index`: its header line, its row
// lines, and the empty line or end of input that closes it. The first block
// (index 0) is the join list, read without column types. Returns 1 when a
// block was read, 0 when the input ended before another block began, and
// READ_FAILED after writing a message about input that cannot be read.
int read_table(int index);
