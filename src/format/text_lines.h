// The lines of a text held in memory, by the text-mode rules: a line ends at
// an LF, a CR right before that LF is not part of it, the first Ctrl-Z ends
// the text, and the last line may lack its LF (a CR at its end then stays).
// Several cursors may walk one text at once, each over a stretch of its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/text_mode.h"

// The bytes no line holds: an LF ends it, a Ctrl-Z the text, and the reader
// refuses a zero byte.
inline constexpr char NOT_IN_LINES_BYTES[] = {'\n', CTRL_Z, '\0'};
inline constexpr std::string_view NOT_IN_LINES{NOT_IN_LINES_BYTES, sizeof NOT_IN_LINES_BYTES};

// A line as a cursor hands it out.
struct TextLine {
    std::string_view text;    // its first characters, at most the cursor's `most`; no line end
    bool too_long = false;    // it has more than `most` characters
    bool holds_zero = false;  // `text` holds a zero byte
};

// The characters of a line that ends at an LF: those before it, less a CR
// right before the LF.
inline std::size_t length_before_lf(const char* line, std::size_t to_lf) {
    return to_lf > 0 && line[to_lf - 1] == '\r' ? to_lf - 1 : to_lf;
}

// The line from `line` on, in a text that ends by `end` (the text's end or
// its first Ctrl-Z) and holds only whole lines: up to its LF, or to `end`
// for the last one, whose CR then stays; and where the next line begins.
inline std::string_view line_from(const char* line, const char* end, const char*& next) {
    const auto left = static_cast<std::size_t>(end - line);
    const void* lf = std::memchr(line, '\n', left);
    if (lf == nullptr) {
        next = end;
        return std::string_view(line, left);
    }
    const auto to_lf = static_cast<std::size_t>(static_cast<const char*>(lf) - line);
    next = line + to_lf + 1;
    return std::string_view(line, length_before_lf(line, to_lf));
}

enum class NextLine {
    line,       // a line was handed out
    ended,      // the text has ended: no line is left
    unreadable  // the line reaches where a read of the input failed
};

class LineCursor {
  public:
    // Over `bytes`, from `start`, where a line begins; a line may have
    // `most` characters. `cut_short`: the bytes end where a read of the input
    // failed, so a line that reaches their end was not read whole.
    LineCursor(std::string_view bytes, bool cut_short, std::size_t most, std::size_t start = 0)
        : bytes_(bytes.data()),
          size_(bytes.size()),
          end_(bytes.size()),
          most_(most),
          pos_(std::min(start, bytes.size())),
          scanned_(pos_),
          cut_short_(cut_short) {}

    // Where the next line begins; after a line too long, somewhere in it.
    std::size_t position() const { return pos_; }
    // Whether the text has ended here: at its end, or at a Ctrl-Z seen.
    bool at_end() const { return pos_ >= end_; }

    // Looks for a Ctrl-Z and for zero bytes up to `to` at once, so that the
    // lines before it need no look of their own (a chunk looks over its
    // stretch and the longest line past it).
    void look_ahead(std::size_t to);

    // The next line, and moves past it.
    NextLine next(TextLine& line) {
        const std::size_t start = pos_;
        // The most characters, then a CR and an LF that may end them.
        const std::size_t window = most_ + 2;
        if (scanned_ < end_ && scanned_ - start < window)
            look_ahead(start + std::max(window, LOOK_STEP));
        if (start >= end_) return cut_here() ? NextLine::unreadable : NextLine::ended;
        const std::size_t limit = std::min(end_, start + window);
        const char* const from = bytes_ + start;
        const void* const lf = std::memchr(from, '\n', limit - start);
        std::size_t length;
        if (lf != nullptr) {
            const auto to_lf = static_cast<std::size_t>(static_cast<const char*>(lf) - from);
            pos_ = start + to_lf + 1;
            length = length_before_lf(from, to_lf);
        } else {
            // Without an LF: the text's last line, or, when the window ends
            // before the text, a line too long.
            length = limit - start;
            pos_ = limit;
            if (limit == end_ && length <= most_ && cut_here()) return NextLine::unreadable;
        }
        const std::size_t kept = std::min(length, most_);
        line.text = std::string_view(from, kept);
        line.too_long = length > most_;
        line.holds_zero = zero_before(start, start + kept);
        return NextLine::line;
    }

  private:
    static constexpr std::size_t NO_ZERO = static_cast<std::size_t>(-1);
    // How far a cursor looks ahead when it must: far enough that looking is
    // a small part of the work, near enough that the bytes looked over are
    // still in the processor's cache when their lines are cut.
    static constexpr std::size_t LOOK_STEP = std::size_t{64} << 10;

    // Whether the text ends where a read failed, not at a Ctrl-Z.
    bool cut_here() const { return cut_short_ && end_ == size_; }
    // Whether a zero byte lies in [from, to), all of it looked over.
    bool zero_before(std::size_t from, std::size_t to) {
        if (zero_ < from) find_zero(from);
        return zero_ < to;
    }
    void find_zero(std::size_t from);

    const char* bytes_;
    std::size_t size_;
    std::size_t end_;             // the text's end: its first Ctrl-Z, once seen, or size_
    std::size_t most_;            // the characters a line may have
    std::size_t pos_;             // where the next line begins
    std::size_t scanned_;         // looked over for a Ctrl-Z and zero bytes up to here
    std::size_t zero_ = NO_ZERO;  // the first zero byte seen, if any, from the lines on
    bool cut_short_;
};
