// The tool's messages: one line each on standard output, flushed at its end.
#pragma once

#include <string_view>

// Writes the pieces as one line, then a line feed, then flushes.
void console_line(std::string_view first, std::string_view second = {},
                  std::string_view third = {});
