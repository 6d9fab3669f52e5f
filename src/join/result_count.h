// The number of rows of a chain's result, counted without finding them.
#pragma once

#include <cstdint>

#include "join/join_execution.h"
#include "platform/chunk_runner.h"

// A count of result rows. Products of a few tables pass 64 bits quickly: a
// count that does not fit stops at the largest one held.
struct RowCount {
    std::uint64_t rows = 0;
    bool at_least = false;  // more rows than 64 bits hold: `rows` is their lower bound
};

// The rows that walking `chain` would give. Each operand found through its
// index depends on one earlier operand's row only, so the count goes from
// the last operand back: a row's weight is the product, over the operands
// keyed by it, of the summed weights of its partners there. Every row is
// looked at once, whatever the result's size; the summed weights of an
// operand that others are keyed by are kept in a map of up to a node per
// row, 32 bytes a row asked of the memory guard (claim_memory).
// With more than one thread in `runner`, the rows of the first operand, and
// of any other that starts a product, are weighed block by block on them.
RowCount count_result_rows(const PreparedChain& chain, ChunkRunner& runner);
