// Fills the rows of a result slot from two operand slots.
#pragma once

// Exact byte-wise equality of two zero-terminated texts.
bool text_equal(const char* a, const char* b);

// Replaces the rows of `result_slot` with the equi-join of `left` and `right`
// on left column `left_key` = right column `right_key`, or, when `product` is
// true, with the product of their rows. Result rows follow the left rows in
// order and, for one left row, the right rows in order. The join column stands
// once, at the left's position. `left` and `right` may be the same slot; neither
// may be `result_slot`.
void join_tables(int left, int left_key, int right, int right_key, int result_slot, bool product);
