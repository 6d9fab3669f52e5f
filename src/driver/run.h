// One run of the tool: read the input file, join, write the output file.
#pragma once

// Runs the tool with the command line `argv` (argc entries, program name
// first) and returns the exit status.
int run(int argc, char** argv);

// Reads every table block of the open input_stream into the slots, counting
// them in table_count; false after a message about the input.
bool read_input();
