// The limits of the file format and the slots that hold its tables. They are
// the format's, not the storage's: the reader refuses input past them with a
// message built from the same constant.
#pragma once

inline constexpr int MAX_TABLES = 20;
inline constexpr int MAX_COLUMNS = 50;
inline constexpr int TABLE_NAME_SIZE = 32;
inline constexpr int COLUMN_NAME_SIZE = 40;
inline constexpr int COLUMN_TYPE_SIZE = 15;
inline constexpr int VALUE_SIZE = 100;

// Room for the longest input line, 5099 characters, and its terminator.
inline constexpr int LINE_SIZE = 5100;

// The slot of the join list, the data table slots and the two result slots.
inline constexpr int JOIN_LIST_SLOT = 0;
inline constexpr int FIRST_RESULT_SLOT = 18;
inline constexpr int MAX_DATA_TABLES = FIRST_RESULT_SLOT - 1;
