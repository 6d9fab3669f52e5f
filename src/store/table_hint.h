// The pieces of the hint beside a join list entry that names no table read
// (Store::hint_for_missing puts them together): they take names and lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// A row line of the input that looks like a header line: its number, the
// block it was read in (0: the join list) and that block's table name.
struct HeaderRead {
    long line = 0;  // 0: none found
    int block = 0;
    std::string table;
};
struct HeadersReadAsRows {
    HeaderRead of_name;       // the first row line that begins as the header of the name
    HeaderRead in_join_list;  // the first row line of the join list that looks like a header
};

// Reads the input file `path` once more, block by block as the reader does,
// for the row lines that look like headers; finds nothing in a file that is
// not a regular file (a pipe was used up by the first read) or that cannot be
// read. A file cut short while it is read ends the run with `unreadable_line`
// (MappedReadGuard, platform/process.h), when one is given.
HeadersReadAsRows find_headers_read_as_rows(const char* path, std::string_view name,
                                            std::string_view unreadable_line = {});
