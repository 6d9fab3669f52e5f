// Writes the tables read and the join result to the output file as table
// blocks, or as CSV files, one a table. The output is cut into chunks, each
// formatted on any thread into fixed-size buffers of its own, which the
// thread that writes hands to the file in output order.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "format/row_values.h"
#include "platform/chunk_runner.h"
#include "platform/output_file.h"
#include "store/join_plan.h"
#include "store/store.h"

// Whether the row line `line` of a table of `columns` columns, `quoted[c]`
// telling whether column c's values stand between apostrophes, is already
// what the writer writes for its row in the text form (line end aside), so
// that it may be copied whole: a short line (ShortLineMarks::MOST characters
// at most, from which that many bytes may be read) that starts with a value,
// has exactly `columns` values, each between apostrophes just where its
// column's stand and with no "," in it. Then `key` (unless NO_COLUMN) is
// set to the text of value number `key_column`, without its apostrophes.
// False for every other line, which is then formatted value by value.
inline bool line_as_written(std::string_view line, int columns, const bool* quoted, int key_column,
                            std::string_view& key) {
    const std::size_t size = line.size();
    if (size == 0 || size > ShortLineMarks::MOST || line[0] == ' ') return false;
    const ShortLineMarks marks(line);
    std::size_t start = 0;
    for (int c = 0; c < columns; ++c) {
        const std::size_t end = marks.find(VALUE_SEPARATOR, start, size);
        if ((end == size) != (c == columns - 1)) return false;
        std::size_t from = start;
        std::size_t to = end;
        if (quoted[c]) {
            if (end - start < 2 || line[start] != QUOTE ||
                marks.find(QUOTE, start + 1, end) != end - 1)
                return false;
            ++from;
            --to;
        } else if (start < end && line[start] == QUOTE) {
            return false;
        }
        if (c == key_column) key = line.substr(from, to - from);
        start = end + 1;
    }
    return true;
}

// What OutputChunk::table holds for a chunk of the result.
inline constexpr int RESULT_BLOCK = -1;

// The form the output takes: the tool's own file of table blocks, every
// table read and the result (TextForm, format/output_form.h), or a CSV file
// for each data table read and the result, the join list left out
// (CsvForm, csv/csv_form.h), plain or as a spreadsheet opens it
// (csv_for_excel: EXCEL_CSV, csv/csv_export.h).
enum class OutputForm : unsigned char { text, csv, csv_for_excel };

// One chunk of the output: rows [begin, end) of table `table` of the store,
// or, for RESULT_BLOCK, the result rows made from rows [begin, end) of the
// first operand. A chunk that starts its block writes the header line first;
// one that ends it, the empty line after the rows. `rows` is placed on row
// `begin` for a table's chunk; the result's rows are found by the walk.
struct OutputChunk {
    int table = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    RowCursor rows;
    bool starts_block = false;
    bool ends_block = false;
};

// The output of one run in chunks, in output order, each worked out only
// when it is asked for, on the thread that works on it: what is kept is one
// entry for each block of rows with how many pieces it is cut into, so a
// product of any size is planned in the memory and time its operands'
// blocks take.
class OutputChunks {
  public:
    // Rows [begin, begin + rows) of a block of table `table` (or of the
    // result's first operand), cut into `pieces` chunks of rows spread
    // evenly. A table without rows is an entry of one piece and no rows.
    struct Block {
        int table = 0;
        RowCursor begin;
        std::size_t rows = 0;
        std::size_t pieces = 1;
        bool starts_block = false;
        bool ends_block = false;
        std::size_t first_chunk = 0;  // set by the constructor
    };

    OutputChunks() = default;
    explicit OutputChunks(std::vector<Block> blocks, OutputForm form = OutputForm::text);

    std::size_t size() const { return count_; }
    // The form the chunks are written in.
    OutputForm form() const { return form_; }
    // Chunk `chunk` (below size()), a table's rows placed on its first row:
    // from the mark before it within its block.
    OutputChunk operator[](std::size_t chunk) const;
    // The table of chunk `chunk` (RESULT_BLOCK for the result), without the
    // rest.
    int table_of(std::size_t chunk) const { return block_of(chunk).table; }

  private:
    const Block& block_of(std::size_t chunk) const;

    std::vector<Block> blocks_;
    std::size_t count_ = 0;
    OutputForm form_ = OutputForm::text;
};

// How much the output of `store` and `plan` takes to format, as bytes of
// stored rows, every product in the chain multiplying the first operand's
// rows; it saturates at SIZE_MAX.
std::size_t output_work(const Store& store, const JoinPlan* plan);

// The buffers the chunks are formatted into: the output's bytes in flight.
// On one thread, one buffer of ONE_THREAD_BUFFER_BYTES, written as soon as it
// is full, while it is still in the processor's cache; on several, two of
// SHARED_BUFFER_BYTES for each thread, one being filled while the other
// waits to be written, large enough that handing them over costs nothing.
inline constexpr std::size_t ONE_THREAD_BUFFER_BYTES = std::size_t{1} << 18;
inline constexpr std::size_t SHARED_BUFFER_BYTES = std::size_t{1} << 20;

// The bytes of text a chunk is cut to give, about: enough that handing a
// chunk out costs nothing beside formatting it, few enough that the threads
// share the work evenly to the end, and a chunk's text, reckoned ahead,
// fits one shared buffer with room to spare. (A chunk that passes its
// buffer takes a second one for a short piece: fewer chunks fit in the
// buffers, and the thread that writes waits for the next in order far more
// often: a 2.1M x 2.1M join ran in 0.33 s with chunks of 1 MiB of stored
// rows, in 0.28 s with these.)
inline constexpr std::size_t CHUNK_BYTES = SHARED_BUFFER_BYTES / 2;

// The output of one run in chunks, in output order, in `form`: the store's
// tables (the join list aside for CSV), each cut block by block into pieces
// of about `chunk_bytes` of text, then the result of `plan` (none when
// null), its first operand's rows cut so that a chunk gives about as much.
// The text of a block is reckoned from its stored bytes (a value's
// terminator becomes its separator or the line end) and what its form adds
// to each row (extra_per_row()); a result row as the first operand's row
// with a row of the mean size of every other operand, every product in the
// chain multiplying the rows. A block whose text is no larger than
// `chunk_bytes` is one piece; a piece's first row is found only when the
// piece is worked on.
OutputChunks cut_output(const Store& store, const JoinPlan* plan,
                        std::size_t chunk_bytes = CHUNK_BYTES, OutputForm form = OutputForm::text);

// How many buffers a run on `threads` threads keeps.
int output_buffer_count(int threads);

class OutputBuffers {
  public:
    // The buffers of a run on `threads` threads, allocated and made present
    // at once (which asks the memory guard); out of memory ends the run.
    explicit OutputBuffers(int threads);
    ~OutputBuffers();
    OutputBuffers(const OutputBuffers&) = delete;
    OutputBuffers& operator=(const OutputBuffers&) = delete;

    int count() const { return static_cast<int>(lengths_.size()); }
    // The bytes each holds.
    std::size_t size() const { return size_; }
    char* data(int buffer) { return bytes_ + static_cast<std::size_t>(buffer) * size_; }
    std::size_t& length(int buffer) { return lengths_[static_cast<std::size_t>(buffer)]; }

  private:
    std::size_t size_;
    char* bytes_;
    std::vector<std::size_t> lengths_;
};

// Where the output's text goes, buffer after buffer in output order, each
// the text of one block: `table` is its table's index in the store, or
// RESULT_BLOCK. `write` runs on the thread that called write_output; false
// stops the writing.
class OutputSink {
  public:
    virtual bool write(int table, const char* data, std::size_t size) = 0;

  protected:
    ~OutputSink() = default;
};

// Writes `chunks` in their form to `sink` on the threads of `runner`,
// through `buffers` (as many as the runner has slots for), the result's rows
// from `result` (which gives a walk to each of the runner's threads).
// Allocates nothing (what the sink does is its own). The first write that
// the sink refuses stops every thread at once; false then.
bool write_output(OutputSink& sink, const OutputChunks& chunks, const Store& store,
                  const JoinPlan* plan, ResultRanges* result, ChunkRunner& runner,
                  OutputBuffers& buffers);
// The same into one output file; false once a write failed (the file says
// why).
bool write_output(OutputFile& file, const OutputChunks& chunks, const Store& store,
                  const JoinPlan* plan, ResultRanges* result, ChunkRunner& runner,
                  OutputBuffers& buffers);
