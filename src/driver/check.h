// kotelix --check INPUT: what a run would do with the input, told without
// writing any file.
#pragma once

// Reads and plans the input file `input_name` exactly as a run does and
// prints what the run would do: every table read, each join of the chain,
// the number of result rows, then the warnings about row lines that are
// valid but likely a mistake. Returns the run's status: 0 when it would
// succeed (as far as the input tells), else 1 after the run's own message.
int check_input(const char* input_name);
