// One run of the tool: read the input file, join, write the output file.
#pragma once

// Runs the tool with the command line `argv` (argc entries, program name
// first) and returns the exit status.
int run(int argc, char** argv);
