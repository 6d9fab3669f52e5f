// Console lines: each written to standard output as one line and flushed at
// its end. The texts themselves live in messages/.
#pragma once

#include <string_view>

// Writes the pieces as one line, then a line feed, then flushes.
void console_line(std::string_view first, std::string_view second = {},
                  std::string_view third = {});
