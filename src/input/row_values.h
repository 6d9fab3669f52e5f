// How a row line splits into values: the one home of that rule, for the
// reader and for whatever else looks at row lines.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

// Where `c` first stands in `line` within [from, to); `to` where it does not.
inline std::size_t find_in_line(std::string_view line, char c, std::size_t from, std::size_t to) {
    const void* found = std::memchr(line.data() + from, c, to - from);
    return found != nullptr
               ? static_cast<std::size_t>(static_cast<const char*>(found) - line.data())
               : to;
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
bool for_each_value(std::string_view line, Take&& take) {
    const std::size_t end = line.size();
    std::size_t pos = line.find_first_not_of(' ');
    if (pos == std::string_view::npos) return true;
    for (int number = 0;; ++number) {
        const bool quoted = line[pos] == '\'';
        if (quoted) ++pos;
        const std::size_t start = pos;
        // A value ends at a ",", a quoted one also at an apostrophe before it.
        std::size_t stop = find_in_line(line, ',', pos, end);
        if (quoted) stop = find_in_line(line, '\'', pos, stop);
        pos = stop;
        if (!take(number, line.substr(start, pos - start), quoted)) return false;
        if (quoted && pos < end && line[pos] == '\'') ++pos;
        if (pos == end) return true;
        if (++pos == end) return true;
    }
}
