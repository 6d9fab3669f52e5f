// Fuzz target: the line cursor that the reader cuts the input into lines
// with, compared line by line with a plain model of the text-mode rules. The
// reader starts a cursor at the first line of each chunk and has it look
// ahead over the chunk at once, so cursors start here at the beginning and
// after each line end, with a look ahead that ends at any byte.
//
// Input: byte 0 picks the most characters a line may have, byte 1 how far the
// first cursor looks ahead at once, byte 2 whether the bytes end where a read
// failed; the rest is the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/text_lines.h"
#include "fuzz_support.h"

namespace {

// A line handed out, or how the lines ended: "(end)" or "(unreadable)".
struct Seen {
    std::string text;
    bool too_long = false;
    bool holds_zero = false;

    bool operator==(const Seen&) const = default;
};

// The rules, applied to the whole text at once: a Ctrl-Z ends it, LFs end
// lines, a CR right before an LF is dropped, the last line may lack its LF;
// a line of more than `most` characters is too long, shown by its first
// `most`; after a failed read, a last line without its LF was not read whole.
std::vector<Seen> model_lines(std::string_view bytes, std::size_t most, bool cut_short) {
    const std::size_t ctrl_z = bytes.find('\x1A');
    const bool cut = cut_short && ctrl_z == std::string_view::npos;
    const std::string_view text = bytes.substr(0, ctrl_z);
    std::vector<Seen> lines;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t lf = text.find('\n', from);
        std::string_view line = text.substr(from, lf == std::string_view::npos ? lf : lf - from);
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (lf == std::string_view::npos && cut && line.size() <= most) break;
        const std::string_view kept = line.substr(0, most);
        lines.push_back(
            {std::string(kept), line.size() > most, kept.find('\0') != std::string_view::npos});
        if (line.size() > most) return lines;
        from = lf == std::string_view::npos ? text.size() : lf + 1;
    }
    lines.push_back({cut ? "(unreadable)" : "(end)"});
    return lines;
}

std::vector<Seen> cursor_lines(LineCursor& cursor) {
    std::vector<Seen> lines;
    TextLine line;
    NextLine next;
    while ((next = cursor.next(line)) == NextLine::line) {
        lines.push_back({std::string(line.text), line.too_long, line.holds_zero});
        if (line.too_long) return lines;
    }
    lines.push_back({next == NextLine::ended ? "(end)" : "(unreadable)"});
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return -1;
    // Short lines, so that lines too long are common; now and then the
    // tool's own 5099.
    const std::size_t most = data[0] == 255 ? 5099 : data[0] % 64;
    const std::size_t look_ahead = std::size_t{data[1]} * 4;
    const bool cut_short = (data[2] & 1) != 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 3, size - 3);

    LineCursor whole(bytes, cut_short, most);
    whole.look_ahead(look_ahead);
    check(cursor_lines(whole) == model_lines(bytes, most, cut_short),
          "the cursor follows the text-mode rules");

    // From the start of each of the first lines: what a cursor of a later
    // chunk sees.
    int starts = 0;
    for (std::size_t lf = bytes.find('\n'); lf != std::string_view::npos && starts < 64;
         lf = bytes.find('\n', lf + 1), ++starts) {
        LineCursor later(bytes, cut_short, most, lf + 1);
        later.look_ahead(lf + 1 + look_ahead);
        check(cursor_lines(later) == model_lines(bytes.substr(lf + 1), most, cut_short),
              "a cursor started at a line follows the rules from there");
    }
    return 0;
}
