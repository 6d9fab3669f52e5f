// Console lines: each written to standard output as one line and flushed at
// its end. The texts themselves live in messages/.
#pragma once

#include <string>
#include <string_view>

// Writes the pieces as one line, then a line feed, then flushes. What a
// piece holds cannot drive the terminal: every control byte (below 0x20 but
// the tab, and 0x7F) is shown as an escape, a CR as \r, a line feed as \n,
// any other as \xHH, so that a name or a line taken from a file shows what
// it holds and nothing more.
void console_line(std::string_view first, std::string_view second = {},
                  std::string_view third = {});
// The bytes that console_line() writes for the same pieces, for a line that
// must be ready before it can be written (from a signal handler).
std::string console_text(std::string_view first, std::string_view second = {},
                         std::string_view third = {});

// Makes the console show the tool's UTF-8 names as they are (Windows, whose
// console otherwise takes the bytes in its own code page); nothing elsewhere.
void use_utf8_console();
