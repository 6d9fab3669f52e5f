// Process-wide settings that the tool makes before its run, and ending the
// process from whichever thread meets a failure that ends the run.
#pragma once

// A write past the file size limit, or to a pipe nobody reads any more,
// would end the process by a signal without a word. Ignoring those signals
// makes the write fail instead, so that the run ends with its own message and
// status. Systems without such signals need nothing.
void ignore_write_signals();

// Lets the first caller go on to end the process; every later caller, another
// thread that failed at the same moment, waits here until the process has
// ended, so that the run ends with one message.
void claim_process_end();

// Removes the output's new file, if one is being written, flushes the
// standard streams and ends the process with `status` at once. No
// destructors run: other threads may still be using what they would destroy.
[[noreturn]] void end_process(int status);
