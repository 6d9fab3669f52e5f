// The tool's command line: what it asks for, answered.
#pragma once

// Runs the tool with the command line `argv` (argc entries, program name
// first) and returns the exit status: a run that joins two files, --check of
// one, --help, --version, or the usage lines.
int run_command_line(int argc, char** argv);
