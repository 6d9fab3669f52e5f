// How much of a text taken from an input line or a CSV file a message
// shows, so that what is kept for a message can be no more than that.
#pragma once

#include <cstddef>
#include <string_view>

// A longer text is cut there, at the start of a UTF-8 character, and "..."
// follows its closing apostrophe.
inline constexpr std::size_t LONGEST_QUOTED = 60;

// Whether byte `c` continues a UTF-8 character rather than beginning one.
inline bool continues_character(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// How many bytes of `text` a message shows: all of it up to LONGEST_QUOTED
// bytes, otherwise the characters that begin within them.
inline std::size_t shown_size(std::string_view text) {
    if (text.size() <= LONGEST_QUOTED) return text.size();
    std::size_t shown = LONGEST_QUOTED;
    while (shown > 0 && continues_character(text[shown]))
        --shown;
    return shown;
}

// What a message needs kept of `text`, which may be any size: the bytes it
// shows and the character after them, enough to see that the text was cut
// and where, but never more than a few bytes past LONGEST_QUOTED. The cut
// falls where a character begins (or where the character, no valid UTF-8,
// runs on too long to be one).
inline std::string_view kept_for_message(std::string_view text) {
    constexpr std::size_t LONGEST_CHARACTER = 4;
    std::size_t kept = LONGEST_QUOTED + 1;
    while (kept < text.size() && kept < LONGEST_QUOTED + LONGEST_CHARACTER &&
           continues_character(text[kept]))
        ++kept;
    return text.substr(0, kept);
}
