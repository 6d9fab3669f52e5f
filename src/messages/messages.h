// Every text the tool writes to the console has its home here. The messages
// about a limit are built from the constant that sets the limit, so that a
// changed limit changes its message too. The reader, the join, the driver,
// the tests and the release check (through tests/support/print_messages.cpp)
// all take them from here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The two usage lines; the first ends with a space.
inline constexpr std::string_view USAGE_MESSAGE =
    "A parancssorban meg kell adni az input es az output fajlt. Pl.: ";
inline constexpr std::string_view USAGE_EXAMPLE = "kotelix input.txt output.txt";

// Followed by a file name, a column name or a join list entry.
inline constexpr std::string_view INPUT_NOT_OPENED = "Nem sikerult megnyitni az input fajlt: ";
inline constexpr std::string_view INPUT_NOT_READ = "Nem sikerult beolvasni az input fajlt: ";
inline constexpr std::string_view OUTPUT_NOT_OPENED = "Nem sikerult megnyitni az output fajlt: ";
inline constexpr std::string_view OUTPUT_NOT_WRITTEN = "Nem sikerult kiirni az output fajlt: ";
// After OUTPUT_NOT_WRITTEN, when the copy into an output with other hard
// links failed: followed by the new file that holds the whole output.
inline constexpr std::string_view OUTPUT_KEPT_IN = "A teljes output ebben a fajlban maradt: ";
inline constexpr std::string_view TABLE_NOT_FOUND = "Nem talalhato a tabla: ";
inline constexpr std::string_view MISSING_TYPE = "hianyzik az oszlop tipusa: ";

inline constexpr std::string_view NO_OPENING_PAREN = "hianyzik a nyito zarojel a tabla neve utan";
inline constexpr std::string_view COLUMN_LIST_NOT_CLOSED = "nincs lezarva az oszloplista";
// Input that is not single-byte text.
inline constexpr std::string_view ZERO_BYTE =
    "nulla bajt a sorban: az input csak szoveges fajl lehet";
inline constexpr std::string_view LOOKS_LIKE_UTF16 =
    "a fajl UTF-16 kodolasunak latszik: egybajtos szovegkent kell menteni";

// The only message on standard error.
inline constexpr std::string_view OUT_OF_MEMORY = "out of memory";

// The allocation failure path, installed as the new-handler: flushes
// standard output, writes OUT_OF_MEMORY to standard error and ends the
// process with status 1.
[[noreturn]] void out_of_memory();

// The messages about a limit of the input, each naming the limit.
std::string line_too_long_message();
std::string too_many_tables_message();
std::string table_name_too_long_message();
std::string column_name_too_long_message();
std::string column_type_too_long_message();
std::string value_too_long_message();
std::string too_many_columns_message();
std::string too_many_values_message();
// The join result would pass the column limit.
std::string result_too_wide_message();

// Every message as a reader of the manual sees it, with what a run fills in
// written as <input>, <line>, <column>, <entry>, <output> or <file>: the list that
// the release check looks for in the manual.
std::vector<std::string> message_forms();
