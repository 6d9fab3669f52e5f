// Random chains of joins for the tests that compare the join engine or the
// writer against a plainer way of getting the same result.
#pragma once

#include <cstddef>
#include <random>

#include "store/store.h"

// What a random chain may hold. Its tables' columns are named from a, b, c
// and d, so that some pairs of tables join and some make a product.
struct ChainShape {
    // The number of tables joined, both ends included.
    int fewest_tables = 2;
    int most_tables = 4;
    // Up to this many rows in the first table, and in each of the others.
    std::size_t most_first_rows = 5;
    std::size_t most_other_rows = 5;
    // Each value is one of "0" up to values - 1, or empty with one chance in
    // empty_one_in (never when 0).
    int values = 5;
    int empty_one_in = 0;
    // A column is of type char with one chance in char_one_in, else int.
    int char_one_in = 3;
    // Before each row and after the last, the rows so far end their block
    // with one chance in block_end_one_in: blocks of random sizes, some of
    // them empty, first or last.
    int block_end_one_in = 50;
};

// Fills `store` with a join list "j" of entries t1, t2, ... and a table for
// each, one to three columns wide, drawn from `random` within `shape`;
// returns the number of tables joined.
int random_chain(Store& store, std::mt19937& random, const ChainShape& shape);
