/*
 * Prints three pieces as one line on standard output, flushed so it shows at once.
 */
#include "store/console.h"

#include <cstdio>

void console_line(std::string_view first, std::string_view second, std::string_view third) {
    for (std::string_view piece : {first, second, third})
        std::fwrite(piece.data(), 1, piece.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
