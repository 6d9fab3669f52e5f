// Turns CSV files into one input file of the tool: a join list naming the
// tables in the order of the files, then a table block for each file. What
// the input format cannot hold is refused, never changed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "csv/csv_reader.h"
#include "platform/chunk_runner.h"
#include "problem/problem.h"

// A CSV file to import: its name as given, and all its bytes.
struct CsvSource {
    std::string name;
    std::string_view bytes;
    // The name its table is given (NAME=FILE), empty to take the file's.
    std::string table;
    // The argument that gave `table`, for the words of a fault in it.
    std::string named_by;
};

// The table that one file becomes.
struct CsvTablePlan {
    std::string name;  // given, or the file's name without its folders and its last extension
    CsvLayout layout;
    // The header row's fields up to its last named one: the fields after it
    // (a spreadsheet's empty cells at a row's end) are left out when no
    // record holds a value in them.
    std::vector<std::string> columns;
    std::size_t fields = 0;          // the header row's fields, those left out too
    std::vector<std::string> types;  // "int" or "char(N)", column by column
    // Column by column: whether a value of it in this file holds an
    // apostrophe, so that only then is each char value looked at for one
    // (a value that holds one stands bare).
    std::vector<char> apostrophes;
    // Where the stretches of records after the header row begin, each a
    // chunk of the work, then the file's end.
    std::vector<std::size_t> chunks;
};

struct CsvImport {
    std::vector<CsvTablePlan> tables;
};

// The name of the join list block that an import writes.
inline constexpr std::string_view IMPORT_JOIN_LIST = "join";

// The table a file named `file` becomes: the name after its last "/" or
// "\" (on every system, so that the same command names the same tables
// everywhere), without the last "." and what follows it, unless that "."
// begins the name.
std::string table_name_of_file(std::string_view file);

// What keeps a table name from the input format: empty, too long, or a
// character that ends a join list entry or a line (a space, ",", "(", ")",
// an LF, a Ctrl-Z, a zero byte). None when the name can be held.
std::optional<Problem::Kind> table_name_fault(std::string_view name);
// What keeps a column name from a header line: empty, too long, a space
// (which would end it), or a ",", an LF, a Ctrl-Z, a zero byte, or
// parentheses that do not pair up (a ")" without its "(" ends the entry, a
// "(" without its ")" takes the closing one of the next type).
std::optional<Problem::Kind> column_name_fault(std::string_view name);
// What keeps value `value` of column `column` (from 0) from a row line. A
// char value is written between apostrophes unless it holds one, and then
// bare, where an apostrophe is an ordinary character unless it begins the
// value; in the first column a bare value also loses the spaces it begins
// with. So: a ",", an LF, a Ctrl-Z, a zero byte, more than the longest
// value, an apostrophe first, or, in the first column, spaces first and an
// apostrophe later.
// In a file separated by `separator`, a number with a decimal comma ("1,5",
// "-12,75") where that is not ",", has a reason of its own.
std::optional<Problem::Kind> value_fault(std::string_view value, int column, char separator = ',');

// About how many bytes of a file make a chunk of the work.
inline constexpr std::size_t CSV_CHUNK_BYTES = std::size_t{1} << 20;

// How an import shares its work: over the threads of `runner`, each file's
// records in chunks of about `chunk_bytes`. The refusal, the types and the
// text written are the same however it is shared.
struct CsvWork {
    ChunkRunner& runner;
    std::size_t chunk_bytes = CSV_CHUNK_BYTES;
};

// Reads every source, in order, and checks that the input format holds all
// of it: at most MAX_DATA_TABLES files, each giving a table name of its own
// (given, or table_name_of_file) that the join list can name, UTF-8 text, a
// header row of at most MAX_COLUMNS column names, and values that it can
// hold. Fills `import` with each table's name, layout, columns and types:
// int where every value of every column of that name, in all the tables, is
// a plain whole number or empty, at least one a number (and none empty as
// the one value of its row, whose line would be empty), otherwise char(N), N the longest of those
// values in bytes (at least 1), so that columns of one name keep one type and can join. False with
// `refusal` the first fault in file order and the next ones in its `further` (MOST_PROBLEMS_LISTED
// in all, the rest counted): a file's fault of its layout or its records' form ends what is read of
// it, others do not; of a file not UTF-8, its first such field alone. Needs at least one source.
bool plan_csv_import(const std::vector<CsvSource>& sources, CsvImport& import, Problem& refusal,
                     const CsvWork& work);

// Takes the text of the input file piece by piece; false stops the writing.
using TextSink = std::function<bool(std::string_view)>;

// Writes the input file of `import` from the same sources, unchanged since
// it was planned, to `write`, in order, the records a chunk of the work at a
// time (the join list and each header line a piece of their own): the join
// list, then each table's block, every line ending with CR LF and every
// block with an empty line, the form that a run writes. An int value stands bare, a char
// value between apostrophes, or bare when it holds an apostrophe. False
// when `write` stops it, or the sources no longer read as planned.
bool write_csv_import(const CsvImport& import, const std::vector<CsvSource>& sources,
                      const TextSink& write, const CsvWork& work);

// Plans and writes an import into `text` at once, shared as `work` says.
bool csv_import_text(const std::vector<CsvSource>& sources, std::string& text, Problem& refusal,
                     const CsvWork& work);
// The same on this thread alone.
bool csv_import_text(const std::vector<CsvSource>& sources, std::string& text, Problem& refusal);
