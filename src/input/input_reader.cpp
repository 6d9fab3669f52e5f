#include "input/input_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/header_line.h"
#include "format/header_rules.h"
#include "format/row_values.h"
#include "format/text_lines.h"
#include "platform/chunk_runner.h"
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

// Where a header line's problem goes, and that line's number.
struct Reader {
    std::optional<Problem>& problem;
    long line_number;
};

// Refuses the header line being read, for `kind`; the problem is returned
// for its other fields to be filled.
Problem& report(Reader& reader, Problem::Kind kind) {
    return reader.problem.emplace(kind, reader.line_number);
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
// text) or more characters than a line may have; nothing when nothing is.
std::optional<Problem::Kind> line_fault(const TextLine& line) {
    if (line.holds_zero) return Problem::Kind::zero_byte;
    if (line.too_long) return Problem::Kind::line_too_long;
    return std::nullopt;
}

// Fills name, column count, column names and (unless `with_types` is false)
// column types of `table` from a header line, or refuses the line.
bool read_header(Reader& reader, const Line& line, Table& table, bool with_types) {
    std::optional<Problem> refused =
        read_header_line(std::string_view(line.text, line.length), table, with_types);
    if (!refused) return true;
    refused->line = reader.line_number;
    reader.problem = std::move(refused);
    return false;
}

// What is wrong with a row line: a fault of any line or a limit of its values.
using RowFault = std::optional<Problem::Kind>;

// Whether value `text`, numbered `number` from 0 in its row, is within the
// limits; `fault` says which it passes where it is not.
bool value_within_limits(int number, std::string_view text, RowFault& fault) {
    if (number == MAX_COLUMNS) {
        fault = Problem::Kind::too_many_values;
        return false;
    }
    if (text.size() > VALUE_SIZE - 1) {
        fault = Problem::Kind::value_too_long;
        return false;
    }
    return true;
}

// Splits a row line into values and adds them to `block`, a block of values,
// as one row of exactly `column_count` values (copy_row). False with `fault`
// filled when a value or their number passes a limit.
bool add_row(std::string_view line, RowBlock& block, int column_count, RowFault& fault) {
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
bool add_line(std::string_view line, RowBlock& block, RowFault& fault) {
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

// The row lines of a stretch that begin as a header line does
// (HeaderLikeRows), by the stretch's own line numbers.
struct HeaderLikeLines {
    std::optional<long> of_entry[MAX_COLUMNS];
    std::optional<long> in_join_list;
    bool any = false;
};

// The join list's entries, whose headers a row line may begin as, and the
// bytes that such a line can begin with: most rows cost a look at their
// first byte.
class EntryHeaders {
  public:
    // Takes the entries of `join_list`, whose header is read.
    void take(const Table& join_list) {
        names_ = join_list.column_names;
        count_ = join_list.column_count;
        may_begin_[static_cast<unsigned char>(' ')] = true;
        may_begin_[static_cast<unsigned char>('\t')] = true;
        for (int e = 0; e < count_; ++e)
            may_begin_[static_cast<unsigned char>(names_[e][0])] = true;
    }
    // Whether `line`, not empty, may begin as the header of an entry.
    bool may_begin_one(std::string_view line) const {
        return may_begin_[static_cast<unsigned char>(line[0])];
    }
    // Notes that row line `number`, `line`, begins as the header of the
    // entries it does, where no earlier line of the stretch did.
    void note(std::string_view line, long number, HeaderLikeLines& found) const {
        for (int e = 0; e < count_; ++e)
            if (!found.of_entry[e] && begins_header_of(line, names_[e])) {
                found.of_entry[e] = number;
                found.any = true;
            }
    }

  private:
    const char (*names_)[COLUMN_NAME_SIZE] = nullptr;
    int count_ = 0;
    bool may_begin_[256] = {};
};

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
    RowBlock block;
    long lines = 0;  // the lines read, the one the stretch ended at included
    RowsEnd end = RowsEnd::more;
    std::size_t next = 0;            // where the line after the last one read begins
    std::optional<Problem> problem;  // when refused
    TableNotes notes;                // when notes are gathered
    HeaderLikeLines header_like;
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
    const Table* table;
    int columns;
    bool as_lines;    // blocks of lines, else of values
    bool with_notes;  // the rows' notes gathered too
    bool join_list;   // the rows are the join list's
    const EntryHeaders* headers;
};

// Notes row line `number`, `line`, in `found` where it begins as a header:
// of an entry of the join list, or, among the join list's own rows, of any
// table.
void note_header_like(std::string_view line, long number, const RowsForm& form,
                      HeaderLikeLines& found) {
    form.headers->note(line, number, found);
    if (form.join_list && !found.in_join_list && looks_like_header(line)) {
        found.in_join_list = number;
        found.any = true;
    }
}

// Reads the row lines of `text` that begin from `from`, where a line begins,
// up to `to`, or to the block's or the input's end, as rows of `form` into
// `out`. Stops early, with `out` as far as it got, when `give_up` says so.
void read_rows(const Text& text, std::size_t from, std::size_t to, const RowsForm& form,
               RowsRead& out, const GiveUp& give_up) {
    const std::size_t size = text.bytes.size();
    LineCursor cursor(text.bytes, text.cut_short, MOST_CHARACTERS, from);
    const int columns = form.columns;
    const EntryHeaders& headers = *form.headers;
    const bool join_list = form.join_list;
    if (form.as_lines) {
        out.block.keep_lines(text.bytes.data() + std::min(from, size));
    } else {
        const std::size_t span = std::min(to, size) - std::min(from, size);
        // Values never take more room than their line, but short rows may.
        out.block.expect(span + span / 8 + 64);
    }
    TextLine line;
    RowFault fault;
    // A cursor that has met the text's end says so with one more line.
    while (cursor.position() < to || cursor.at_end()) {
        const NextLine got = cursor.next(line);
        if (got == NextLine::ended) {
            out.end = RowsEnd::input;
            break;
        }
        if (got == NextLine::unreadable) {
            out.problem.emplace(Problem::Kind::input_not_read);
            out.end = RowsEnd::refused;
            break;
        }
        ++out.lines;
        if (out.lines % LINES_PER_LOOK == 0 && give_up.now()) break;
        if (line.holds_zero || line.too_long) fault = line_fault(line);
        if (!fault && line.text.empty()) {
            out.end = RowsEnd::block;
            break;
        }
        if (!fault && form.with_notes) note_row(out.notes, out.lines, line.text, *form.table);
        if (!fault && (join_list || headers.may_begin_one(line.text)))
            note_header_like(line.text, out.lines, form, out.header_like);
        const bool added =
            !fault && (form.as_lines ? add_line(line.text, out.block, fault)
                                     : add_row(line.text, out.block, columns, fault));
        if (!added) {
            out.problem.emplace(*fault, out.lines);
            out.end = RowsEnd::refused;
            break;
        }
    }
    out.next = cursor.position();
    out.block.trim();
}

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
    // Where the stretch of chunk `chunk` ends: the last one's, at `size`,
    // reads on to the block's or the input's end.
    std::size_t end(std::size_t chunk) const { return std::min(begin(chunk + 1), size); }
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
    TablesReader(const Text& text, Store& store, ChunkRunner& runner, ReadNotes* notes,
                 std::size_t chunk_bytes)
        : text_(text),
          store_(store),
          notes_(notes),
          runner_(runner),
          threads_(static_cast<std::size_t>(runner.threads())),
          chunk_bytes_(std::max<std::size_t>(chunk_bytes, 1)) {}

    // Reads every table; the problem when the input is refused.
    std::optional<Problem> read_all() {
        for (;;) {
            const BlockRead read = read_block();
            if (read == BlockRead::refused) return std::move(problem_);
            if (read == BlockRead::none_left || ended_) return std::nullopt;
        }
    }

    // After read_all() read every table: the lines after a Ctrl-Z that
    // ended the input, where bytes follow it. The text ended where the
    // reading stopped, so this looks at the bytes past it alone.
    std::optional<UnreadTail> unread_tail() const {
        const std::string_view bytes = text_.bytes;
        const std::size_t from = std::min(position_, bytes.size());
        const std::size_t ctrl_z = bytes.find(CTRL_Z, from);
        if (ctrl_z == std::string_view::npos || ctrl_z + 1 == bytes.size()) return std::nullopt;
        const auto lfs = [&](std::size_t begin, std::size_t end) {
            return static_cast<long>(std::count(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                                                bytes.begin() + static_cast<std::ptrdiff_t>(end),
                                                '\n'));
        };
        const bool line_starts = ctrl_z == 0 || bytes[ctrl_z - 1] == '\n';
        UnreadTail tail;
        tail.line = line_number_ + lfs(from, ctrl_z) + (line_starts ? 1 : 0);
        tail.lines = lfs(ctrl_z + 1, bytes.size()) + (bytes.back() != '\n' ? 1 : 0);
        return tail;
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
        if (rows.header_like.any) take_header_like(rows.header_like);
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
                problem_ = std::move(rows.problem);
                if (problem_->line) *problem_->line += first_line;
                refused_ = true;
                return false;
        }
        return false;
    }

  private:
    enum class Got { line, ended, refused };

    // Keeps the row lines of the current table's stretch that begin as a
    // header, where none before them did, numbered in the file.
    void take_header_like(const HeaderLikeLines& found) {
        HeaderLikeRows& kept = store_.header_like_rows();
        const int table = store_.count() - 1;
        for (int e = 0; e < MAX_COLUMNS; ++e)
            if (!kept.of_entry[e] && found.of_entry[e])
                kept.of_entry[e] = HeaderLikeRows::Seen{line_number_ + *found.of_entry[e], table};
        if (!kept.in_join_list && found.in_join_list)
            kept.in_join_list = line_number_ + *found.in_join_list;
    }

    BlockRead read_block();
    Got next_line(LineCursor& lines, Line& line);
    RowsForm rows_form(const Table& table, bool join_list) const;
    BlockRead read_table_rows(Table& table, const RowsForm& form);
    bool read_chunk_here(Table& table, const RowsForm& form, const RowChunks& chunks);
    void read_rows_in_parallel(Table& table, const RowsForm& form);

    const Text& text_;
    Store& store_;
    std::optional<Problem> problem_;
    ReadNotes* notes_;
    EntryHeaders entry_headers_;
    ChunkRunner& runner_;
    std::size_t threads_;
    std::size_t chunk_bytes_;   // the smallest chunk
    std::size_t position_ = 0;  // where the next line begins
    long line_number_ = 0;      // the lines read so far
    bool ended_ = false;        // the input has ended
    bool refused_ = false;
    // Made for the first table of more than one chunk: two a thread.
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
        rows = RowsRead();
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
        problem_.emplace(Problem::Kind::input_not_read);
        return Got::refused;
    }
    ++line_number_;
    std::memcpy(line.text, got.text.data(), got.text.size());
    line.text[got.text.size()] = '\0';
    line.length = got.text.size();
    Reader reader{problem_, line_number_};
    if (line_number_ == 1 && looks_like_utf16(line)) {
        report(reader, Problem::Kind::looks_like_utf16);
        return Got::refused;
    }
    if (const std::optional<Problem::Kind> fault = line_fault(got)) {
        report(reader, *fault);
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
                position_ = lines.position();
                return BlockRead::none_left;
            case Got::refused:
                return BlockRead::refused;
        }
    } while (line.empty());
    position_ = lines.position();

    Reader reader{problem_, line_number_};
    if (store_.count() > MAX_DATA_TABLES) {
        report(reader, Problem::Kind::too_many_tables);
        return BlockRead::refused;
    }
    const bool join_list = store_.count() == 0;
    Table& table = store_.add_table();
    if (notes_ != nullptr) {
        notes_->emplace_back();
        notes_->back().header_line = line_number_;
    }
    if (!read_header(reader, line, table, !join_list)) return BlockRead::refused;
    if (notes_ != nullptr) note_header(notes_->back(), line_number_, table, !join_list);
    if (join_list) entry_headers_.take(table);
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
    return RowsForm{&table,    table.column_count, !looked_up, notes_ != nullptr,
                    join_list, &entry_headers_};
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
    RowsRead rows;
    read_chunk(text_, chunks, 0, form, rows);
    return take(table, rows);
}

// The rows from here on to the table's end, in chunks on the threads, the
// first round of them small.
void TablesReader::read_rows_in_parallel(Table& table, const RowsForm& form) {
    const RowChunks chunks{position_, SHARED_CHUNK * chunk_bytes_, text_.bytes.size(),
                           LARGEST_CHUNK * chunk_bytes_, threads_};
    while (slots_.size() < 2 * threads_)
        slots_.emplace_back();
    RowChunksJob job(*this, text_, chunks, table, form, slots_);
    // A run that collects every chunk has read the rows to the input's end.
    if (runner_.run(job, chunks.count(), static_cast<int>(slots_.size()))) ended_ = true;
}

}  // namespace

bool may_read_on_threads(std::size_t bytes, std::size_t chunk_bytes) {
    return bytes > (SHARED_FROM + 1) * chunk_bytes;
}

std::optional<Problem> read_tables(InputFile& input, Store& store, ChunkRunner& runner,
                                   ReadNotes* notes, std::size_t chunk_bytes) {
    if (!input.loaded()) input.load();
    const Text text{input.text(), input.bad()};
    TablesReader reader(text, store, runner, notes, chunk_bytes);
    std::optional<Problem> problem = reader.read_all();
    if (!problem)
        if (const std::optional<UnreadTail> tail = reader.unread_tail())
            store.set_unread_tail(*tail);
    // The copies hold them now: the input keeps only what is kept as lines,
    // so that it and the copies are never held twice.
    for (const auto& [from, to] : reader.copied())
        input.forget(from, to);
    return problem;
}
