#include "csv/csv_import.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "format/header_line.h"
#include "format/limits.h"
#include "format/output_form.h"
#include "format/schema.h"
#include "format/shown_text.h"
#include "format/text_lines.h"
#include "format/value_rules.h"
#include "platform/memory.h"

namespace {

// No line that the import writes can pass the longest line, so none is
// measured: a row line at its longest holds every value at its longest
// between apostrophes, a "," between them; a header line every column's name
// and type at their longest, a space and ", " between them; the join list
// every table's name and ", ".
constexpr int LONGEST_LINE = LINE_SIZE - 1;
static_assert(MAX_COLUMNS * (VALUE_SIZE - 1 + 2) + (MAX_COLUMNS - 1) <= LONGEST_LINE);
static_assert(TABLE_NAME_SIZE - 1 + 2 +
                  MAX_COLUMNS * (COLUMN_NAME_SIZE - 1 + 1 + COLUMN_TYPE_SIZE - 1 + 2) <=
              LONGEST_LINE);
static_assert(TABLE_NAME_SIZE + MAX_DATA_TABLES * (TABLE_NAME_SIZE - 1 + 2) <= LONGEST_LINE);
// A table's name fits a join list entry, the longest char(N) a column type.
static_assert(TABLE_NAME_SIZE <= COLUMN_NAME_SIZE);
static_assert(VALUE_SIZE - 1 <= 999 && sizeof "char(999)" <= COLUMN_TYPE_SIZE);

// The bytes that may keep a value from a row line (value_fault).
constexpr std::array<bool, 256> UNUSUAL_IN_VALUES = [] {
    std::array<bool, 256> bytes{};
    for (const char c : NOT_IN_LINES)
        bytes[static_cast<unsigned char>(c)] = true;
    bytes[','] = true;
    bytes['\''] = true;
    return bytes;
}();

bool holds_any(std::string_view text, std::string_view bytes) {
    return text.find_first_of(bytes) != std::string_view::npos;
}

// Whether the parentheses of `name` pair up, none closing before it opens.
bool parentheses_pair_up(std::string_view name) {
    int depth = 0;
    for (const char c : name) {
        if (c == '(') ++depth;
        if (c == ')' && --depth < 0) return false;
    }
    return depth == 0;
}

// What a value holds that needs a closer look: a byte that may keep it from
// a row line, a byte past ASCII (of UTF-8 text or not). One pass with no
// branch a byte, as most values hold neither.
struct ValueBytes {
    bool unusual = false;
    bool past_ascii = false;
};

ValueBytes look_at_bytes(std::string_view value) {
    bool unusual = false;
    unsigned char all = 0;
    for (const char c : value) {
        unusual |= UNUSUAL_IN_VALUES[static_cast<unsigned char>(c)];
        all |= static_cast<unsigned char>(c);
    }
    return {unusual, (all & 0x80) != 0};
}

// "1,5", "-12,75": an optional "-", digits, one ",", digits.
bool has_decimal_comma(std::string_view value) {
    const std::string_view number = value.starts_with('-') ? value.substr(1) : value;
    const std::size_t comma = number.find(',');
    if (comma == 0 || comma == std::string_view::npos || comma + 1 == number.size()) return false;
    return number.find_first_not_of("0123456789,") == std::string_view::npos &&
           number.find(',', comma + 1) == std::string_view::npos;
}

// What the values of one column, or of every column of one name, are.
struct ColumnValues {
    bool any = false;  // a value not empty
    bool empty = false;
    bool whole_numbers = true;
    bool apostrophes = false;
    std::size_t longest = 0;

    void add(std::string_view value) {
        if (value.empty()) {
            empty = true;
            return;
        }
        any = true;
        whole_numbers = whole_numbers && is_plain_int64(value);
        longest = std::max(longest, value.size());
    }
    void add(const ColumnValues& other) {
        any = any || other.any;
        empty = empty || other.empty;
        whole_numbers = whole_numbers && other.whole_numbers;
        apostrophes = apostrophes || other.apostrophes;
        longest = std::max(longest, other.longest);
    }
    // An int column holds empty values as empty text, and one number at
    // least; with none, nothing says the column holds numbers.
    std::string type() const {
        if (any && whole_numbers) return "int";
        return "char(" + std::to_string(std::max<std::size_t>(longest, 1)) + ")";
    }
};

// The problems found in file order: the first MOST_PROBLEMS_LISTED kept,
// the rest counted. A file's problems found apart (its header's, each
// chunk's) add up to those found in one pass.
struct FoundProblems {
    std::vector<Problem> listed;
    long unlisted = 0;

    void add(Problem problem) {
        if (listed.size() < MOST_PROBLEMS_LISTED)
            listed.push_back(std::move(problem));
        else
            ++unlisted;
    }
    void add(FoundProblems&& more) {
        for (Problem& problem : more.listed)
            add(std::move(problem));
        unlisted += more.unlisted;
    }
    bool any() const { return !listed.empty(); }
    // The first problem, the others in its `further`.
    Problem refusal() && {
        Problem first = std::move(listed.front());
        first.further.assign(std::make_move_iterator(listed.begin() + 1),
                             std::make_move_iterator(listed.end()));
        first.unlisted = unlisted;
        return first;
    }
};

// A problem of the file's not UTF-8 text at `line` and `column` (0: the
// header row's name).
Problem not_utf8(long line, int column) {
    return csv_problem(Problem::Kind::csv_not_utf8, line, column);
}

// Where a table's header row was read: its line, and where and on which
// line its records begin.
struct HeaderPlace {
    long line = 0;
    std::size_t records_start = 0;
    long records_line = 0;
};

// Reads the header row of `source` into `table`, each fault of its names
// into `problems` and the first name not UTF-8 into `encoding`; false when
// the file cannot be read on (its problems' file not yet named).
bool read_header(const CsvSource& source, CsvTablePlan& table, HeaderPlace& place,
                 FoundProblems& problems, std::optional<Problem>& encoding) {
    Problem refusal;
    if (!find_csv_layout(source.bytes, table.layout, refusal)) {
        problems.add(std::move(refusal));
        return false;
    }
    CsvRecords records(source.bytes, table.layout);
    CsvRecord record;
    switch (records.next(record, refusal)) {
        case CsvNext::record:
            break;
        case CsvNext::ended:
            problems.add(csv_problem(Problem::Kind::csv_no_header));
            return false;
        case CsvNext::refused:
            problems.add(std::move(refusal));
            return false;
    }
    const auto& names = record.fields();
    place.line = record.line();
    if (names.size() > static_cast<std::size_t>(MAX_COLUMNS)) {
        problems.add(
            csv_problem(Problem::Kind::csv_too_many_columns, record.line(), MAX_COLUMNS + 1));
        return false;
    }
    table.fields = names.size();
    std::size_t named = names.size();
    while (named > 1 && names[named - 1].empty())
        --named;
    for (std::size_t c = 0; c < named; ++c) {
        if (const auto fault = column_name_fault(names[c]))
            problems.add(csv_problem(*fault, record.line(), static_cast<int>(c) + 1,
                                     std::string(kept_for_message(names[c]))));
        if (!encoding && first_non_utf8(names[c]) != std::string_view::npos)
            encoding = not_utf8(record.line(), static_cast<int>(c) + 1);
        table.columns.emplace_back(names[c]);
    }
    place.records_start = records.position();
    place.records_line = records.line();
    return true;
}

// Finds, on the threads, whether each step of `step` bytes of a text holds
// an odd number of quotes: step k's into odd[k].
class QuoteParities final : public ChunkJob {
  public:
    QuoteParities(std::string_view text, std::size_t step, std::vector<char>& odd)
        : text_(text), step_(step), odd_(odd) {}

    bool work(std::size_t chunk, ChunkOutput&) override {
        odd_[chunk] = holds_odd_quotes(text_.substr(chunk * step_, step_)) ? 1 : 0;
        return true;
    }
    bool collect(std::size_t, int) override { return true; }

  private:
    std::string_view text_;
    std::size_t step_;
    std::vector<char>& odd_;
};

// Cuts the records of `bytes` from `start` into chunks of about
// `chunk_bytes`, each beginning where a record does: the quotes before each
// cut, counted on the threads, tell whether it falls inside a quoted field,
// and the chunk then begins past the first line end outside one. Where the
// text is not CSV the cuts may fall inside a record, but only after the
// first fault, which the chunk that holds it finds as one pass would. The
// text is read once past the counting: a record that runs over many cuts
// (a long field, or a stray quote that makes the rest of the text look
// quoted) is followed to its end once, not from every cut it spans.
std::vector<std::size_t> cut_records(std::string_view bytes, std::size_t start,
                                     const CsvWork& work) {
    const std::size_t step = std::max<std::size_t>(work.chunk_bytes, 1);
    const std::size_t size = bytes.size();
    const std::size_t cuts = size > start ? (size - start - 1) / step : 0;
    std::vector<std::size_t> chunks{start};
    if (cuts > 0) {
        std::vector<char> odd(cuts);
        QuoteParities parities(bytes.substr(start), step, odd);
        work.runner.run(parities, cuts, 1);
        bool in_quotes = false;
        // Where the last look for a record's start ended: the quotes counted
        // before each cut are those the look counted on its way past it, so
        // a look from a cut before here would end here too.
        std::size_t reached = start;
        for (std::size_t k = 1; k <= cuts; ++k) {
            in_quotes = in_quotes != (odd[k - 1] != 0);
            const std::size_t cut = start + k * step;
            // A record that runs past the cut leaves this chunk out.
            if (reached >= cut) continue;
            reached = next_record_start(bytes, cut, in_quotes);
            if (reached < size) chunks.push_back(reached);
        }
    }
    chunks.push_back(size);
    return chunks;
}

// Slots side by side are filled by different threads: each on cache lines
// of its own, so that no thread's writes slow another's down.
constexpr std::size_t CACHE_LINE = 64;

// What one chunk of a table's records gives, lines counted in the chunk:
// the lines it spans, the values of each column, whether a column left out
// holds a value, the faults of its values, its first field not UTF-8, and
// whether a fault of the records' form ended it.
struct alignas(CACHE_LINE) ChunkCheck {
    long lines = 0;
    std::vector<ColumnValues> values;
    std::vector<char> left_out_values;
    FoundProblems problems;
    std::optional<Problem> encoding;
    bool ended = false;
};

// The fault of value `value` of column `c`, where it has one.
std::optional<Problem::Kind> fault_of(std::string_view value, std::size_t c, char separator,
                                      ColumnValues& column, bool& past_ascii) {
    const ValueBytes bytes = look_at_bytes(value);
    past_ascii = bytes.past_ascii;
    if (bytes.unusual) {
        column.apostrophes = column.apostrophes || value.find('\'') != std::string_view::npos;
        return value_fault(value, static_cast<int>(c), separator);
    }
    if (value.size() > static_cast<std::size_t>(VALUE_SIZE - 1))
        return Problem::Kind::csv_value_too_long;
    return std::nullopt;
}

void check_chunk(std::string_view bytes, const CsvTablePlan& table, std::size_t chunk,
                 ChunkCheck& check) {
    const std::size_t columns = table.columns.size();
    // Noted apart from the slot, which another thread filled last: in memory
    // of this thread's own.
    std::vector<ColumnValues> values(columns);
    std::vector<char> left_out(table.fields - columns, 0);
    check.problems = FoundProblems{};
    check.encoding.reset();
    check.ended = false;
    CsvRecords records(bytes, table.layout, table.chunks[chunk], table.chunks[chunk + 1],
                       table.fields);
    CsvRecord record;
    Problem refusal;
    for (;;) {
        switch (records.next(record, refusal)) {
            case CsvNext::record:
                break;
            case CsvNext::ended:
                check.lines = records.line();
                check.values = std::move(values);
                check.left_out_values = std::move(left_out);
                return;
            case CsvNext::refused:
                check.problems.add(std::move(refusal));
                check.ended = true;
                return;
        }
        const auto& fields = record.fields();
        for (std::size_t c = 0; c < columns; ++c) {
            const std::string_view value = fields[c];
            bool past_ascii = false;
            if (const auto fault =
                    fault_of(value, c, table.layout.separator, values[c], past_ascii))
                check.problems.add(csv_problem(*fault, record.line(), static_cast<int>(c) + 1,
                                               table.columns[c],
                                               std::string(kept_for_message(value))));
            if (past_ascii && !check.encoding && first_non_utf8(value) != std::string_view::npos)
                check.encoding = not_utf8(record.line(), static_cast<int>(c) + 1);
            values[c].add(value);
        }
        for (std::size_t c = columns; c < table.fields; ++c)
            left_out[c - columns] |= fields[c].empty() ? 0 : 1;
    }
}

// Checks a table's chunks on the threads and takes what they give in file
// order, up to a fault that ends the reading.
class CheckJob final : public ChunkJob {
  public:
    CheckJob(std::string_view bytes, const CsvTablePlan& table, long first_line, int slots)
        : bytes_(bytes), table_(table), line_(first_line), slots_(static_cast<std::size_t>(slots)) {
        values_.assign(table.columns.size(), ColumnValues{});
        left_out_values_.assign(table.fields - table.columns.size(), 0);
    }

    bool work(std::size_t chunk, ChunkOutput& out) override {
        const int slot = out.take_slot();
        if (slot < 0) return false;
        check_chunk(bytes_, table_, chunk, slots_[static_cast<std::size_t>(slot)]);
        out.hand_over(slot);
        return true;
    }
    bool collect(std::size_t, int slot) override {
        ChunkCheck& check = slots_[static_cast<std::size_t>(slot)];
        for (Problem& problem : check.problems.listed)
            problem.line = problem.line.value_or(0) + line_;
        problems_.add(std::move(check.problems));
        if (check.encoding && !encoding_) {
            encoding_ = std::move(check.encoding);
            encoding_->line = encoding_->line.value_or(0) + line_;
        }
        if (check.ended) {
            ended_ = true;
            return false;
        }
        for (std::size_t c = 0; c < values_.size(); ++c)
            values_[c].add(check.values[c]);
        for (std::size_t c = 0; c < left_out_values_.size(); ++c)
            left_out_values_[c] |= check.left_out_values[c];
        line_ += check.lines;
        return true;
    }

    bool ended() const { return ended_; }
    FoundProblems& problems() { return problems_; }
    std::optional<Problem>& encoding() { return encoding_; }
    const std::vector<ColumnValues>& values() const { return values_; }
    const std::vector<char>& left_out_values() const { return left_out_values_; }

  private:
    std::string_view bytes_;
    const CsvTablePlan& table_;
    long line_;  // the line of the next chunk's first record
    std::vector<ChunkCheck> slots_;
    std::vector<ColumnValues> values_;
    std::vector<char> left_out_values_;
    FoundProblems problems_;
    std::optional<Problem> encoding_;
    bool ended_ = false;
};

// The slots of a job on the runner's threads: one a thread and one more, so
// that no thread waits for one while the first chunk out is busy.
int slots_for(const ChunkRunner& runner) {
    return runner.threads() == 1 ? 1 : runner.threads() + 1;
}

// Reads one source into `table` and the values of its columns into
// `values`, its problems into `problems` in file order: the file's
// encoding first, as it is the whole file's, then its header's, then its
// records' (their file not yet named).
void plan_table(const CsvSource& source, CsvTablePlan& table, std::vector<ColumnValues>& values,
                FoundProblems& problems, const CsvWork& work) {
    HeaderPlace place;
    FoundProblems header;
    std::optional<Problem> encoding;
    if (!read_header(source, table, place, header, encoding)) {
        problems.add(std::move(header));
        return;
    }
    table.chunks = cut_records(source.bytes, place.records_start, work);
    const int slots = slots_for(work.runner);
    CheckJob job(source.bytes, table, place.records_line, slots);
    work.runner.run(job, table.chunks.size() - 1, slots);
    if (!encoding) encoding = std::move(job.encoding());
    if (encoding) problems.add(std::move(*encoding));
    problems.add(std::move(header));
    // A column left out keeps its values only if it has none; one that has
    // some needs a name.
    const std::vector<char>& left_out = job.left_out_values();
    for (std::size_t c = 0; c < left_out.size(); ++c)
        if (left_out[c] != 0)
            problems.add(csv_problem(Problem::Kind::csv_column_name_empty, place.line,
                                     static_cast<int>(table.columns.size() + c) + 1));
    problems.add(std::move(job.problems()));
    values = job.values();
}

// Gives every column the type of all the values of its name, in every table.
void set_types(CsvImport& import, const std::vector<std::vector<ColumnValues>>& values) {
    std::map<std::string, ColumnValues, std::less<>> by_name;
    for (std::size_t t = 0; t < import.tables.size(); ++t) {
        for (std::size_t c = 0; c < values[t].size(); ++c) {
            ColumnValues column = values[t][c];
            // An empty int value stands bare: as the one value of its row,
            // an empty line, which would end the block.
            if (values[t].size() == 1 && column.empty) column.whole_numbers = false;
            by_name[import.tables[t].columns[c]].add(column);
        }
    }
    for (std::size_t t = 0; t < import.tables.size(); ++t) {
        CsvTablePlan& table = import.tables[t];
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            table.types.push_back(by_name.find(table.columns[c])->second.type());
            table.apostrophes.push_back(values[t][c].apostrophes ? 1 : 0);
        }
    }
}

// The columns of `table`, which outlives them.
std::vector<HeaderColumn> header_columns(const CsvTablePlan& table) {
    std::vector<HeaderColumn> columns;
    for (std::size_t c = 0; c < table.columns.size(); ++c)
        columns.push_back({table.columns[c], table.types[c]});
    return columns;
}

std::string header_line(const CsvTablePlan& table) {
    return header_line_text(table.name, header_columns(table), true) + std::string(LINE_END);
}

// How a column's values are written: bare where its type's stand bare
// (int); else between apostrophes, unless a value holds one, which only a
// column with an apostrophe somewhere needs to look for.
enum class ValueForm : unsigned char { bare, quoted, quoted_unless_apostrophe };

std::vector<ValueForm> value_forms(const CsvTablePlan& table) {
    std::vector<ValueForm> forms;
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        if (!quotes_values(table.types[c].c_str()))
            forms.push_back(ValueForm::bare);
        else if (table.apostrophes[c] != 0)
            forms.push_back(ValueForm::quoted_unless_apostrophe);
        else
            forms.push_back(ValueForm::quoted);
    }
    return forms;
}

// The text of one chunk's rows, in a heap block kept from chunk to chunk
// and table to table, made present at once (cheaper than a fault at the
// first write to each page), and grown where a chunk needs more.
class alignas(CACHE_LINE) ChunkText {
  public:
    ChunkText() = default;
    ~ChunkText() { std::free(bytes_); }
    ChunkText(const ChunkText&) = delete;
    ChunkText& operator=(const ChunkText&) = delete;

    void make_room(std::size_t bytes) {
        bytes_ = static_cast<char*>(reallocate(bytes_, bytes));
        capacity_ = bytes;
        make_present(bytes_, bytes);
    }
    std::string_view text() const { return {bytes_, size_}; }
    void clear() { size_ = 0; }
    // Room for `bytes` more at the end, where they are written.
    char* room(std::size_t bytes) {
        if (size_ + bytes > capacity_) {
            const std::size_t capacity = std::max(size_ + bytes, 2 * capacity_);
            claim_memory(capacity - capacity_);
            bytes_ = static_cast<char*>(reallocate(bytes_, capacity));
            capacity_ = capacity;
        }
        return bytes_ + size_;
    }
    void wrote(const char* end) { size_ = static_cast<std::size_t>(end - bytes_); }

  private:
    char* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Writes the first `forms.size()` of `values` as a row line.
void put_row(ChunkText& text, const std::vector<std::string_view>& values,
             const std::vector<ValueForm>& forms) {
    std::size_t most = LINE_END.size();
    for (std::size_t c = 0; c < forms.size(); ++c)
        most += values[c].size() + 3;
    char* at = text.room(most);
    for (std::size_t c = 0; c < forms.size(); ++c) {
        const std::string_view value = values[c];
        const bool quoted =
            forms[c] == ValueForm::quoted ||
            (forms[c] == ValueForm::quoted_unless_apostrophe && fits_between_apostrophes(value));
        put_row_value<ValueCopy::exact>(at, c == 0, quoted, value.data(), value.size());
    }
    text.wrote(end_row_line(at));
}

// Writes a table's row lines on the threads, chunk by chunk, and hands them
// on in order.
class WriteJob final : public ChunkJob {
  public:
    WriteJob(std::string_view bytes, const CsvTablePlan& table, const TextSink& write,
             std::vector<ChunkText>& slots)
        : bytes_(bytes), table_(table), forms_(value_forms(table)), write_(write), slots_(slots) {}

    bool work(std::size_t chunk, ChunkOutput& out) override {
        const int slot = out.take_slot();
        if (slot < 0) return false;
        ChunkText& text = slots_[static_cast<std::size_t>(slot)];
        text.clear();
        CsvRecords records(bytes_, table_.layout, table_.chunks[chunk], table_.chunks[chunk + 1],
                           table_.fields);
        CsvRecord record;
        Problem refusal;
        for (;;) {
            switch (records.next(record, refusal)) {
                case CsvNext::record:
                    put_row(text, record.fields(), forms_);
                    if (out.stopped()) return false;
                    continue;
                case CsvNext::ended:
                    out.hand_over(slot);
                    return true;
                case CsvNext::refused:
                    // The source is no longer what was planned.
                    return false;
            }
        }
    }
    bool collect(std::size_t, int slot) override {
        const std::string_view text = slots_[static_cast<std::size_t>(slot)].text();
        return text.empty() || write_(text);
    }

  private:
    std::string_view bytes_;
    const CsvTablePlan& table_;
    const std::vector<ValueForm> forms_;
    const TextSink& write_;
    std::vector<ChunkText>& slots_;
};

// Writing a chunk takes a fraction of the time formatting it takes: from
// this many threads on, the one that writes only writes.
constexpr int FORMATTERS_PER_WRITER = 4;

bool write_table(const CsvTablePlan& table, std::string_view bytes, const TextSink& write,
                 const CsvWork& work, std::vector<ChunkText>& texts) {
    if (!write(header_line(table))) return false;
    WriteJob job(bytes, table, write, texts);
    const ChunkRunner::Caller caller = work.runner.threads() > FORMATTERS_PER_WRITER
                                           ? ChunkRunner::Caller::only_collects
                                           : ChunkRunner::Caller::works;
    if (!work.runner.run(job, table.chunks.size() - 1, static_cast<int>(texts.size()), caller))
        return false;
    return write(LINE_END);
}

}  // namespace

std::string table_name_of_file(std::string_view file) {
    const std::size_t slash = file.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

std::optional<Problem::Kind> table_name_fault(std::string_view name) {
    if (name.size() > static_cast<std::size_t>(TABLE_NAME_SIZE - 1))
        return Problem::Kind::csv_table_name_too_long;
    if (name.empty() || !nameable_by_entry(name) || holds_any(name, NOT_IN_LINES))
        return Problem::Kind::csv_table_name_unfit;
    return std::nullopt;
}

std::optional<Problem::Kind> column_name_fault(std::string_view name) {
    if (name.empty()) return Problem::Kind::csv_column_name_empty;
    if (name.size() > static_cast<std::size_t>(COLUMN_NAME_SIZE - 1))
        return Problem::Kind::csv_column_name_too_long;
    if (holds_any(name, ",") || holds_any(name, NOT_IN_LINES) || !parentheses_pair_up(name))
        return Problem::Kind::csv_column_name_unfit;
    if (holds_any(name, " ")) return Problem::Kind::csv_column_name_space;
    return std::nullopt;
}

std::optional<Problem::Kind> value_fault(std::string_view value, int column, char separator) {
    if (!look_at_bytes(value).unusual) {
        if (value.size() > static_cast<std::size_t>(VALUE_SIZE - 1))
            return Problem::Kind::csv_value_too_long;
        return std::nullopt;
    }
    if (value.find('\0') != std::string_view::npos) return Problem::Kind::csv_value_zero_byte;
    if (value.find(CTRL_Z) != std::string_view::npos) return Problem::Kind::csv_value_ctrl_z;
    if (value.find('\n') != std::string_view::npos) return Problem::Kind::csv_value_line_break;
    if (value.find(',') != std::string_view::npos) {
        if (separator != ',' && has_decimal_comma(value))
            return Problem::Kind::csv_value_decimal_comma;
        return Problem::Kind::csv_value_comma;
    }
    if (value.size() > static_cast<std::size_t>(VALUE_SIZE - 1))
        return Problem::Kind::csv_value_too_long;
    if (value.find('\'') != std::string_view::npos) {
        if (value[0] == '\'') return Problem::Kind::csv_value_apostrophe_first;
        if (column == 0 && value[0] == ' ') return Problem::Kind::csv_value_spaces_and_apostrophe;
    }
    return std::nullopt;
}

bool plan_csv_import(const std::vector<CsvSource>& sources, CsvImport& import, Problem& refusal,
                     const CsvWork& work) {
    import = CsvImport{};
    if (sources.size() > static_cast<std::size_t>(MAX_DATA_TABLES)) {
        refusal = csv_problem(Problem::Kind::csv_too_many_tables);
        return false;
    }
    std::vector<std::vector<ColumnValues>> values;
    FoundProblems problems;
    for (const CsvSource& source : sources) {
        FoundProblems found;
        CsvTablePlan table;
        table.name = source.table.empty() ? table_name_of_file(source.name) : source.table;
        if (const auto fault = table_name_fault(table.name)) {
            found.add(csv_problem(*fault, 0, 0, table.name));
            found.listed.back().text = source.named_by;
        }
        for (std::size_t t = 0; t < import.tables.size(); ++t) {
            if (import.tables[t].name == table.name) {
                found.add(csv_problem(Problem::Kind::csv_same_table_name, 0, 0, table.name));
                found.listed.back().text = sources[t].name;
                break;
            }
        }
        values.emplace_back();
        plan_table(source, table, values.back(), found, work);
        for (Problem& problem : found.listed)
            problem.file = source.name;
        problems.add(std::move(found));
        import.tables.push_back(std::move(table));
    }
    if (problems.any()) {
        refusal = std::move(problems).refusal();
        return false;
    }
    set_types(import, values);
    return true;
}

bool write_csv_import(const CsvImport& import, const std::vector<CsvSource>& sources,
                      const TextSink& write, const CsvWork& work) {
    std::vector<HeaderColumn> entries;
    for (const CsvTablePlan& table : import.tables)
        entries.push_back({table.name, {}});
    std::string join_list = header_line_text(IMPORT_JOIN_LIST, entries, false);
    join_list += LINE_END;
    join_list += LINE_END;
    if (!write(join_list)) return false;
    // A chunk's text is about its records' size, and rarely more than half
    // as large again.
    std::vector<ChunkText> texts(static_cast<std::size_t>(slots_for(work.runner)));
    for (ChunkText& text : texts)
        text.make_room(work.chunk_bytes + work.chunk_bytes / 2 + 2 * LINE_SIZE);
    for (std::size_t t = 0; t < import.tables.size(); ++t)
        if (!write_table(import.tables[t], sources[t].bytes, write, work, texts)) return false;
    return true;
}

bool csv_import_text(const std::vector<CsvSource>& sources, std::string& text, Problem& refusal,
                     const CsvWork& work) {
    CsvImport import;
    if (!plan_csv_import(sources, import, refusal, work)) return false;
    text.clear();
    return write_csv_import(
        import, sources,
        [&](std::string_view piece) {
            text += piece;
            return true;
        },
        work);
}

bool csv_import_text(const std::vector<CsvSource>& sources, std::string& text, Problem& refusal) {
    ChunkRunner alone(1, 1);
    return csv_import_text(sources, text, refusal, CsvWork{alone});
}
