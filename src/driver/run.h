// One run of the tool: read the input file, join, write the output file.
#pragma once

#include <optional>

// Runs the tool with the command line `argv` (argc entries, program name
// first) and returns the exit status. Everything the run holds is its own,
// so that it may run again in the same process.
int run(int argc, char** argv);

// The threads that KOTELIX_THREADS asks for: a whole number from 1 to
// MOST_THREADS, nothing else around it; none for any other text or none at
// all, which leaves the choice to the tool.
std::optional<int> threads_asked(const char* text);

// The threads a run spreads its work over: as asked, or the processors the
// process may use.
int threads_for_run();
