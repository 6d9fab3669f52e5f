// What a value of a row line may be: a plain whole number, and whether a
// value is read back as it was written.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "format/limits.h"
#include "format/row_values.h"
#include "format/text_lines.h"

// Whether `text` begins as a plain whole number does: an optional "-", then
// a digit that is 0 only where it is all of `text` ("0", never "-0" or
// "007").
inline bool begins_as_plain_number(std::string_view text) {
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || digits[0] < '0' || digits[0] > '9') return false;
    return digits[0] != '0' || text.size() == 1;
}

// A plain whole number is written the one way that its value alone decides:
// "0", or an optional "-" and digits, the first not 0 ("-0", "01", "+1",
// " 1" are not). Two such texts are equal exactly when their numbers are,
// and an int column's values are joined by comparing them as text, so only
// these meet as numbers would. Two ranges, for two reasons:

// Of any length: the rule the join compares by, which --check warns about.
inline bool is_plain_whole_number(std::string_view text) {
    const std::size_t first_digit = text.starts_with('-') ? 1 : 0;
    return begins_as_plain_number(text) &&
           text.find_first_not_of("0123456789", first_digit) == std::string_view::npos;
}

// Within a 64-bit integer too: what the CSV import types int, so that a
// program that reads the column as such numbers can hold each of them.
inline bool is_plain_int64(std::string_view text) {
    if (!begins_as_plain_number(text)) return false;
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc{} && end == text.data() + text.size();
}

// Whether `value` can stand between apostrophes and be read back whole: an
// apostrophe in it would end it. A writer that must keep every value (the
// CSV import) writes such a value bare, where an apostrophe after the first
// character is an ordinary one; a run writes its values as it read them.
inline bool fits_between_apostrophes(std::string_view value) {
    return value.find(QUOTE) == std::string_view::npos;
}

// Whether `value`, written as value `column` (from 0) of a row line of
// `columns` values, between apostrophes or bare as `quoted` says, is read
// back as the same value: it holds nothing that ends a line or the input, no
// ",", and no more than the longest value's characters; between apostrophes,
// no apostrophe (nothing is escaped); bare, none first, which would open a
// quoted value, and, first in its row, no space first, which the reader
// skips; and it is not the one value of its row, bare and empty: an empty
// line ends the block.
inline bool survives_row_line(std::string_view value, int column, int columns, bool quoted) {
    if (value.size() > static_cast<std::size_t>(VALUE_SIZE - 1)) return false;
    if (value.find_first_of(NOT_IN_LINES) != std::string_view::npos) return false;
    if (value.find(VALUE_SEPARATOR) != std::string_view::npos) return false;
    if (quoted) return fits_between_apostrophes(value);
    if (value.empty()) return columns > 1;
    return value[0] != QUOTE && !(column == 0 && value[0] == ' ');
}
