#include "output/output_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "csv/csv_form.h"
#include "format/output_form.h"
#include "format/row_values.h"
#include "format/text_lines.h"
#include "platform/memory.h"
#include "store/store.h"

namespace {

// How many threads that format the output keep one that writes it busy.
constexpr int FORMATTERS_PER_WRITER = 4;

// Writes the `count` values of a row, from `value` on, as the row line's
// columns from `column` on in `form`, leaving out value `left_out`
// (NO_COLUMN for none), into room for the whole line at `at` (at least
// Form::LONGEST_LINE bytes), with no look at the room for each piece;
// `at` moves past what is written, and the return is where the next row
// starts. Each value is scanned once, for its end; a value of a row block
// may be read RowBlock::SPARE_BYTES on.
template <class Form>
[[gnu::always_inline]] inline const char* format_values(char*& at, const char* value, int count,
                                                        int left_out, const Form& form,
                                                        int& column) {
    static_assert(RowBlock::SPARE_BYTES >= COPY_STEP);
    for (int v = 0; v < count; ++v) {
        const char* next = next_value(value);
        if (v != left_out) {
            form.put_value(at, column, value, static_cast<std::size_t>(next - value - 1));
            ++column;
        }
        value = next;
    }
    return value;
}

// Writes the row line `line`, of a table of `columns` columns kept as
// lines, as format_values writes the same row split into values
// (for_each_column_value: values past the columns left out, those it lacks
// empty, each cut to the limit, which the reader checked: the file may have
// changed since, but no line written passes Form::LONGEST_LINE).
template <class Form>
[[gnu::always_inline]] inline void format_line(char*& at, std::string_view line, int columns,
                                               const Form& form) {
    for_each_column_value(
        line, columns, [&](int number, std::string_view) { return number < columns; },
        [&](int column, std::string_view text) {
            form.put_value(at, column, text.data(), text.size());
        });
}

// Copies `text` to `at`, which moves past it, where `most` bytes may be
// read from the text's start and written from `at`: a text that short in
// one step of a size known in advance.
template <std::size_t most>
[[gnu::always_inline]] inline void put_text(char*& at, std::string_view text) {
    if (text.size() <= most)
        std::memcpy(at, text.data(), most);
    else
        std::memcpy(at, text.data(), text.size());
    at += text.size();
}

// Which of `columns` columns of `schema` stand between apostrophes in the
// text form.
void quoting_of(const Schema& schema, int columns, bool* quoted) {
    for (int c = 0; c < columns; ++c)
        quoted[c] = quotes_values(schema.column_types[c]);
}

// Adds the row line whose values `format(at)` writes from `at` on, ended as
// `form` ends it: straight into the text's room where it holds the longest
// line, else into a line of its own, added whole.
template <class Form, class Format>
void add_row_line(TextBuffer& text, const Form& form, Format format) {
    if (char* at = text.room_for(Form::LONGEST_LINE)) {
        format(at);
        text.take_to(form.end_line(at));
        return;
    }
    char line[Form::LONGEST_LINE];
    char* at = line;
    format(at);
    at = form.end_line(at);
    text.put_plain(std::string_view(line, static_cast<std::size_t>(at - line)));
}

// a * b, or SIZE_MAX where that would pass it.
std::size_t saturated_product(std::size_t a, std::size_t b) {
    return b != 0 && a > SIZE_MAX / b ? SIZE_MAX : a * b;
}

// a + b, or SIZE_MAX where that would pass it.
std::size_t saturated_sum(std::size_t a, std::size_t b) {
    return a > SIZE_MAX - b ? SIZE_MAX : a + b;
}

// How many result rows each row of the first operand gives at most for
// every product in the chain: the rows of the operands joined by a product.
std::size_t product_fanout(const JoinPlan& plan) {
    std::size_t fanout = 1;
    for (int p = 1; p < plan.count; ++p)
        if (plan.joins[p].product)
            fanout = saturated_product(fanout, plan.operands[p]->rows.size());
    return fanout;
}

// The text, about, of the rows of a block: its stored bytes and
// `extra_per_row` for each row, all `fanout` times.
struct TextReckoning {
    std::size_t extra_per_row;
    std::size_t fanout = 1;

    std::size_t of(const RowBlock& block) const {
        return saturated_product(
            saturated_sum(block.bytes(), saturated_product(block.size(), extra_per_row)), fanout);
    }
};

// The reckoning of the result's text in `form` by the first operand's
// blocks: each of its rows with a row of the mean size of every other
// operand.
template <class Form>
TextReckoning result_reckoning(const JoinPlan& plan) {
    TextReckoning reckoning{Form(plan.result).extra_per_row(), product_fanout(plan)};
    for (int p = 1; p < plan.count; ++p) {
        const Rows& rows = plan.operands[p]->rows;
        if (rows.size() > 0) reckoning.extra_per_row += rows.bytes() / rows.size();
    }
    return reckoning;
}

// Adds the blocks of `rows`, a table of `columns` columns, to `blocks` as
// blocks of table `table`, each cut into pieces of about `chunk_bytes` of
// text as `text` reckons it (a block's rows at most). No row is looked at.
void cut_rows(std::vector<OutputChunks::Block>& blocks, int table, const Rows& rows, int columns,
              const TextReckoning& text, std::size_t chunk_bytes) {
    const std::size_t first = blocks.size();
    RowCursor begin(rows, columns, 0);
    for (const RowBlock& block : rows.blocks()) {
        if (block.size() == 0) continue;
        const std::size_t pieces =
            std::clamp<std::size_t>(text.of(block) / chunk_bytes, 1, block.size());
        blocks.push_back({.table = table, .begin = begin, .rows = block.size(), .pieces = pieces});
        begin.advance(block.size());
    }
    if (blocks.size() == first) blocks.push_back({.table = table, .begin = begin});
    blocks[first].starts_block = true;
    blocks.back().ends_block = true;
}

// The text of one chunk, formatted into the output's buffers: a buffer is
// taken when the first byte comes and handed over once full. After the run
// stopped, no buffer is had: the rest goes to a scrap area and is dropped.
class ChunkText final : public TextBuffer {
  public:
    ChunkText(ChunkOutput& out, OutputBuffers& buffers)
        : TextBuffer(LINE_END), out_(out), buffers_(buffers) {}

    // Hands over the buffer held, if any.
    void finish() {
        if (buffer_ < 0) return;
        buffers_.length(buffer_) = length();
        out_.hand_over(buffer_);
        buffer_ = -1;
    }

  private:
    void renew_room() override {
        finish();
        buffer_ = out_.take_slot();
        if (buffer_ < 0)
            place(scrap_, sizeof scrap_);
        else
            place(buffers_.data(buffer_), buffers_.size());
    }

    ChunkOutput& out_;
    OutputBuffers& buffers_;
    int buffer_ = -1;
    char scrap_[4096];
};

// Adds the row line `line` of a table kept as lines, in the text form: copied
// whole where it is already as written (line_as_written), else formatted.
[[gnu::always_inline]] inline void add_line_in_text_form(TextBuffer& text, std::string_view line,
                                                         int columns, const bool* quoted,
                                                         const TextForm& form) {
    std::string_view key;
    if (line_as_written(line, columns, quoted, NO_COLUMN, key))
        add_row_line(text, form, [&](char*& at) { put_text<ShortLineMarks::MOST>(at, line); });
    else
        add_row_line(text, form, [&](char*& at) { format_line(at, line, columns, form); });
}

template <class Form>
void write_table_rows(TextBuffer& text, const Table& table, const Form& form,
                      const OutputChunk& chunk, const ChunkOutput& out) {
    constexpr bool text_form = std::is_same_v<Form, TextForm>;
    bool quoted[MAX_COLUMNS];
    if (text_form) quoting_of(table, table.column_count, quoted);
    RowCursor cursor = chunk.rows;
    while (cursor.number() < chunk.end) {
        const std::size_t rows = std::min(chunk.end - cursor.number(), cursor.left_in_block());
        const char* row = cursor.row();
        // A failed write ends the chunk: the rest could not be written
        // either.
        if (cursor.on_lines()) {
            for (std::size_t r = 0; r < rows && !out.stopped(); ++r) {
                const std::string_view line = line_from(row, cursor.lines_end(), row);
                if constexpr (text_form)
                    add_line_in_text_form(text, line, table.column_count, quoted, form);
                else
                    add_row_line(text, form, [&](char*& at) {
                        format_line(at, line, table.column_count, form);
                    });
            }
        } else {
            for (std::size_t r = 0; r < rows && !out.stopped(); ++r)
                add_row_line(text, form, [&](char*& at) {
                    int column = 0;
                    row = format_values(at, row, table.column_count, NO_COLUMN, form, column);
                });
        }
        if (out.stopped() || rows < cursor.left_in_block()) return;
        cursor.advance(rows);
    }
}

template <class Form>
void write_result_rows(TextBuffer& text, const JoinPlan& plan, const Form& result_form,
                       ResultRows& rows, const ChunkOutput& out) {
    // What a row line is made of, copied to the stack: the compiler then knows
    // that the bytes written do not change it, and finds it there with no
    // register of its own.
    const Form form = result_form;
    const int operands = plan.count;
    int columns[MAX_COLUMNS];
    int left_out[MAX_COLUMNS];
    for (int p = 0; p < operands; ++p) {
        columns[p] = plan.operands[p]->column_count;
        left_out[p] = plan.left_out[p];
    }
    const char* parts[MAX_COLUMNS];
    while (!out.stopped() && rows.next(parts)) {
        add_row_line(text, form, [&](char*& at) {
            int column = 0;
            for (int p = 0; p < operands; ++p)
                format_values(at, parts[p], columns[p], left_out[p], form, column);
        });
    }
}

// Writes, in the text form, the result rows made from rows [begin, end) of
// the first operand, kept as lines, of a result that `looked_up` gives: each
// row is the first operand's line, copied whole where it is already as
// written and else formatted once, and the text of a row found for it.
void write_looked_up_rows(TextBuffer& text, const JoinPlan& plan, const TextForm& form,
                          const LookedUpRows& looked_up, const OutputChunk& chunk,
                          const ChunkOutput& out) {
    const Table& first = *plan.operands[0];
    const int columns = first.column_count;
    bool quoted[MAX_COLUMNS];
    quoting_of(plan.result, columns, quoted);
    // The key as a value of a row block: its terminator and spare bytes.
    char key[VALUE_SIZE + RowBlock::SPARE_BYTES] = {};
    // A line not already as written, formatted once for all its rows.
    char formatted[TextForm::LONGEST_LINE];
    RowCursor cursor(first.rows, columns, chunk.begin);
    for (std::size_t r = chunk.begin; r < chunk.end && !out.stopped(); ++r) {
        const std::string_view line = cursor.line_then_next();
        std::string_view key_text;
        std::string_view left = line;
        if (!line_as_written(line, columns, quoted, looked_up.key_column, key_text)) {
            char* at = formatted;
            for_each_column_value(
                line, columns, [&](int number, std::string_view) { return number < columns; },
                [&](int column, std::string_view value) {
                    if (column == looked_up.key_column) key_text = value;
                    form.put_value(at, column, value.data(), value.size());
                });
            left = std::string_view(formatted, static_cast<std::size_t>(at - formatted));
        }
        std::memcpy(key, key_text.data(), key_text.size());
        std::memset(key + key_text.size(), 0, RowBlock::SPARE_BYTES);
        const FoundRows found = looked_up.find(key);
        for (std::size_t i = 0; i < found.count; ++i) {
            const std::string_view right = looked_up.text_of(found.rows[i]);
            add_row_line(text, form, [&](char*& at) {
                if (left.size() <= ShortLineMarks::MOST)
                    put_text<ShortLineMarks::MOST>(at, left);
                else
                    put_text<0>(at, left);
                put_text<COPY_STEP>(at, right);
            });
        }
    }
}

// The form of block `index` (a table's index in the store, or RESULT_BLOCK),
// of `schema`, in `form`: the join list's header line has no types, and it
// is never written as CSV; the result's CSV header makes its names distinct.
TextForm form_of(const Schema& schema, int index, OutputForm, const TextForm*) {
    return TextForm(schema, index != 0);
}
CsvForm form_of(const Schema& schema, int index, OutputForm form, const CsvForm*) {
    if (index == 0) return CsvForm();
    return CsvForm(schema, form == OutputForm::csv_for_excel ? EXCEL_CSV : PLAIN_CSV,
                   index == RESULT_BLOCK ? CsvNames::distinct : CsvNames::as_given);
}

template <class Form>
class OutputJob final : public ChunkJob {
  public:
    OutputJob(OutputSink& sink, const OutputChunks& chunks, const Store& store,
              const JoinPlan* plan, ResultRanges* result, OutputBuffers& buffers)
        : sink_(sink),
          chunks_(chunks),
          store_(store),
          plan_(plan),
          result_(result),
          buffers_(buffers) {
        for (int index = 0; index < store.count(); ++index)
            forms_[index] = form_of(store.table(index), index, chunks.form(), &forms_[index]);
        if (plan != nullptr)
            result_form_ = form_of(plan->result, RESULT_BLOCK, chunks.form(), &result_form_);
    }

    bool work(std::size_t c, ChunkOutput& out) override {
        const OutputChunk chunk = chunks_[c];
        const bool of_result = chunk.table == RESULT_BLOCK;
        const Form& form = of_result ? result_form_ : forms_[chunk.table];
        ChunkText text(out, buffers_);
        if (chunk.starts_block) form.put_header(text);
        if (!of_result)
            write_table_rows(text, store_.table(chunk.table), form, chunk, out);
        else if (!write_looked_up(text, form, chunk, out))
            write_result_rows(text, *plan_, form,
                              result_->rows(out.worker(), chunk.begin, chunk.end), out);
        if (chunk.ends_block) form.put_block_end(text);
        text.finish();
        return true;
    }

    bool collect(std::size_t c, int buffer) override {
        return sink_.write(chunks_.table_of(c), buffers_.data(buffer), buffers_.length(buffer));
    }

  private:
    // Writes the result rows of `chunk` from the texts of the rows looked up,
    // where the result gives them and the form is the text form; false
    // otherwise, having written nothing.
    bool write_looked_up(TextBuffer& text, const Form& form, const OutputChunk& chunk,
                         const ChunkOutput& out) {
        if constexpr (std::is_same_v<Form, TextForm>) {
            const LookedUpRows* looked_up = result_->looked_up_rows();
            if (looked_up == nullptr) return false;
            write_looked_up_rows(text, *plan_, form, *looked_up, chunk, out);
            return true;
        } else {
            return false;
        }
    }

    OutputSink& sink_;
    const OutputChunks& chunks_;
    const Store& store_;
    const JoinPlan* plan_;
    ResultRanges* result_;
    OutputBuffers& buffers_;
    // The form of each table's block, made once (a store holds at most the
    // join list and MAX_DATA_TABLES more), and of the result's.
    Form forms_[1 + MAX_DATA_TABLES];
    Form result_form_;
};

// The text of one output file, as a sink.
class FileSink final : public OutputSink {
  public:
    explicit FileSink(OutputFile& file) : file_(file) {}
    bool write(int, const char* data, std::size_t size) override { return file_.write(data, size); }

  private:
    OutputFile& file_;
};

template <class Form>
bool write_in_form(OutputSink& sink, const OutputChunks& chunks, const Store& store,
                   const JoinPlan* plan, ResultRanges* result, ChunkRunner& runner,
                   OutputBuffers& buffers) {
    OutputJob<Form> job(sink, chunks, store, plan, result, buffers);
    // Writing a buffer takes about a quarter of the time formatting it takes:
    // four formatting threads keep a writing thread busy, and with fewer the
    // thread that writes formats too.
    const ChunkRunner::Caller caller = runner.threads() > FORMATTERS_PER_WRITER
                                           ? ChunkRunner::Caller::only_collects
                                           : ChunkRunner::Caller::works;
    return runner.run(job, chunks.size(), buffers.count(), caller);
}

template <class Form>
OutputChunks cut_in_form(const Store& store, const JoinPlan* plan, std::size_t chunk_bytes,
                         OutputForm form) {
    std::vector<OutputChunks::Block> blocks;
    // A CSV file holds no join list.
    for (int index = form == OutputForm::text ? 0 : 1; index < store.count(); ++index) {
        const Table& table = store.table(index);
        cut_rows(blocks, index, table.rows, table.column_count,
                 TextReckoning{Form(table).extra_per_row()}, chunk_bytes);
    }
    if (plan != nullptr) {
        const Table& first = *plan->operands[0];
        cut_rows(blocks, RESULT_BLOCK, first.rows, first.column_count,
                 result_reckoning<Form>(*plan), chunk_bytes);
    }
    return OutputChunks(std::move(blocks), form);
}

}  // namespace

OutputChunks::OutputChunks(std::vector<Block> blocks, OutputForm form)
    : blocks_(std::move(blocks)), form_(form) {
    for (Block& block : blocks_) {
        block.first_chunk = count_;
        count_ += block.pieces;
    }
}

const OutputChunks::Block& OutputChunks::block_of(std::size_t chunk) const {
    // The last block whose first chunk is no later than this one.
    const auto after =
        std::upper_bound(blocks_.begin(), blocks_.end(), chunk,
                         [](std::size_t c, const Block& block) { return c < block.first_chunk; });
    return after[-1];
}

OutputChunk OutputChunks::operator[](std::size_t chunk) const {
    const Block& block = block_of(chunk);
    const std::size_t piece = chunk - block.first_chunk;
    // Rows spread evenly: the first block.rows % pieces get one more.
    const std::size_t size = block.rows / block.pieces;
    const std::size_t more = block.rows % block.pieces;
    const std::size_t skipped = piece * size + std::min(piece, more);
    OutputChunk out;
    out.table = block.table;
    out.begin = block.begin.number() + skipped;
    out.end = out.begin + size + (piece < more ? 1 : 0);
    out.starts_block = block.starts_block && piece == 0;
    out.ends_block = block.ends_block && piece + 1 == block.pieces;
    if (block.table != RESULT_BLOCK) {
        out.rows = block.begin;
        out.rows.advance(skipped);
    }
    return out;
}

OutputChunks cut_output(const Store& store, const JoinPlan* plan, std::size_t chunk_bytes,
                        OutputForm form) {
    if (form != OutputForm::text) return cut_in_form<CsvForm>(store, plan, chunk_bytes, form);
    return cut_in_form<TextForm>(store, plan, chunk_bytes, form);
}

std::size_t output_work(const Store& store, const JoinPlan* plan) {
    std::size_t work = 0;
    for (int index = 0; index < store.count(); ++index)
        work += store.table(index).rows.bytes();
    if (plan == nullptr) return work;
    const std::size_t result =
        saturated_product(plan->operands[0]->rows.bytes(), product_fanout(*plan));
    return result > SIZE_MAX - work ? SIZE_MAX : work + result;
}

OutputBuffers::OutputBuffers(int threads)
    : size_(threads == 1 ? ONE_THREAD_BUFFER_BYTES : SHARED_BUFFER_BYTES),
      lengths_(static_cast<std::size_t>(output_buffer_count(threads))) {
    const std::size_t bytes = lengths_.size() * size_;
    bytes_ = static_cast<char*>(allocate(bytes));
    // Every buffer is filled again and again: one request for their pages
    // beats a fault at the first write to each.
    make_present(bytes_, bytes);
}

OutputBuffers::~OutputBuffers() {
    std::free(bytes_);
}

int output_buffer_count(int threads) {
    return threads == 1 ? 1 : 2 * threads;
}

bool write_output(OutputSink& sink, const OutputChunks& chunks, const Store& store,
                  const JoinPlan* plan, ResultRanges* result, ChunkRunner& runner,
                  OutputBuffers& buffers) {
    if (chunks.form() != OutputForm::text)
        return write_in_form<CsvForm>(sink, chunks, store, plan, result, runner, buffers);
    return write_in_form<TextForm>(sink, chunks, store, plan, result, runner, buffers);
}

bool write_output(OutputFile& file, const OutputChunks& chunks, const Store& store,
                  const JoinPlan* plan, ResultRanges* result, ChunkRunner& runner,
                  OutputBuffers& buffers) {
    FileSink sink(file);
    const bool written = write_output(sink, chunks, store, plan, result, runner, buffers);
    return written && !file.failed();
}
