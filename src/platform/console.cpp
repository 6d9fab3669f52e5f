#include "platform/console.h"

#include <cstdio>

void console_line(std::string_view first, std::string_view second, std::string_view third) {
    // An absent piece has no data at all, and fwrite must not be given a
    // null pointer, even for no bytes.
    for (std::string_view piece : {first, second, third})
        if (!piece.empty()) std::fwrite(piece.data(), 1, piece.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
