/*
 * Scans input bytes lazily: look_ahead widens the scanned part, cutting the end at the first
 * Ctrl-Z and noting the first zero byte; find_zero searches again from a position; find_empty_line
 * finds where a blank line starts.
 */
#include "platform/text_lines.h"

namespace {

constexpr char CTRL_Z = 0x1A;

}  // namespace

void LineCursor::look_ahead(std::size_t to) {
    to = std::min(to, end_);
    if (to <= scanned_) return;
    const char* const from = bytes_ + scanned_;
    // A Ctrl-Z ends the text: end_ moves to it, and the zero search below stops there too.
    if (const void* ctrl_z = std::memchr(from, CTRL_Z, to - scanned_)) {
        end_ = static_cast<std::size_t>(static_cast<const char*>(ctrl_z) - bytes_);
        to = end_;
    }
    // Searched only while none is known, so a recorded zero stays the earliest one scanned.
    if (zero_ == NO_ZERO)
        if (const void* zero = std::memchr(from, '\0', to - scanned_))
            zero_ = static_cast<std::size_t>(static_cast<const char*>(zero) - bytes_);
    scanned_ = to;
}

// Finds the first zero byte from `from` on in what has been looked over.
void LineCursor::find_zero(std::size_t from) {
    zero_ = NO_ZERO;
    if (from >= scanned_) return;
    if (const void* zero = std::memchr(bytes_ + from, '\0', scanned_ - from))
        zero_ = static_cast<std::size_t>(static_cast<const char*>(zero) - bytes_);
}

std::size_t find_empty_line(std::string_view bytes, std::size_t from, std::size_t to) {
    const char* const text = bytes.data();
    const std::size_t size = bytes.size();
    to = std::min(to, size);
    // Each LF in [from - 1, to - 1) starts a line in [from, to).
    for (std::size_t at = from - 1; at + 1 < to;) {
        const void* const lf = std::memchr(text + at, '\n', to - 1 - at);
        if (lf == nullptr) return NO_EMPTY_LINE;
        const std::size_t line = static_cast<std::size_t>(static_cast<const char*>(lf) - text) + 1;
        if (line < size && (text[line] == '\n' ||
                            (text[line] == '\r' && line + 1 < size && text[line + 1] == '\n')))
            return line;
        at = line;
    }
    return NO_EMPTY_LINE;
}
