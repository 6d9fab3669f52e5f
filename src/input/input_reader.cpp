#include "input/input_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/row_values.h"
#include "format/text_lines.h"
#include "messages/messages.h"
#include "platform/chunk_runner.h"
#include "platform/process.h"
#include "store/join_plan.h"
#include "store/store.h"

namespace {

// The characters a line may have.
constexpr std::size_t MOST_CHARACTERS = LINE_SIZE - 1;

// One header line, zero-terminated right after its characters.
struct Line {
    char text[LINE_SIZE];
    std::size_t length;

    bool empty() const { return text[0] == '\0'; }
};

// Where a header line's refusal goes, and that line's number.
struct Reader {
    InputRefusal& refusal;
    long line_number;
};

// Refuses the header line being read, for `what`.
void report(Reader& reader, std::string_view what) {
    reader.refusal.unreadable = false;
    reader.refusal.line = reader.line_number;
    reader.refusal.text = what;
}

// Whether every byte of `text` at the positions of one parity (from `from`
// in steps of two) is zero.
bool zero_at_every_other(std::string_view text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); i += 2)
        if (text[i] != '\0') return false;
    return true;
}

// Whether the first line looks like UTF-16 text: it begins with a byte order
// mark, or it holds a zero byte with other bytes before and after it, as
// every Latin letter of UTF-16 has, or, for a line of one letter ("A\0" or
// "\0A\0", the zero of its line end left for the next line), its zero bytes
// stand at every other place.
bool looks_like_utf16(const Line& line) {
    const std::string_view text(line.text, line.length);
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) return true;
    const std::size_t first = text.find_first_not_of('\0');
    if (first == std::string_view::npos) return false;
    const std::size_t last = text.find_last_not_of('\0');
    if (text.substr(first, last - first).find('\0') != std::string_view::npos) return true;
    return text.size() >= 2 && (zero_at_every_other(text, 0) || zero_at_every_other(text, 1));
}

// What is wrong with a line whatever it holds: a zero byte (the file is not
// text) or more characters than a line may have; empty when nothing is.
std::string line_fault(const TextLine& line) {
    if (line.holds_zero) return std::string(ZERO_BYTE);
    if (line.too_long) return line_too_long_message();
    return {};
}

std::size_t skip_spaces(const Line& line, std::size_t pos) {
    while (line.text[pos] == ' ')
        ++pos;
    return pos;
}

// Moves past the separator at `pos` and the spaces after it; true when the
// line ends there.
bool step_past_separator(const Line& line, std::size_t& pos) {
    pos = skip_spaces(line, pos + 1);
    return line.text[pos] == '\0';
}

// Copies `text` into a field of `size` bytes; false when it does not fit. A
// line never holds a zero byte here: read_line refuses such a line.
bool store_text(std::string_view text, char* field, std::size_t size) {
    if (text.size() > size - 1) return false;
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}

enum class Entry { read, unclosed, too_long };

// Scans one column entry from `pos` into `field`. A space or "," ends it, and
// so does a ")" outside any parentheses the entry opened; `nesting` carries
// the depth from entry to entry. On success `pos` is left at the separator.
Entry scan_entry(const Line& line, std::size_t& pos, int& nesting, char* field, std::size_t size) {
    const std::size_t start = pos;
    for (;; ++pos) {
        if (pos == line.length) return Entry::unclosed;
        const char c = line.text[pos];
        if (c == ' ' || c == ',' || (c == ')' && nesting == 0)) break;
        if (c == '(') ++nesting;
        if (c == ')') --nesting;
    }
    const std::string_view text(line.text + start, pos - start);
    return store_text(text, field, size) ? Entry::read : Entry::too_long;
}

// The text of `line` from `pos` to its end.
std::string_view rest_of_line(const Line& line, std::size_t pos) {
    return std::string_view(line.text + pos, line.length - pos);
}

// How far the reader got in a header line's column list, kept so that a
// refusal can show the columns as the reader split them: a space before a
// "," makes an empty entry and shifts names and types, which the header line
// itself does not show.
struct ListScan {
    Reader& reader;
    const Line& line;
    Table& table;
    bool with_types;
    int count = 0;                                       // the columns read whole
    bool name_read = false;                              // the name of column `count` is read
    std::size_t entry_start{};                           // where the entry being scanned began
    std::size_t closing_paren = std::string_view::npos;  // the first ")" ending an entry
};

// "'a' 'int', '' 'b', 'int'": each entry read between apostrophes, a column's
// name and type side by side, and last the entry that the line's end cut off
// when `cut_off`.
std::string columns_as_split(const ListScan& scan, bool cut_off) {
    std::string split;
    const auto add = [&](std::string_view entry, bool new_column) {
        if (!split.empty()) split += new_column ? ", " : " ";
        split += quoted(entry);
    };
    for (int c = 0; c < scan.count; ++c) {
        add(scan.table.column_names[c], true);
        if (scan.with_types) add(scan.table.column_types[c], false);
    }
    if (scan.name_read) add(scan.table.column_names[scan.count], true);
    if (cut_off) add(rest_of_line(scan.line, scan.entry_start), !scan.name_read);
    return split;
}

// Reports a column list that the line's end left open: `what` says how,
// unless text after the list's closing ")" caused it, which is then named.
void report_open_list(const ListScan& scan, std::string what, bool cut_off) {
    if (scan.closing_paren != std::string_view::npos) {
        const std::string_view after =
            rest_of_line(scan.line, skip_spaces(scan.line, scan.closing_paren + 1));
        if (!after.empty()) what = std::string(TEXT_AFTER_COLUMN_LIST) + quoted(after);
    }
    report(scan.reader, what + columns_read_note(columns_as_split(scan, cut_off)));
}

// Scans the next entry of the list into `field` and moves past its separator
// and the spaces after it; `line_ended` tells whether the line ends there.
bool scan_list_entry(ListScan& scan, std::size_t& pos, int& nesting, char* field, std::size_t size,
                     std::string (*too_long_message)(), bool& line_ended) {
    scan.entry_start = pos;
    switch (scan_entry(scan.line, pos, nesting, field, size)) {
        case Entry::read:
            break;
        case Entry::unclosed:
            report_open_list(scan, std::string(COLUMN_LIST_NOT_CLOSED), true);
            return false;
        case Entry::too_long:
            report(scan.reader, too_long_message());
            return false;
    }
    if (scan.line.text[pos] == ')' && scan.closing_paren == std::string_view::npos)
        scan.closing_paren = pos;
    line_ended = step_past_separator(scan.line, pos);
    return true;
}

// Fills name, column count, column names and (unless `with_types` is false)
// column types of `table` from a header line.
bool read_header(Reader& reader, const Line& line, Table& table, bool with_types) {
    std::size_t pos = skip_spaces(line, 0);
    const char* paren =
        static_cast<const char*>(std::memchr(line.text + pos, '(', line.length - pos));
    if (paren == nullptr) {
        report(reader, NO_OPENING_PAREN);
        return false;
    }
    const std::size_t paren_pos = static_cast<std::size_t>(paren - line.text);
    if (!store_text(std::string_view(line.text + pos, paren_pos - pos), table.name,
                    TABLE_NAME_SIZE)) {
        report(reader, table_name_too_long_message());
        return false;
    }
    pos = paren_pos + 1;

    ListScan scan{reader, line, table, with_types};
    int nesting = 0;
    bool line_ended = line.text[pos] == '\0';
    while (!line_ended) {
        if (scan.count == MAX_COLUMNS) {
            report(reader, too_many_columns_message());
            return false;
        }
        pos = skip_spaces(line, pos);
        char* name = table.column_names[scan.count];
        if (!scan_list_entry(scan, pos, nesting, name, COLUMN_NAME_SIZE,
                             column_name_too_long_message, line_ended))
            return false;
        if (with_types) {
            scan.name_read = true;
            if (line_ended) {
                report_open_list(scan, std::string(MISSING_TYPE) + quoted(name), false);
                return false;
            }
            if (!scan_list_entry(scan, pos, nesting, table.column_types[scan.count],
                                 COLUMN_TYPE_SIZE, column_type_too_long_message, line_ended))
                return false;
            scan.name_read = false;
        }
        ++scan.count;
    }
    table.column_count = scan.count;
    return true;
}

// Whether value `text`, numbered `number` from 0 in its row, is within the
// limits; `fault` says which it passes where it is not.
bool value_within_limits(int number, std::string_view text, std::string& fault) {
    if (number == MAX_COLUMNS) {
        fault = too_many_values_message();
        return false;
    }
    if (text.size() > VALUE_SIZE - 1) {
        fault = value_too_long_message();
        return false;
    }
    return true;
}

// Splits a row line into values and adds them to `block`, a block of values,
// as one row of exactly `column_count` values (copy_row). False with `fault`
// filled when a value or their number passes a limit.
bool add_row(std::string_view line, RowBlock& block, int column_count, std::string& fault) {
    // Each value kept takes at most its characters of the line and a
    // terminator; the last one's copy may write a step past them.
    char* const row =
        block.start_row(line.size() + static_cast<std::size_t>(column_count) + COPY_STEP);
    const char* const end =
        copy_row(line, column_count, row, [&](int number, std::string_view text) {
            return value_within_limits(number, text, fault);
        });
    if (end == nullptr) return false;
    block.end_row(static_cast<std::size_t>(end - row));
    return true;
}

// Checks a row line's values as add_row does and adds the line itself to
// `block`, a block of lines. A line of no more than MAX_COLUMNS characters
// passes no limit, and most lines are that short: each value after the first
// begins at least a character after the one before, so it holds at most
// MAX_COLUMNS values, and none is longer than the line.
bool add_line(std::string_view line, RowBlock& block, std::string& fault) {
    static_assert(MAX_COLUMNS < VALUE_SIZE);
    if (line.size() > MAX_COLUMNS) {
        const auto check = [&](int number, std::string_view text, bool) {
            return value_within_limits(number, text, fault);
        };
        if (!for_each_value(line, check)) return false;
    }
    block.add_line(line.data(), line.data() + line.size());
    return true;
}

// The input's bytes as loaded.
struct Text {
    std::string_view bytes;
    bool cut_short;  // a read failed where they end
};

// How a stretch of a table's row lines ended.
enum class RowsEnd {
    more,     // at the stretch's end: the rows go on after it
    block,    // at an empty line, which ends the table's block
    input,    // at the end of the input
    refused,  // at a line refused
};

// What a stretch of a table's row lines gave. Its line numbers count the
// stretch's first line as 1.
struct RowsRead {
    explicit RowsRead(MemoryGuard& memory) : block(memory) {}

    RowBlock block;
    long lines = 0;  // the lines read, the one the stretch ended at included
    RowsEnd end = RowsEnd::more;
    std::size_t next = 0;  // where the line after the last one read begins
    InputRefusal refusal;  // when refused
    TableNotes notes;      // when notes are gathered
};

// Whether a chunk read ahead may stop: the rows are known to end before it.
// Never for a chunk read here alone.
struct GiveUp {
    const std::atomic<std::size_t>* rows_end_in = nullptr;  // the chunk they end in
    std::size_t chunk = 0;

    bool now() const {
        return rows_end_in != nullptr && rows_end_in->load(std::memory_order_relaxed) < chunk;
    }
};

// The lines read between two looks at GiveUp: a look costs nothing beside them.
constexpr long LINES_PER_LOOK = 1024;

// What a table's rows are read into.
struct RowsForm {
    int columns;
    bool as_lines;    // blocks of lines, else of values
    bool with_notes;  // the rows' notes gathered too
};

// Reads the row lines of `text` that begin from `from`, where a line begins,
// up to `to`, or to the block's or the input's end, as rows of `form` into
// `out`. Stops early, with `out` as far as it got, when `give_up` says so.
void read_rows(const Text& text, std::size_t from, std::size_t to, const RowsForm& form,
               RowsRead& out, const GiveUp& give_up) {
    const std::size_t size = text.bytes.size();
    LineCursor cursor(text.bytes, text.cut_short, MOST_CHARACTERS, from);
    const int columns = form.columns;
    if (form.as_lines) {
        out.block.keep_lines(text.bytes.data() + std::min(from, size));
    } else {
        const std::size_t span = std::min(to, size) - std::min(from, size);
        // Values never take more room than their line, but short rows may.
        out.block.expect(span + span / 8 + 64);
    }
    TextLine line;
    std::string fault;
    // A cursor that has met the text's end says so with one more line.
    while (cursor.position() < to || cursor.at_end()) {
        const NextLine got = cursor.next(line);
        if (got == NextLine::ended) {
            out.end = RowsEnd::input;
            break;
        }
        if (got == NextLine::unreadable) {
            out.refusal = InputRefusal{true, 0, {}};
            out.end = RowsEnd::refused;
            break;
        }
        ++out.lines;
        if (out.lines % LINES_PER_LOOK == 0 && give_up.now()) break;
        if (line.holds_zero || line.too_long) fault = line_fault(line);
        if (fault.empty() && line.text.empty()) {
            out.end = RowsEnd::block;
            break;
        }
        if (fault.empty() && form.with_notes) note_row(out.notes, out.lines, line.text, columns);
        const bool added =
            fault.empty() && (form.as_lines ? add_line(line.text, out.block, fault)
                                            : add_row(line.text, out.block, columns, fault));
        if (!added) {
            out.refusal = InputRefusal{false, out.lines, fault};
            out.end = RowsEnd::refused;
            break;
        }
    }
    out.next = cursor.position();
    out.block.trim();
}

// Where no chunk of rows ends: the last one reads to the block's or the
// input's end.
constexpr std::size_t NO_END = static_cast<std::size_t>(-1);

// The chunks of row lines from `from` to `size`: chunk c holds the lines
// that begin in its stretch, the last one those after it too, up to the
// block's or the input's end. The stretches grow: `round` of `smallest`
// bytes, then `round` of twice as many, and so on up to `largest`. So a
// table's end, which is not known ahead, leaves few bytes read past it
// when it comes early, and a long table goes in large chunks.
struct RowChunks {
    std::size_t from;
    std::size_t smallest;
    std::size_t size;  // where the table's rows end at the latest
    std::size_t largest = smallest;
    std::size_t round = 1;

    std::size_t count() const {
        std::size_t chunks = 1;
        while (begin(chunks) < size)
            ++chunks;
        return chunks;
    }
    std::size_t begin(std::size_t chunk) const {
        std::size_t at = from;
        for (std::size_t stretch = smallest; chunk > 0; stretch = std::min(2 * stretch, largest)) {
            if (stretch == largest) return at + chunk * stretch;
            const std::size_t chunks = std::min(chunk, round);
            at += chunks * stretch;
            chunk -= chunks;
        }
        return at;
    }
    std::size_t end(std::size_t chunk) const {
        const std::size_t next = begin(chunk + 1);
        return next >= size ? NO_END : next;
    }
};

// Reads chunk `chunk` of `chunks` into `out`: from the first line that
// begins in its stretch, found after the first LF at its border.
void read_chunk(const Text& text, const RowChunks& chunks, std::size_t chunk, const RowsForm& form,
                RowsRead& out, const GiveUp& give_up = {}) {
    const std::size_t begin = chunks.begin(chunk);
    const std::size_t end = chunks.end(chunk);
    std::size_t first = begin;
    if (chunk > 0) {
        const std::size_t border = std::min(end, text.bytes.size());
        const void* lf = std::memchr(text.bytes.data() + begin - 1, '\n', border - (begin - 1));
        first = lf != nullptr
                    ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.bytes.data()) + 1
                    : border;
    }
    read_rows(text, first, end, form, out, give_up);
}

// The smallest chunk that threads share and the largest chunk, in chunks of
// the smallest (the first of a table, read here alone). A chunk's rows are a
// block of their own: a shared chunk's block is large enough that starting
// threads pays, a large one's is placed on large pages
// (GrowingBlock::expect), whose first writes cost far less.
constexpr std::size_t SHARED_CHUNK = 2;
constexpr std::size_t LARGEST_CHUNK = 16;

// The input, in smallest chunks, that must be left after a table's first
// chunk for threads to share its rows: below, starting and feeding the
// threads costs about what they save.
constexpr std::size_t SHARED_FROM = 8;

// Reads the tables of one input: the header lines here, in order, and each
// table's row lines in chunks, spread over the threads where there are
// several of each.
class TablesReader {
  public:
    TablesReader(const Text& text, Store& store, InputRefusal& refusal, int threads,
                 ReadNotes* notes, std::size_t chunk_bytes)
        : text_(text),
          store_(store),
          refusal_(refusal),
          notes_(notes),
          threads_(static_cast<std::size_t>(std::max(threads, 1))),
          chunk_bytes_(std::max<std::size_t>(chunk_bytes, 1)) {}

    // Reads every table; false when the input is refused.
    bool read_all() {
        for (;;) {
            const BlockRead read = read_block();
            if (read == BlockRead::refused) return false;
            if (read == BlockRead::none_left || ended_) return true;
        }
    }

    // Where the rows of the tables read into blocks of values stand in the
    // input: nothing reads those bytes again.
    const std::vector<std::pair<std::size_t, std::size_t>>& copied() const { return copied_; }

    // Takes a stretch of rows of `table`, in file order; true while the
    // table's rows go on after it.
    bool take(Table& table, RowsRead& rows) {
        table.rows.append_block(std::move(rows.block));
        if (notes_ != nullptr) {
            rows.notes.shift_lines(line_number_);
            notes_->back().add_later(rows.notes);
        }
        const long first_line = line_number_;
        line_number_ += rows.lines;
        position_ = rows.next;
        switch (rows.end) {
            case RowsEnd::more:
                return true;
            case RowsEnd::block:
                return false;
            case RowsEnd::input:
                ended_ = true;
                return false;
            case RowsEnd::refused:
                refusal_ = rows.refusal;
                if (!refusal_.unreadable) refusal_.line += first_line;
                refused_ = true;
                return false;
        }
        return false;
    }

  private:
    enum class Got { line, ended, refused };

    BlockRead read_block();
    Got next_line(LineCursor& lines, Line& line);
    RowsForm rows_form(const Table& table, bool join_list) const;
    BlockRead read_table_rows(Table& table, const RowsForm& form);
    bool read_chunk_here(Table& table, const RowsForm& form, const RowChunks& chunks);
    void read_rows_in_parallel(Table& table, const RowsForm& form);
    ChunkRunner& runner();

    const Text& text_;
    Store& store_;
    InputRefusal& refusal_;
    ReadNotes* notes_;
    std::size_t threads_;
    std::size_t chunk_bytes_;   // the smallest chunk
    std::size_t position_ = 0;  // where the next line begins
    long line_number_ = 0;      // the lines read so far
    bool ended_ = false;        // the input has ended
    bool refused_ = false;
    // Started for the first table of more than one chunk.
    std::optional<ChunkRunner> runner_;
    std::vector<RowsRead> slots_;
    std::vector<std::pair<std::size_t, std::size_t>> copied_;
};

// A table's chunks of rows parsed on the runner's threads, each into a slot
// of its own, and taken in order until the table's rows end. Where they end
// is not known ahead: chunks are handed out up to the input's end, and once
// a chunk has met the end (an empty line, the input's end, a refusal), the
// chunks after it stop at once or do not start. The collect of the first
// such chunk in file order stops the run, so no chunk after it is ever
// taken, however far it got.
class RowChunksJob final : public ChunkJob {
  public:
    RowChunksJob(TablesReader& reader, const Text& text, const RowChunks& chunks, Table& table,
                 const RowsForm& form, std::vector<RowsRead>& slots)
        : reader_(reader),
          text_(text),
          chunks_(chunks),
          table_(table),
          form_(form),
          slots_(slots) {}

    bool work(std::size_t chunk, ChunkOutput& out) override {
        const GiveUp give_up{&rows_end_in_, chunk};
        if (give_up.now()) return true;
        const int slot = out.take_slot();
        if (slot < 0) return false;
        RowsRead& rows = slots_[static_cast<std::size_t>(slot)];
        rows = RowsRead(table_.rows.memory());
        read_chunk(text_, chunks_, chunk, form_, rows, give_up);
        if (rows.end != RowsEnd::more) note_rows_end(chunk);
        out.hand_over(slot);
        return true;
    }
    bool collect(std::size_t, int slot) override {
        return reader_.take(table_, slots_[static_cast<std::size_t>(slot)]);
    }

  private:
    void note_rows_end(std::size_t chunk) {
        std::size_t known = rows_end_in_.load(std::memory_order_relaxed);
        while (chunk < known && !rows_end_in_.compare_exchange_weak(known, chunk))
            ;
    }

    TablesReader& reader_;
    const Text& text_;
    const RowChunks& chunks_;
    Table& table_;
    const RowsForm form_;
    std::vector<RowsRead>& slots_;
    // The first chunk known to end the rows.
    std::atomic<std::size_t> rows_end_in_{static_cast<std::size_t>(-1)};
};

// Reads the next line here, for a header or the empty lines before one;
// refuses a line that no table may hold.
TablesReader::Got TablesReader::next_line(LineCursor& lines, Line& line) {
    TextLine got;
    const NextLine next = lines.next(got);
    if (next == NextLine::ended) return Got::ended;
    if (next == NextLine::unreadable) {
        refusal_ = InputRefusal{true, 0, {}};
        return Got::refused;
    }
    ++line_number_;
    std::memcpy(line.text, got.text.data(), got.text.size());
    line.text[got.text.size()] = '\0';
    line.length = got.text.size();
    Reader reader{refusal_, line_number_};
    if (line_number_ == 1 && looks_like_utf16(line)) {
        report(reader, LOOKS_LIKE_UTF16);
        return Got::refused;
    }
    if (const std::string fault = line_fault(got); !fault.empty()) {
        report(reader, fault);
        return Got::refused;
    }
    return Got::line;
}

// Reads the next table block into a new table: its header line, its row
// lines, and the empty line or end of input that closes it. The first block
// is the join list, read without column types.
BlockRead TablesReader::read_block() {
    LineCursor lines(text_.bytes, text_.cut_short, MOST_CHARACTERS, position_);
    Line line;
    do {
        switch (next_line(lines, line)) {
            case Got::line:
                break;
            case Got::ended:
                ended_ = true;
                return BlockRead::none_left;
            case Got::refused:
                return BlockRead::refused;
        }
    } while (line.empty());
    position_ = lines.position();

    Reader reader{refusal_, line_number_};
    if (store_.count() > MAX_DATA_TABLES) {
        report(reader, too_many_tables_message());
        return BlockRead::refused;
    }
    const bool join_list = store_.count() == 0;
    Table& table = store_.add_table();
    if (notes_ != nullptr) notes_->push_back(TableNotes{line_number_, {}, {}, {}, {}});
    if (!read_header(reader, line, table, !join_list)) return BlockRead::refused;
    return read_table_rows(table, rows_form(table, join_list));
}

// A table that the chain looks up by its values keeps them in blocks of
// values; any other, the join list too, is only walked in order and keeps
// its rows as lines, in the input, which then stays loaded while the rows are
// used. A table named like one before it is never looked up: a name finds the
// first table that has it.
RowsForm TablesReader::rows_form(const Table& table, bool join_list) const {
    const bool looked_up = !join_list && store_.find_table(table.name) == store_.count() - 1 &&
                           looked_up_by_chain(store_.join_list(), table.name);
    return RowsForm{table.column_count, !looked_up, notes_ != nullptr};
}

// Reads the table's row lines: the first chunk here, so that a small table,
// the usual kind, starts no threads. With several threads and much input
// left, the rest goes to the threads in chunks up to the table's end, which
// the chunks find; else it is read here, chunk after chunk.
BlockRead TablesReader::read_table_rows(Table& table, const RowsForm& form) {
    const std::size_t size = text_.bytes.size();
    const std::size_t rows_start = position_;
    bool more = read_chunk_here(table, form, RowChunks{position_, chunk_bytes_, size});
    if (more && threads_ > 1 && size - position_ >= SHARED_FROM * chunk_bytes_) {
        read_rows_in_parallel(table, form);
        more = false;
    }
    while (more)
        more =
            read_chunk_here(table, form, RowChunks{position_, LARGEST_CHUNK * chunk_bytes_, size});
    if (!form.as_lines) copied_.emplace_back(rows_start, position_);
    return refused_ ? BlockRead::refused : BlockRead::read;
}

// Reads the first chunk of `chunks` here; true while the rows go on.
bool TablesReader::read_chunk_here(Table& table, const RowsForm& form, const RowChunks& chunks) {
    RowsRead rows(store_.memory());
    read_chunk(text_, chunks, 0, form, rows);
    return take(table, rows);
}

ChunkRunner& TablesReader::runner() {
    if (!runner_) {
        const int slots = static_cast<int>(2 * threads_);
        runner_.emplace(static_cast<int>(threads_), slots);
        for (int s = 0; s < slots; ++s)
            slots_.emplace_back(store_.memory());
    }
    return *runner_;
}

// The rows from here on to the table's end, in chunks on the threads, the
// first round of them small.
void TablesReader::read_rows_in_parallel(Table& table, const RowsForm& form) {
    const RowChunks chunks{position_, SHARED_CHUNK * chunk_bytes_, text_.bytes.size(),
                           LARGEST_CHUNK * chunk_bytes_, threads_};
    ChunkRunner& threads = runner();
    RowChunksJob job(*this, text_, chunks, table, form, slots_);
    // A run that collects every chunk has read the rows to the input's end.
    if (threads.run(job, chunks.count(), static_cast<int>(slots_.size()))) ended_ = true;
}

}  // namespace

bool read_tables(InputFile& input, Store& store, InputRefusal& refusal, int threads,
                 ReadNotes* notes, std::size_t chunk_bytes) {
    if (!input.loaded()) input.load(store.memory());
    bool read = false;
    {
        // Until the mapping is given back: another process may cut the file
        // short under the threads reading it.
        const MappedReadGuard cut_short(input.mapped() ? input.text() : std::string_view(),
                                        store.unreadable_line());
        const Text text{input.text(), input.bad()};
        TablesReader reader(text, store, refusal, threads, notes, chunk_bytes);
        read = reader.read_all();
        // The copies hold them now: the input keeps only what is kept as
        // lines, so that it and the copies are never held twice.
        for (const auto& [from, to] : reader.copied())
            input.forget(from, to);
    }
    return read;
}
