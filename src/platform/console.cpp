#include "platform/console.h"

#include <cstdio>

#if defined(_WIN32)
#if !defined(WIN32_LEAN_AND_MEAN)
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace {

// A tab moves the cursor only forward and is an ordinary character of the
// input format: it is shown as it is.
bool needs_escape(unsigned char c) {
    return (c < 0x20 && c != '\t') || c == 0x7F;
}

void write_escaped(std::string_view piece) {
    static constexpr char HEX[] = "0123456789abcdef";
    while (!piece.empty()) {
        std::size_t plain = 0;
        while (plain < piece.size() && !needs_escape(static_cast<unsigned char>(piece[plain])))
            ++plain;
        std::fwrite(piece.data(), 1, plain, stdout);
        if (plain == piece.size()) return;
        const auto c = static_cast<unsigned char>(piece[plain]);
        if (c == '\r') {
            std::fputs("\\r", stdout);
        } else if (c == '\n') {
            std::fputs("\\n", stdout);
        } else {
            const char escape[] = {'\\', 'x', HEX[c >> 4], HEX[c & 0xF], '\0'};
            std::fputs(escape, stdout);
        }
        piece.remove_prefix(plain + 1);
    }
}

}  // namespace

void console_line(std::string_view first, std::string_view second, std::string_view third) {
    // An absent piece has no data at all, and fwrite must not be given a
    // null pointer, even for no bytes.
    for (std::string_view piece : {first, second, third})
        if (!piece.empty()) write_escaped(piece);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void use_utf8_console() {
#if defined(_WIN32)
    SetConsoleOutputCP(CP_UTF8);
#endif
}
