// What a table block's header line gives: the table's name and its columns.
#pragma once

#include <cstdint>
#include <string_view>

#include "format/limits.h"

// A table's name and columns.
struct Schema {
    char name[TABLE_NAME_SIZE];
    std::int32_t column_count;
    char column_names[MAX_COLUMNS][COLUMN_NAME_SIZE];
    char column_types[MAX_COLUMNS][COLUMN_TYPE_SIZE];
};

// The name of the join's result, the output's last block.
inline constexpr char RESULT_NAME[] = "result";

// Whether `type` is one of the format's types, `int` or `char(N)` with N a
// whole number. Any other text is taken too: its values are written between
// apostrophes when it begins with "c", bare otherwise.
inline bool is_format_type(std::string_view type) {
    if (type == "int") return true;
    constexpr std::string_view CHAR_OPEN = "char(";
    if (!type.starts_with(CHAR_OPEN) || !type.ends_with(')')) return false;
    const std::string_view length =
        type.substr(CHAR_OPEN.size(), type.size() - CHAR_OPEN.size() - 1);
    return !length.empty() && length.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether any column of `schema` has a type other than the format's: a
// header without types gives every second name as a type.
inline bool has_unknown_type(const Schema& schema) {
    for (int c = 0; c < schema.column_count; ++c)
        if (!is_format_type(schema.column_types[c])) return true;
    return false;
}

// Whether a join list entry can name table `name`: an entry ends at a space,
// a "," or a parenthesis.
inline bool nameable_by_entry(std::string_view name) {
    return name.find_first_of(" ,()") == std::string_view::npos;
}
