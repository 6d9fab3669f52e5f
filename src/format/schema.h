// What a table block's header line gives: the table's name and its columns.
#pragma once

#include <cstdint>

#include "format/limits.h"

// A table's name and columns.
struct Schema {
    char name[TABLE_NAME_SIZE];
    std::int32_t column_count;
    char column_names[MAX_COLUMNS][COLUMN_NAME_SIZE];
    char column_types[MAX_COLUMNS][COLUMN_TYPE_SIZE];
};
