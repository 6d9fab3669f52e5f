// Finds the rows of a join chain's result, one at a time, from the rows of
// its operands: the result is never stored.
#pragma once

#include <cstddef>

#include "store/store.h"

// Exact byte-wise equality of two zero-terminated texts.
bool text_equal(const char* a, const char* b);

// The join column pair of two operands, or the product when they have none.
struct JoinColumns {
    int left_key;
    int right_key;
    bool product;
};

// Makes ready to find the rows of a chain's result made of `operands`, whose
// join i (counted from 1) joins the result of the joins before it, or the
// first operand, with operand i on `joins[i - 1]`: builds the key index of
// the right operand of every equi-join. This is where the rows' memory is
// taken, so it runs before the output is opened. Each operand but the first
// must be a table read, and the schemas must fit: a left key names a column
// of the result before it, a right key one of its operand.
void prepare_result_rows(const Operands& operands, const JoinColumns* joins);

// Puts the next row of the prepared result into `rows`, as the row of each
// operand in chain order (where its first value starts), and returns true;
// false after the last. The
// rows follow the first operand's rows in order and, for one row of an
// operand, the next operand's partners in their order, so a product gives
// every pair, left row by left row. Allocates nothing.
bool next_result_row(const char** rows);
