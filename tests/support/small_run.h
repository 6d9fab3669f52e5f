// For the end-to-end tests of the files around a run: a small input, the
// output a run writes of it, and the console lines a run prints.
#pragma once

#include <string>
#include <string_view>

#include "messages/messages.h"
#include "support/test_support.h"

// A join of two tables of one row each, and its output.
inline const std::string INPUT = "j(a, b)\n\na(k int)\n1\n\nb(k int, v char)\n1,x\n";
inline const std::string OUTPUT =
    crlf("j(a, b)\n\na(k int)\n1\n\nb(k int, v char)\n1,'x'\n\nresult(k int, v char)\n1,'x'\n\n");

// A console line: the message, then what the run filled in.
inline std::string line(std::string_view message, std::string_view filled_in = {}) {
    return std::string(message) + std::string(filled_in) + "\n";
}

// The line after a file's message that says why.
inline std::string reason(FileError kind) {
    return file_problem_line({kind}) + "\n";
}
