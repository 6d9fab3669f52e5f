#include "csv/csv_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "csv/csv_export.h"
#include "format/limits.h"
#include "format/shown_text.h"
#include "platform/memory.h"

namespace {

// The separators, in the order that breaks a tie between their counts.
constexpr char SEPARATORS[] = {',', ';', '\t'};

bool is_separator(char c) {
    return std::find(std::begin(SEPARATORS), std::end(SEPARATORS), c) != std::end(SEPARATORS);
}

bool is_line_end(char c) {
    return c == '\r' || c == '\n';
}

// UTF-16 and UTF-32 text begin with a byte order mark (FF FE, FE FF, or
// 00 00 FE FF) or, without one, have a zero byte in every character of the
// Latin script, so within their first two bytes; CSV text has none.
bool looks_like_wide_text(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return true;
    return bytes.substr(0, 2).find('\0') != std::string_view::npos;
}

// The length of the line end at `pos` of `bytes`: CR LF, LF or a lone CR.
std::size_t line_end_length(std::string_view bytes, std::size_t pos) {
    if (bytes[pos] == '\r' && pos + 1 < bytes.size() && bytes[pos + 1] == '\n') return 2;
    return 1;
}

// The line ends in `text`: LF, and a CR that no LF follows.
long count_line_ends(std::string_view text) {
    long count = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            ++count;
    return count;
}

// The separator of the header row that begins at `start`: the one that
// stands most often outside double quotes before the row's end.
char count_separators(std::string_view bytes, std::size_t start) {
    int counts[std::size(SEPARATORS)] = {};
    bool in_quotes = false;
    for (std::size_t i = start; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '"') in_quotes = !in_quotes;
        if (in_quotes) continue;
        if (is_line_end(c)) break;
        for (std::size_t s = 0; s < std::size(SEPARATORS); ++s)
            if (c == SEPARATORS[s]) ++counts[s];
    }
    const int* most = std::max_element(std::begin(counts), std::end(counts));
    return SEPARATORS[most - std::begin(counts)];
}

// Where the line ends that close `bytes` begin: its size when it ends in
// none.
std::size_t closing_line_ends(std::string_view bytes) {
    std::size_t end = bytes.size();
    while (end > 0 && is_line_end(bytes[end - 1]))
        --end;
    return end;
}

// Appends `piece` to `text`, asking the memory guard before it grows: a
// quoted field may be as long as its file.
void append_within_guard(std::string& text, std::string_view piece) {
    const std::size_t needed = text.size() + piece.size();
    if (needed > text.capacity()) {
        const std::size_t capacity = std::max(needed, 2 * text.capacity());
        claim_memory(capacity - text.capacity());
        text.reserve(capacity);
    }
    text += piece;
}

}  // namespace

bool find_csv_layout(std::string_view bytes, CsvLayout& layout, Problem& refusal) {
    layout = CsvLayout{};
    layout.end = closing_line_ends(bytes);
    if (looks_like_wide_text(bytes)) {
        refusal = csv_problem(Problem::Kind::csv_utf16, 1);
        return false;
    }
    if (bytes.starts_with(UTF8_BYTE_ORDER_MARK)) layout.start = UTF8_BYTE_ORDER_MARK.size();
    const std::string_view rest = bytes.substr(layout.start);
    if (!rest.starts_with(SEPARATOR_LINE)) {
        layout.separator = count_separators(bytes, layout.start);
        return true;
    }
    const std::size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
    const std::string_view named = rest.substr(SEPARATOR_LINE.size(), end - SEPARATOR_LINE.size());
    if (named.size() != 1 || !is_separator(named[0])) {
        refusal = csv_problem(Problem::Kind::csv_unknown_separator, 1, 0,
                              std::string(kept_for_message(named)));
        return false;
    }
    layout.separator = named[0];
    layout.start += end;
    if (layout.start < bytes.size()) layout.start += line_end_length(bytes, layout.start);
    layout.line = 2;
    return true;
}

std::size_t next_record_start(std::string_view bytes, std::size_t from, bool in_quotes) {
    for (std::size_t i = from; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '"') in_quotes = !in_quotes;
        if (in_quotes || !is_line_end(c)) continue;
        return i + line_end_length(bytes, i);
    }
    return bytes.size();
}

std::size_t first_non_utf8(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t i = 0;
    while (i < text.size()) {
        // ASCII eight bytes a step: a whole input is looked over (--check).
        std::uint64_t eight;
        if (i + sizeof eight <= text.size()) {
            std::memcpy(&eight, text.data() + i, sizeof eight);
            if ((eight & 0x8080808080808080U) == 0) {
                i += sizeof eight;
                continue;
            }
        }
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The sequence's length and the range its second byte must lie in,
        // which rules out overlong forms, surrogates and what passes U+10FFFF.
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return i;
        }
        if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) return i;
        for (std::size_t k = 2; k < length; ++k)
            if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return i;
        i += length;
    }
    return std::string_view::npos;
}

bool holds_odd_quotes(std::string_view text) {
    // Counted in one byte, enough for the parity, and with no branch, so
    // that the compiler adds up a vector register's bytes a step.
    unsigned char count = 0;
    for (const char c : text)
        count = static_cast<unsigned char>(count + (c == '"' ? 1 : 0));
    return (count & 1) != 0;
}

CsvRecords::CsvRecords(std::string_view bytes, const CsvLayout& layout)
    : CsvRecords(bytes, layout, layout.start, bytes.size(), 0) {
    line_ = layout.line;
}

CsvRecords::CsvRecords(std::string_view bytes, const CsvLayout& layout, std::size_t from,
                       std::size_t to, std::size_t header_fields)
    : bytes_(bytes),
      separator_(layout.separator),
      pos_(from),
      end_(to),
      text_end_(layout.end),
      line_(0),
      header_fields_(header_fields) {
    for (const char c : {separator_, '"', '\r', '\n'})
        stops_[static_cast<unsigned char>(c)] = true;
}

void CsvRecords::pass_line_end() {
    pos_ += line_end_length(bytes_, pos_);
    ++line_;
}

bool CsvRecords::read_quoted(CsvRecord& record, bool kept) {
    ++pos_;
    const std::size_t from = pos_;
    const std::size_t unquoted_from = record.unquoted_.size();
    bool doubled = false;
    for (;;) {
        const void* found = std::memchr(bytes_.data() + pos_, '"', bytes_.size() - pos_);
        if (found == nullptr) return false;
        const auto quote =
            static_cast<std::size_t>(static_cast<const char*>(found) - bytes_.data());
        const std::string_view piece = bytes_.substr(pos_, quote - pos_);
        line_ += count_line_ends(piece);
        const bool doubled_here = quote + 1 < bytes_.size() && bytes_[quote + 1] == '"';
        if (doubled_here) {
            // The first quote of the pair is the field's; the second is passed over.
            if (kept) append_within_guard(record.unquoted_, bytes_.substr(pos_, quote + 1 - pos_));
            doubled = true;
            pos_ = quote + 2;
            continue;
        }
        pos_ = quote + 1;
        if (!kept) return true;
        if (doubled) {
            append_within_guard(record.unquoted_, piece);
            record.spans_.push_back({unquoted_from, record.unquoted_.size() - unquoted_from, true});
        } else {
            record.spans_.push_back({from, quote - from, false});
        }
        return true;
    }
}

CsvNext CsvRecords::refuse(Problem& refusal, Problem::Kind kind, long line, int column) const {
    refusal = csv_problem(kind, line, column);
    return CsvNext::refused;
}

CsvNext CsvRecords::next(CsvRecord& record, Problem& refusal) {
    if (pos_ >= end_) return CsvNext::ended;
    if (pos_ >= text_end_) {
        pos_ = bytes_.size();
        return CsvNext::ended;
    }
    record.line_ = line_;
    record.spans_.clear();
    record.unquoted_.clear();
    // A record needs no more fields than the header row's to be refused for
    // another count; the header row one past the most columns.
    const std::size_t most_kept =
        header_fields_ > 0 ? header_fields_ : static_cast<std::size_t>(MAX_COLUMNS) + 1;
    std::size_t count = 0;
    for (;;) {
        ++count;
        const int column = static_cast<int>(count);
        const bool kept = count <= most_kept;
        if (pos_ < bytes_.size() && bytes_[pos_] == '"') {
            const long opened = line_;
            if (!read_quoted(record, kept))
                return refuse(refusal, Problem::Kind::csv_unclosed_quote, opened, column);
            if (pos_ < bytes_.size() && bytes_[pos_] != separator_ && !is_line_end(bytes_[pos_]))
                return refuse(refusal, Problem::Kind::csv_text_after_quote, line_, column);
        } else {
            const std::size_t from = pos_;
            while (pos_ < bytes_.size() && !stops_[static_cast<unsigned char>(bytes_[pos_])])
                ++pos_;
            if (pos_ < bytes_.size() && bytes_[pos_] == '"')
                return refuse(refusal, Problem::Kind::csv_quote_in_field, line_, column);
            if (kept) record.spans_.push_back({from, pos_ - from, false});
        }
        if (pos_ >= bytes_.size()) break;
        if (bytes_[pos_] != separator_) {
            pass_line_end();
            break;
        }
        ++pos_;
    }

    if (header_fields_ == 0) header_fields_ = count;
    // A short record has empty values for the fields it leaves out, as many
    // exporters write a row whose last cells are empty; a longer one would
    // lose its last values.
    if (count < header_fields_) {
        const std::size_t at = std::min(pos_, bytes_.size());
        for (; count < header_fields_; ++count)
            record.spans_.push_back({at, 0, false});
    }
    if (count != header_fields_) {
        refuse(refusal, Problem::Kind::csv_field_count, record.line_,
               static_cast<int>(std::min(count, header_fields_)) + 1);
        refusal.value = std::to_string(count);
        refusal.text = std::to_string(header_fields_);
        return CsvNext::refused;
    }
    record.fields_.clear();
    for (const CsvRecord::Span& span : record.spans_)
        record.fields_.push_back(
            span.unquoted ? std::string_view(record.unquoted_).substr(span.from, span.size)
                          : bytes_.substr(span.from, span.size));
    return CsvNext::record;
}
