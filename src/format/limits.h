// The limits of the file format. The reader refuses input past them, and
// the planner a result of more columns than a table may have, each with a
// message built from the same constant; the fields of a table's schema and
// the writer's room for a line are sized by them.
#pragma once

// The data tables one input may hold, after its join list.
inline constexpr int MAX_DATA_TABLES = 17;
inline constexpr int MAX_COLUMNS = 50;
inline constexpr int TABLE_NAME_SIZE = 32;
inline constexpr int COLUMN_NAME_SIZE = 40;
inline constexpr int COLUMN_TYPE_SIZE = 15;
inline constexpr int VALUE_SIZE = 100;

// Room for the longest input line, 5099 characters, and its terminator.
inline constexpr int LINE_SIZE = 5100;
