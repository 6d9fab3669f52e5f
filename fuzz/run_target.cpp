// Fuzz target: one whole run of the tool on arbitrary input bytes (reading,
// joining, writing, through the driver's own entry), then checks of what every
// run must leave behind:
// - the reader, in small chunks on several threads, reads the same tables
//   and refusal as in one chunk;
// - the status is 0 or 1;
// - a failed run says why in one line (two when a table not found has a hint)
//   and leaves the old output file as it was; a complete run says nothing;
// - a complete run's output ends with the result block that plain nested
//   loops give;
// - a complete run read no zero byte: only text is read;
// - a complete run writes only CR LF line ends, and its output, read back by
//   the tool, gives the same blocks again (plus the result block once more,
//   which the second run reads as one more table), wherever the blocks read
//   lie within what the written form can carry (see writes_back_unchanged);
// - the thread count changes nothing: the first run has one thread, the runs
//   after it three, and the output written in chunks of a few bytes of rows
//   on three threads is the same bytes.
// - a run whose output is its input ends as the first, or is refused where
//   the reader noted what its output would not read back, and otherwise
//   the model finds the written form carries every block read;
// - a check of the input (--check) ends as the run does, with the run's
//   first message line when it fails, and counts the model's result rows.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "format/output_form.h"
#include "fuzz_support.h"
#include "input/input_reader.h"
#include "join/join_execution.h"
#include "join/join_planning.h"
#include "messages/messages.h"
#include "output/output_writer.h"
#include "platform/input_file.h"
#include "platform/memory_limit.h"
#include "store/join_plan.h"
#include "store/store.h"

namespace {

// A product of two big tables is legal: the tool would spend the fuzzer's
// time writing it, and the model, which keeps every row, would run out of
// memory. Inputs whose joins could give more rows than this are skipped.
constexpr double MAX_RESULT_ROWS = 2000;

const std::string OLD_OUTPUT = "old output\r\n";

struct Paths {
    std::string input;
    std::string output;
    std::string second_output;
    std::string both;  // input and output of one run
};

const Paths& paths() {
    static const Paths made{scratch().file("input.txt"), scratch().file("output.txt"),
                            scratch().file("second_output.txt"), scratch().file("both.txt")};
    return made;
}

ToolRun run_tool(const std::string& input, const std::string& output) {
    return run_in_process(input, output, scratch());
}

ToolRun check_input(const std::string& input) {
    return run_in_process({std::string(CHECK_OPTION), input}, scratch());
}

std::string_view first_line(std::string_view text) {
    return text.substr(0, text.find('\n'));
}

// Reads the whole input into `store` through `input`, which holds the rows
// that the store keeps as lines, the way the driver does, without joining;
// false when the reader refused it.
bool read_into_store(const std::string& path, InputFile& input, Store& store, ReadNotes& notes) {
    if (!input.open(path.c_str())) return false;
    ChunkRunner alone(1, 1);
    return !read_tables(input, store, alone, &notes);
}

// Whether the reader noted rows, or a header, that an output written over
// the input would not read back.
bool notes_a_loss(const ReadNotes& notes) {
    return std::any_of(notes.begin(), notes.end(),
                       [](const TableNotes& table) { return table.lost_rows.count > 0; });
}

struct Column {
    std::string_view name;
    std::string_view type;
};

// The operands of the join chain; empty when an entry names no table.
std::vector<const Table*> chain_operands(const Store& store) {
    const Table& join_list = store.join_list();
    std::vector<const Table*> operands;
    for (int e = 0; e < join_list.column_count; ++e) {
        const std::optional<int> index = store.find_table(join_list.column_names[e]);
        if (!index) return {};
        operands.push_back(&store.table(*index));
    }
    return operands;
}

std::vector<Column> columns_of(const Schema& table) {
    std::vector<Column> columns;
    for (int c = 0; c < table.column_count; ++c)
        columns.push_back({table.column_names[c], table.column_types[c]});
    return columns;
}

// The join column pair of a running result and the next operand: the first
// pair of equal name and type, the right's columns taken in order and, for
// each, the left's; {-1, -1} for a product.
std::pair<int, int> join_key(const std::vector<Column>& left, const Table& right) {
    for (int j = 0; j < right.column_count; ++j)
        for (std::size_t k = 0; k < left.size(); ++k)
            if (left[k].name == right.column_names[j] && left[k].type == right.column_types[j])
                return {static_cast<int>(k), j};
    return {-1, -1};
}

// The schema of a join's result: the left's columns, then the right's but
// the join column.
std::vector<Column> joined_schema(std::vector<Column> schema, const Table& right, int right_key) {
    for (int j = 0; j < right.column_count; ++j)
        if (j != right_key) schema.push_back({right.column_names[j], right.column_types[j]});
    return schema;
}

using ModelRow = std::vector<std::string>;

// The rows of a table read, their values as the store gives them.
std::vector<ModelRow> stored_rows(const Table& table) {
    std::vector<ModelRow> rows;
    for (RowCursor cursor(table.rows, table.column_count, 0); cursor.number() < table.rows.size();
         cursor.next()) {
        RowScratch scratch;
        const char* value = values_at(cursor, table.column_count, scratch);
        ModelRow& row = rows.emplace_back();
        for (int c = 0; c < table.column_count; ++c, value = next_value(value))
            row.emplace_back(value);
    }
    return rows;
}

// The largest number of rows of `table` that share one value in column `key`.
std::size_t most_rows_per_key(const Table& table, int key) {
    std::unordered_map<std::string_view, std::size_t> counts;
    std::size_t most = 0;
    for (const ModelRow& row : stored_rows(table))
        most = std::max(most, ++counts[row[key]]);
    return most;
}

// An upper bound on the rows of the largest result the join chain of the
// store would build: a product multiplies the row counts, and in an equi-join
// each left row meets at most as many right rows as share the right's most
// frequent key value. 0 when the chain builds no rows: it plans every join
// first and stops before any row at a missing table or an over-wide result.
double largest_result_bound(const Store& store) {
    const std::vector<const Table*> operands = chain_operands(store);
    if (operands.size() < 2) return 0;
    std::vector<Column> schema = columns_of(*operands[0]);
    double rows = static_cast<double>(operands[0]->rows.size());
    double largest = 0;
    for (std::size_t i = 1; i < operands.size(); ++i) {
        const Table& right = *operands[i];
        const int right_key = join_key(schema, right).second;
        schema = joined_schema(std::move(schema), right, right_key);
        if (schema.size() > static_cast<std::size_t>(MAX_COLUMNS)) return 0;
        rows *= static_cast<double>(right_key < 0 ? right.rows.size()
                                                  : most_rows_per_key(right, right_key));
        largest = std::max(largest, rows);
    }
    return largest;
}

// The last result of the join chain, built from the tables read with plain
// nested loops, to compare with the tool's.
struct ModelResult {
    std::vector<Column> schema;
    std::vector<ModelRow> rows;
};

ModelResult model_chain_result(const Store& store) {
    const std::vector<const Table*> operands = chain_operands(store);
    const Table& first = *operands[0];
    ModelResult result{columns_of(first), stored_rows(first)};
    for (std::size_t i = 1; i < operands.size(); ++i) {
        const Table& right = *operands[i];
        const auto [left_key, right_key] = join_key(result.schema, right);
        const std::vector<ModelRow> right_rows = stored_rows(right);
        std::vector<ModelRow> joined;
        for (const ModelRow& left_row : result.rows)
            for (const ModelRow& right_row : right_rows) {
                if (right_key >= 0 && left_row[left_key] != right_row[right_key]) continue;
                ModelRow row = left_row;
                for (int j = 0; j < right.column_count; ++j)
                    if (j != right_key) row.push_back(right_row[j]);
                joined.push_back(std::move(row));
            }
        result.schema = joined_schema(std::move(result.schema), right, right_key);
        result.rows = std::move(joined);
    }
    return result;
}

// The block the model's result is written as: header with types, the row
// lines, the empty line, each line ending in CR LF.
std::string result_block(const ModelResult& model) {
    std::string block = "result(";
    for (std::size_t c = 0; c < model.schema.size(); ++c) {
        if (c > 0) block += ", ";
        block.append(model.schema[c].name).append(" ").append(model.schema[c].type);
    }
    block += ")\r\n";
    for (const ModelRow& row : model.rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0) block += ',';
            const char* quote = quotes_values(std::string(model.schema[c].type).c_str()) ? "'" : "";
            block.append(quote).append(row[c]).append(quote);
        }
        block += "\r\n";
    }
    return block + "\r\n";
}

// Whether the row line written for `row` of a block whose columns are
// `columns` would be empty or begin with a space; see below.
bool starts_row_line_badly(const std::vector<Column>& columns, const ModelRow& row) {
    if (columns.empty()) return true;
    const std::string_view first = row[0];
    const bool bare = !quotes_values(std::string(columns[0].type).c_str());
    return bare && (first.starts_with(' ') || (first.empty() && columns.size() == 1));
}

// Whether the tool's written form of the blocks it wrote reads back as the
// same blocks. The reader accepts blocks that the written form cannot carry:
// - a column list whose parentheses stay open: the closing ")" of the
//   written header is then taken into the last entry;
// - an empty column name in a data table: the space after it is skipped, and
//   the type becomes the name;
// - a data table without columns: "t()" reads as a column without a type;
// - a row line that is written empty (no columns, or one bare empty value):
//   it ends the block; or one whose bare first value begins with a space
//   (a quoted value may): the spaces at the start of a row line are skipped;
// - an apostrophe in a value written between apostrophes: it ends the value;
// - 17 data tables and a result: the result block is an 18th data table.
bool writes_back_unchanged(const Store& store, const JoinPlan& plan, const ModelResult& result) {
    struct Block {
        const Schema* schema;
        bool data_table;
        std::vector<ModelRow> rows;
    };
    std::vector<Block> written;
    for (int index = 0; index < store.count(); ++index)
        written.push_back({&store.table(index), index != 0, stored_rows(store.table(index))});
    if (plan.joins_anything()) {
        if (store.count() > MAX_DATA_TABLES) return false;
        written.push_back({&plan.result, true, result.rows});
    }
    for (const Block& block : written) {
        const Schema& table = *block.schema;
        const bool data_table = block.data_table;
        int nesting = 0;
        for (int c = 0; c < table.column_count; ++c) {
            if (data_table && table.column_names[c][0] == '\0') return false;
            for (const char* text :
                 {table.column_names[c], data_table ? table.column_types[c] : ""})
                for (; *text != '\0'; ++text)
                    nesting += *text == '(' ? 1 : *text == ')' ? -1 : 0;
        }
        if (nesting != 0) return false;
        if (data_table && table.column_count == 0) return false;
        const std::vector<Column> columns = columns_of(table);
        for (const ModelRow& row : block.rows) {
            if (starts_row_line_badly(columns, row)) return false;
            for (int c = 0; c < table.column_count; ++c)
                if (quotes_values(table.column_types[c]) &&
                    row[c].find('\'') != std::string_view::npos)
                    return false;
        }
    }
    return true;
}

// The last block of a complete output: every block ends with an empty line,
// and no other line of the output is empty.
std::string_view last_block(std::string_view output) {
    const std::size_t end_of_previous = output.rfind("\r\n\r\n", output.size() - 5);
    return output.substr(end_of_previous == std::string_view::npos ? 0 : end_of_previous + 4);
}

void check_output_form(const std::string& output) {
    for (std::size_t lf = output.find('\n'); lf != std::string::npos;
         lf = output.find('\n', lf + 1))
        check(lf > 0 && output[lf - 1] == '\r', "every line of the output ends with CR LF");
    check(output.empty() || output.ends_with("\r\n\r\n"), "the output ends with an empty line");
    check(output.find('\x1A') == std::string::npos, "no Ctrl-Z reaches the output");
}

// The same run with the input file named as the output too: it ends the same
// way, and the file then holds the output, or after a failure the input as
// it was. Where a Ctrl-Z ended the input with bytes after it, which would be
// lost unread, or the reader noted rows that would not read back (`loses`),
// it is refused.
void check_output_over_input(std::string_view input, const ToolRun& first,
                             const std::string& output, bool loses) {
    const Paths& files = paths();
    write_file(files.both, input);
    const ThreadsAsked asked(3);
    const ToolRun same = run_tool(files.both, files.both);
    const std::size_t ctrl_z = input.find('\x1A');
    const bool refused = first.status == 0 &&
                         (loses || (ctrl_z != std::string_view::npos && ctrl_z + 1 < input.size()));
    check(same.status == (refused ? 1 : first.status), "the output may be the input");
    check(read_file(files.both) == (first.status == 0 && !refused ? output : std::string(input)),
          "the output may be the input");
}

// One message line; a table not found may add a hint on a second line.
bool says_why(std::string_view out) {
    if (out.empty() || out.back() != '\n') return false;
    const auto lines = std::count(out.begin(), out.end(), '\n');
    return lines == 1 || (lines == 2 && (out.starts_with(TABLE_NOT_FOUND) ||
                                         out.ends_with(std::string(BLANK_HEADER_HINT) + "\n")));
}

// Whether the input holds a zero byte where it is read: before any Ctrl-Z,
// which ends it.
bool holds_zero_byte(std::string_view input) {
    return input.substr(0, input.find('\x1A')).find('\0') != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Paths& files = paths();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    write_file(files.input, input);
    // The tables as the run reads them, for the model and the checks below.
    InputFile input_file;
    Store store;
    ReadNotes notes;
    const bool read = read_into_store(files.input, input_file, store, notes);
    if (read && largest_result_bound(store) > MAX_RESULT_ROWS) return -1;
    // Small chunks of input and of output, their size picked by the input's
    // last byte, so that the chunks' borders fall anywhere.
    const std::size_t chunk_bytes = size == 0 ? 1 : 1 + data[size - 1] % 64;
    check(reading_of(files.input, 3, chunk_bytes) == reading_of(files.input),
          "reading in chunks on several threads gives what reading in one does");

    write_file(files.output, OLD_OUTPUT);
    ToolRun first;
    {
        const ThreadsAsked asked(1);
        first = run_tool(files.input, files.output);
    }
    check(first.status == 0 || first.status == 1, "the status is 0 or 1");
    const std::string output = read_file(files.output);
    const ToolRun checked = check_input(files.input);
    check(checked.status == first.status, "a check ends as the run does");
    check(read_file(files.output) == output, "a check writes nothing");
    if (first.status == 1) {
        check(first_line(checked.out) == first_line(first.out),
              "a check of a failing input says what the run says first");
        check(says_why(first.out), "a failed run says why in one line, or two with a hint");
        check(output == OLD_OUTPUT, "a failed run leaves the old output alone");
        check_output_over_input(input, first, output, false);
        return 0;
    }
    check(first.out.empty(), "a complete run writes no message");
    check(!holds_zero_byte(input), "a complete run read no zero byte");
    check_output_form(output);
    JoinPlan plan;
    check(read && !plan_joins(store, plan), "a complete run read and planned its input");
    const ModelResult result = plan.joins_anything() ? model_chain_result(store) : ModelResult{};
    if (plan.joins_anything()) {
        check(output.ends_with(result_block(result)), "the result is the join of the tables read");
        const std::string count_line =
            check_result_line(result.rows.size(), false, plan.result.column_count) + "\n";
        check(checked.out.find(count_line) != std::string::npos,
              "a check counts the rows of the result");
    }
    ChunkRunner alone(1, 1);
    std::optional<PreparedChain> chain;
    if (plan.joins_anything()) chain.emplace(plan, alone);
    check(output_in_chunks(store, chain ? &*chain : nullptr, 3, chunk_bytes, scratch()) == output,
          "the output written in small chunks on three threads is the same");
    const bool reads_back = writes_back_unchanged(store, plan, result);
    const bool loses = notes_a_loss(notes);
    // What the model finds the written form cannot carry is among what a run
    // in place is refused for, but for a result past the most data tables.
    check(loses || reads_back || store.count() > MAX_DATA_TABLES,
          "a run in place is refused where its output would not read back");
    check_output_over_input(input, first, output, loses);
    if (!reads_back) return 0;

    const ThreadsAsked asked(3);
    const ToolRun second = run_tool(files.output, files.second_output);
    check(second.status == 0, "the output reads back");
    const std::string again = read_file(files.second_output);
    const std::string expected =
        plan.joins_anything() ? output + std::string(last_block(output)) : output;
    check(again == expected, "the output reads back as the same blocks");
    return 0;
}
