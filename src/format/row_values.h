// How a row line splits into values, and into a row of a table's columns:
// for the reader, the writer of a table kept as lines, and whatever else
// looks at row lines.
//
// A row line always lies in the input, which INPUT_PADDING bytes that may
// be read follow (platform/input_padding.h): the functions here read up to
// that many bytes past a line or a value, a vector at a time, and never count
// on what those bytes hold.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "format/limits.h"
#include "platform/input_padding.h"

// What stands between two values of a row line, and around a quoted value.
inline constexpr char VALUE_SEPARATOR = ',';
inline constexpr char QUOTE = '\'';

// Where `c` first stands in `line` within [from, to); `to` where it does not.
inline std::size_t find_in_line(std::string_view line, char c, std::size_t from, std::size_t to) {
    const void* found = std::memchr(line.data() + from, c, to - from);
    return found != nullptr
               ? static_cast<std::size_t>(static_cast<const char*>(found) - line.data())
               : to;
}

// The places of the characters that split a short line, a bit for each byte:
// most row lines are short, and with these a value's end is found with a
// few instructions rather than a search.
class ShortLineMarks {
  public:
    // The most characters of a line that the marks cover.
    static constexpr std::size_t MOST = 64;

    // Of `line`, at most MOST characters, from which MOST bytes may be read.
    explicit ShortLineMarks(std::string_view line) {
        const std::uint64_t in_line =
            line.size() == MOST ? ~std::uint64_t{0} : (std::uint64_t{1} << line.size()) - 1;
        mark(line.data(), in_line);
    }

    std::size_t first_not_space() const { return first_from(not_spaces_, 0, MOST); }
    // As find_in_line does, for VALUE_SEPARATOR and QUOTE.
    [[gnu::always_inline]] std::size_t find(char c, std::size_t from, std::size_t to) const {
        return first_from(c == VALUE_SEPARATOR ? commas_ : apostrophes_, from, to);
    }

  private:
    // The first mark of `marks` from `from` on, or `to` where none comes
    // before it.
    [[gnu::always_inline]] static std::size_t first_from(std::uint64_t marks, std::size_t from,
                                                         std::size_t to) {
        marks = from >= MOST ? 0 : marks >> from << from;
        const auto first = static_cast<std::size_t>(marks == 0 ? MOST : std::countr_zero(marks));
        return first < to ? first : to;
    }
    // Marks the commas, apostrophes and other characters than spaces among
    // the MOST bytes at `bytes`, those of the line only.
    void mark(const char* bytes, std::uint64_t in_line) {
        std::uint64_t commas = 0;
        std::uint64_t apostrophes = 0;
        std::uint64_t spaces = 0;
#if defined(__SSE2__)
        const auto marks_of = [](__m128i got, char c) {
            return std::uint64_t{static_cast<std::uint32_t>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(got, _mm_set1_epi8(c))))};
        };
        for (std::size_t part = 0; part < MOST / 16; ++part) {
            const __m128i got =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
            commas |= marks_of(got, VALUE_SEPARATOR) << (16 * part);
            apostrophes |= marks_of(got, QUOTE) << (16 * part);
            spaces |= marks_of(got, ' ') << (16 * part);
        }
#else
        for (std::size_t i = 0; i < MOST; ++i) {
            commas |= std::uint64_t{bytes[i] == VALUE_SEPARATOR} << i;
            apostrophes |= std::uint64_t{bytes[i] == QUOTE} << i;
            spaces |= std::uint64_t{bytes[i] == ' '} << i;
        }
#endif
        commas_ = commas & in_line;
        apostrophes_ = apostrophes & in_line;
        not_spaces_ = ~spaces & in_line;
    }

    std::uint64_t commas_;
    std::uint64_t apostrophes_;
    std::uint64_t not_spaces_;
};

// The values of `line` from `pos`, its first character that is not a space,
// as for_each_value tells, with `find` as find_in_line.
template <class Find, class Take>
[[gnu::always_inline]] inline bool for_each_value_from(std::string_view line, std::size_t pos,
                                                       Find&& find, Take&& take) {
    const std::size_t end = line.size();
    for (int number = 0;; ++number) {
        const bool quoted = line[pos] == QUOTE;
        if (quoted) ++pos;
        const std::size_t start = pos;
        // A value ends at a ",", a quoted one also at an apostrophe before it.
        std::size_t stop = find(VALUE_SEPARATOR, pos, end);
        if (quoted) stop = find(QUOTE, pos, stop);
        pos = stop;
        if (!take(number, line.substr(start, pos - start), quoted)) return false;
        if (quoted && pos < end && line[pos] == QUOTE) ++pos;
        if (pos == end) return true;
        if (++pos == end) return true;
    }
}

// Calls `take(number, text, quoted)` for each value of the row line `line`
// (without its line end), in order, numbered from 0: `text` is the value
// without the apostrophes around it, `quoted` whether it stood between
// them. Spaces before the first value are skipped; a value ends at a ","
// or, when it began with an apostrophe, at the next apostrophe, and the
// character after a closing apostrophe is passed over, whatever it is. A
// line that ends right after a separator has no further value. Stops when
// `take` returns false and then returns false.
template <class Take>
[[gnu::always_inline]] inline bool for_each_value(std::string_view line, Take&& take) {
    if (line.size() <= ShortLineMarks::MOST) {
        const ShortLineMarks marks(line);
        const std::size_t first = marks.first_not_space();
        if (first >= line.size()) return true;
        return for_each_value_from(
            line, first,
            [&](char c, std::size_t from, std::size_t to) { return marks.find(c, from, to); },
            take);
    }
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) return true;
    return for_each_value_from(
        line, first,
        [&](char c, std::size_t from, std::size_t to) { return find_in_line(line, c, from, to); },
        take);
}

// The bytes a value's copy moves at once: most values fit, and a copy of a
// size known in advance is a few instructions instead of a call.
inline constexpr std::size_t COPY_STEP = 32;

static_assert(INPUT_PADDING >= ShortLineMarks::MOST && INPUT_PADDING >= COPY_STEP,
              "the marks of a short line and a value's copy read past a line's end");

// Copies `text` to `out`, where COPY_STEP bytes past its end are room to
// spare. Short values take one step that may read and write past them.
inline void copy_value(char* out, std::string_view text) {
    if (text.size() <= COPY_STEP)
        std::memcpy(out, text.data(), COPY_STEP);
    else
        std::memcpy(out, text.data(), text.size());
}

// Calls `put(column, text)` for each of the `columns` values of a row of
// that many columns that the row line `line` gives, in order: its values
// past the count are left out, those it lacks are empty texts (at the
// line's start, so that a value's bytes may be read from them too), and
// each is cut to VALUE_SIZE - 1 characters. `accept(number, text)` is asked
// about each value of the line first, those past the count too, and stops
// this, which then returns false, where it returns false.
template <class Accept, class Put>
[[gnu::always_inline]] inline bool for_each_column_value(std::string_view line, int columns,
                                                         Accept&& accept, Put&& put) {
    int values = 0;
    const bool split = for_each_value(line, [&](int number, std::string_view text, bool) {
        if (!accept(number, text)) return false;
        if (number < columns) put(number, text.substr(0, VALUE_SIZE - 1));
        values = number + 1;
        return true;
    });
    if (!split) return false;
    for (int column = values; column < columns; ++column)
        put(column, line.substr(0, 0));
    return true;
}

// Copies the values of the row line `line` to `out` as one row of exactly
// `columns` values, each with its terminator, as a row block holds them
// (for_each_column_value, which `accept` stops, and this, with nullptr,
// where it returns false). `out` must have room for the line's characters,
// a terminator per column and COPY_STEP bytes more. Returns where the row
// ends.
template <class Accept>
[[gnu::always_inline]] inline char* copy_row(std::string_view line, int columns, char* out,
                                             Accept&& accept) {
    const bool split =
        for_each_column_value(line, columns, accept, [&](int, std::string_view text) {
            copy_value(out, text);
            out[text.size()] = '\0';
            out += text.size() + 1;
        });
    return split ? out : nullptr;
}
