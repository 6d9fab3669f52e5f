// Reads CSV text (RFC 4180) record by record: fields separated by ",", ";"
// or a tab, a field in double quotes holding separators, line ends and
// doubled quotes, records ended by CR LF, LF or a lone CR.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "problem/problem.h"

// How a CSV text is laid out, found from its start and its end.
struct CsvLayout {
    char separator = ',';
    std::size_t start = 0;  // where the header row begins: after a byte order mark and a sep= line
    long line = 1;          // the line it begins on
    // Where the line ends that close the text begin (its size when none
    // do): they count as no record, and no record begins there or after.
    std::size_t end = 0;
};

// The spreadsheets' line that names the separator, before the header row.
inline constexpr std::string_view SEPARATOR_LINE = "sep=";

// Finds the layout of `bytes`: a UTF-8 byte order mark is passed over; a
// first line "sep=X" (X a ",", ";" or tab) gives the separator; otherwise
// the header row's commas, semicolons and tabs outside double quotes are
// counted, and the most frequent wins, a tie going to "," then ";". The line
// ends at the text's end are found once here, so that no reader of a part of
// it need look ahead to them. False
// with `refusal` filled (its file left empty) for UTF-16 or UTF-32 text
// (a byte order mark, or a zero byte among the first two) and for a sep=
// line naming another separator.
bool find_csv_layout(std::string_view bytes, CsvLayout& layout, Problem& refusal);

// One record: its fields in order, each without its quotes, doubled quotes
// made single.
class CsvRecord {
  public:
    // The line the record begins on, counted from 1 (a line end is a CR LF,
    // an LF or a lone CR, inside quotes too).
    long line() const { return line_; }
    const std::vector<std::string_view>& fields() const { return fields_; }

  private:
    friend class CsvRecords;
    // Where a field's text lies: in the CSV text, or, when it held doubled
    // quotes, in `unquoted_`.
    struct Span {
        std::size_t from;
        std::size_t size;
        bool unquoted;
    };

    long line_ = 0;
    std::vector<std::string_view> fields_;
    std::vector<Span> spans_;
    std::string unquoted_;
};

enum class CsvNext { record, ended, refused };

// Where the record that holds byte `from` of `bytes` ends, and so the next
// one begins: past the first line end at or after `from` that stands outside
// double quotes, `in_quotes` telling whether `from` stands inside them (an
// odd count of quotes before it, from a record's start). The text's end when
// no line end follows. In text that reads without a refusal up to there,
// this is where a record begins, so that a text can be cut into stretches of
// whole records without reading it record by record.
std::size_t next_record_start(std::string_view bytes, std::size_t from, bool in_quotes);

// Where the first byte of `text` lies that is not part of UTF-8 text (a
// stray continuation byte, a sequence cut short, overlong or past U+10FFFF,
// a surrogate); npos when all of it is UTF-8.
std::size_t first_non_utf8(std::string_view text);

// Whether `text` holds an odd number of double quotes.
bool holds_odd_quotes(std::string_view text);

// The records of a CSV text, the header row first.
//
// A record's fields are kept only as far as a record may have them: the
// header row's count, or in the header row one past MAX_COLUMNS. Those after
// are read for their faults and counted, but not kept, so that a record of
// millions of fields takes no more memory than a proper one. A field whose
// doubled quotes are made single is copied, within the memory guard.
class CsvRecords {
  public:
    // `layout` is that of `bytes`, as find_csv_layout() found it.
    CsvRecords(std::string_view bytes, const CsvLayout& layout);
    // The records of the stretch [from, to) of `bytes`, after a header row of
    // `header_fields` fields: `from` a record's start, `to` another's or the
    // text's end. Lines are counted from 0 at `from`; a record runs on past
    // `to` as it would in the whole text, and the records end once one ends
    // at or past `to`, or only line ends follow in the whole text.
    CsvRecords(std::string_view bytes, const CsvLayout& layout, std::size_t from, std::size_t to,
               std::size_t header_fields);

    // Where the next record begins, and its line (counted as given).
    std::size_t position() const { return pos_; }
    long line() const { return line_; }

    // Reads the next record into `record`. Ended at the text's end; line ends
    // at the very end count as none, while an empty line elsewhere is a
    // record of one empty field. Refused, with `refusal`'s kind, line and
    // column filled, for a double quote inside a field that does not begin
    // with one, text after a closing quote, a quote the text ends in, and a
    // record with more fields than the first; one with fewer has empty
    // fields for the rest. A header row of
    // more than MAX_COLUMNS fields keeps its first MAX_COLUMNS + 1.
    CsvNext next(CsvRecord& record, Problem& refusal);

  private:
    // Moves past the line end at pos_.
    void pass_line_end();
    // Reads the quoted field at pos_, into `record` when `kept`; false when
    // it is not closed.
    bool read_quoted(CsvRecord& record, bool kept);
    CsvNext refuse(Problem& refusal, Problem::Kind kind, long line, int column) const;

    std::string_view bytes_;
    char separator_;
    std::size_t pos_;
    std::size_t end_;       // no record begins here or after
    std::size_t text_end_;  // only line ends follow here, to the text's end
    long line_;
    std::size_t header_fields_ = 0;  // 0 until the header is read
    bool stops_[256] = {};           // the bytes that end an unquoted field
};
