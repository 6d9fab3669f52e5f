#include "platform/console.h"

#include <cstdio>

namespace {

// A tab moves the cursor only forward and is an ordinary character of the
// input format: it is shown as it is.
bool needs_escape(unsigned char c) {
    return (c < 0x20 && c != '\t') || c == 0x7F;
}

// Hands `piece` to `put(bytes, size)` in runs, every control byte as its
// escape: the same bytes whether they go to the console or into a text.
template <typename Put>
void put_escaped(std::string_view piece, Put put) {
    static constexpr char HEX[] = "0123456789abcdef";
    while (!piece.empty()) {
        std::size_t plain = 0;
        while (plain < piece.size() && !needs_escape(static_cast<unsigned char>(piece[plain])))
            ++plain;
        put(piece.data(), plain);
        if (plain == piece.size()) return;
        const auto c = static_cast<unsigned char>(piece[plain]);
        if (c == '\r') {
            put("\\r", 2);
        } else if (c == '\n') {
            put("\\n", 2);
        } else {
            const char escape[] = {'\\', 'x', HEX[c >> 4], HEX[c & 0xF]};
            put(escape, sizeof escape);
        }
        piece.remove_prefix(plain + 1);
    }
}

}  // namespace

void console_line(std::string_view first, std::string_view second, std::string_view third) {
    // An absent piece has no data at all, and fwrite must not be given a
    // null pointer, even for no bytes.
    const auto put = [](const char* bytes, std::size_t size) {
        if (size > 0) std::fwrite(bytes, 1, size, stdout);
    };
    for (std::string_view piece : {first, second, third})
        if (!piece.empty()) put_escaped(piece, put);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string console_text(std::string_view first, std::string_view second, std::string_view third) {
    std::string text;
    const auto put = [&text](const char* bytes, std::size_t size) { text.append(bytes, size); };
    for (std::string_view piece : {first, second, third})
        put_escaped(piece, put);
    text += '\n';
    return text;
}
