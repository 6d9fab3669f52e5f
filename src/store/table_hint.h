// The hint beside a join list entry that names no table read, made from
// what the store holds: the tables' names and types, and the row lines that
// the reader saw begin as a header does (HeaderLikeRows).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "problem/problem.h"
#include "store/store.h"

// The hint for entry `entry` (its place in the join list) of the store's
// join list, which names no table read.
TableHint table_hint(const Store& store, int entry);

// The number of edits that turn `a` into `b`, each edit inserting, deleting
// or replacing one byte or swapping two neighbouring ones (optimal string
// alignment: no byte is edited twice).
int spelling_distance(std::string_view a, std::string_view b);

// The most edits by which a name of `length` bytes may miss a table's name
// to count as a typo of it: one for short names, two for longer ones, and
// never as many as the name has bytes, which any other name would meet.
int typo_tolerance(std::size_t length);

// The names within the typo tolerance of `name`, closest first, names at
// the same distance in the order given, each name once.
std::vector<std::string_view> closest_by_spelling(std::string_view name,
                                                  const std::vector<std::string_view>& names);
