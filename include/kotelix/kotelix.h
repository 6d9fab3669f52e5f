// kotelix as a library: read a file of tables, join it as the tool does, and
// write tables as a file the tool reads. Nothing here throws for bad input:
// every call returns what went wrong as a Problem, worded as the tool words
// it. The header needs the standard library alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kotelix {

// Why a call failed, as a value.
struct Problem {
    // What kind of failure, by the tool's own name for it: "input_not_opened",
    // "line_too_long", "table_not_found", "output_not_written", ... for a
    // file; "csv_value_comma", "csv_column_name_space", ... for a table
    // refused by write(), as --from-csv refuses a CSV file; "column_unfit"
    // for a table that write() cannot take as given (a type other than
    // "int" or "char(N)", columns of different lengths).
    std::string kind;
    // The file the failure is about; for a refusal of write(), the table.
    std::string file;
    // The input line, counted from 1; for a refusal, the table's row, from 1
    // (0 for the table's name or its columns). 0 when there is none.
    long line = 0;
    // For a refusal, the column, from 1; 0 when there is none.
    int column = 0;
    // The tool's message: the lines it prints, joined by "\n".
    std::string message;
};

// A column of a table: its name, its type as the file gives it ("int",
// "char(20)", ...) and its values as text, one after the other.
class Column {
  public:
    Column() = default;
    Column(std::string name, std::string type) : name(std::move(name)), type(std::move(type)) {}

    std::size_t size() const { return ends_.size(); }
    std::string_view value(std::size_t row) const {
        const std::size_t begin = row == 0 ? 0 : ends_[row - 1];
        return std::string_view(text_).substr(begin, ends_[row] - begin);
    }
    void add(std::string_view value) {
        text_ += value;
        ends_.push_back(text_.size());
    }
    void reserve(std::size_t values, std::size_t bytes) {
        ends_.reserve(values);
        text_.reserve(bytes);
    }
    // Every value, one after the other, and where each ends in it.
    const std::string& text() const { return text_; }
    const std::vector<std::size_t>& ends() const { return ends_; }

    std::string name;
    std::string type;

  private:
    std::string text_;
    std::vector<std::size_t> ends_;
};

// A table: its name and its columns, each with one value a row.
struct Table {
    std::string name;
    std::vector<Column> columns;

    std::size_t rows() const { return columns.empty() ? 0 : columns.front().size(); }
};

// A file as read: its join list's entries and its data tables, in file order.
struct File {
    std::vector<std::string> join_list;
    std::vector<Table> tables;
};

// How a call runs.
struct Options {
    // The threads of the run; 0 leaves the choice to the tool
    // (KOTELIX_THREADS, else the processors the process may use).
    int threads = 0;
};

// Reads the file `path` as the tool does, into `file`; or what the tool
// would say of it.
std::optional<Problem> read(const std::string& path, File& file, const Options& options = {});

// Joins the tables of `path` as the tool does: `result` gets the result
// block it writes, the same rows in the same order, or nothing when the
// join list joins nothing.
std::optional<Problem> join(const std::string& path, std::optional<Table>& result,
                            const Options& options = {});

// What kotelix --check reports of a file, as data.
struct Check {
    // A column of a header line.
    struct Entry {
        std::string name;
        std::string type;
    };
    // A data table read: its name, the line of its header, its columns and
    // how many rows it has.
    struct TableRead {
        std::string name;
        long line = 0;
        std::vector<Entry> columns;
        std::size_t rows = 0;
    };
    // Join `number` of the chain, counted from 1, of `left` (the first
    // table for the first join; empty for a later one, whose left is the
    // result so far) and the table `right`: on the column `key`, equal in
    // name and type on both sides, or, without one, a product; and the
    // columns equal in name but not in type, the left's first, which
    // explain a product that a join was likely meant to be.
    struct Join {
        int number = 0;
        std::string left;
        std::string right;
        std::optional<Entry> key;
        std::vector<std::pair<Entry, Entry>> type_differences;
    };
    // The result's rows (at least that many where `at_least`: more than 64
    // bits hold) and columns.
    struct Result {
        std::uint64_t rows = 0;
        bool at_least = false;
        int columns = 0;
    };
    // A warning about row lines that are valid but likely a mistake: its
    // kind by the tool's name ("short_row", "key_not_plain_row", ...), the
    // table, the line of the first such row (or of the table's header) and
    // how many there are, and the line the tool prints.
    struct Warning {
        std::string kind;
        std::string table;
        long line = 0;
        long count = 0;
        std::string message;
    };

    std::vector<std::string> join_list;
    long join_list_line = 0;
    std::vector<TableRead> tables;
    // None of these when the join list joins nothing.
    std::vector<Join> joins;
    std::optional<Result> result;
    std::vector<Warning> warnings;
};

// Checks `path` as kotelix --check does, into `report`; or what the tool
// would say of it, with the warnings, in `report`, that may explain it.
std::optional<Problem> check(const std::string& path, Check& report, const Options& options = {});

// Writes `tables` as a file the tool reads, with a join list naming
// `join_list` (the tables' names in order when empty), whole or not at all:
// an existing file at `path` keeps its bytes until the new one takes its
// place. What the format cannot hold is refused, by the rules the tool's
// --from-csv refuses CSV files by, naming the table, the row and the column.
std::optional<Problem> write(const std::string& path, const std::vector<Table>& tables,
                             const std::vector<std::string>& join_list = {});

// Whether `text` is a whole number within 64 bits written the one way the
// tool takes it as one ("0", "-12", never "-0", "01", "+1" or " 1"), as
// --from-csv types a column int.
bool is_plain_int64(std::string_view text);

// The version of the library, as kotelix --version gives it.
std::string version();

}  // namespace kotelix
