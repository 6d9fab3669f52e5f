// What makes a line of the input look like a table's header line: the rules
// that --check's notes of row lines and the hint beside a table not found
// share, so that both see a header in the same lines.
#pragma once

#include <string_view>

// Spaces and tabs: invisible at the ends of a name, and all that a line of
// blanks holds. (A space before "(" belongs to a table's name, and a tab is
// an ordinary character anywhere.)
inline bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

inline std::string_view without_leading_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    return text;
}

// Not empty, and nothing but blanks: an editor's idea of an empty line,
// which does not end a block.
inline bool only_blanks(std::string_view line) {
    return !line.empty() && without_leading_blanks(line).empty();
}

// Whether `line` begins as a header line of some table: after blanks, a name
// (text holding no "," and no apostrophe, which a row of values before a
// "(" would), then "(".
inline bool looks_like_header(std::string_view line) {
    line = without_leading_blanks(line);
    const std::size_t paren = line.find('(');
    if (paren == std::string_view::npos || paren == 0) return false;
    return line.substr(0, paren).find_first_of(",'") == std::string_view::npos;
}

// Whether `line` begins, after blanks, as a header line of table `name`
// does: the name, then "(", blanks allowed between them.
inline bool begins_header_of(std::string_view line, std::string_view name) {
    line = without_leading_blanks(line);
    if (name.empty() || !line.starts_with(name)) return false;
    return without_leading_blanks(line.substr(name.size())).starts_with('(');
}
