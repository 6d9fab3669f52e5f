// Process-wide settings that the tool makes before its run, its command line,
// and ending the process from whichever thread meets a failure that ends the
// run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A write past the file size limit, or to a pipe nobody reads any more,
// would end the process by a signal without a word. Ignoring those signals
// makes the write fail instead, so that the run ends with its own message and
// status. Systems without such signals need nothing.
void ignore_write_signals();

// Lets the first caller go on to end the process; every later caller, another
// thread that failed at the same moment, waits here until the process has
// ended, so that the run ends with one message. Safe in a signal handler.
void claim_process_end();
// Blocks the calling thread for good, while another ends the process. Safe
// in a signal handler.
[[noreturn]] void wait_for_process_end();

// Removes what a run leaves behind (remove_pending_output(),
// platform/cleanup.h), flushes the standard streams and ends the process with `status` at once. No
// destructors run: other threads may still be using what they would destroy.
[[noreturn]] void end_process(int status);

// The arguments as UTF-8 texts, as the file functions of this layer take
// them. Windows hands `main` its arguments in the code page of programs
// without Unicode, which loses every letter outside it (ő, データ): there
// they are taken again from the wide command line. Elsewhere they are
// `argv` as it is.
class CommandLine {
  public:
    CommandLine(int argc, char** argv);
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    int count() const { return static_cast<int>(texts_.size()); }
    char** arguments() { return pointers_.data(); }

  private:
    // The arguments as UTF-8 texts, as the system gives them.
    static std::vector<std::string> texts_of(int argc, char** argv);

    std::vector<std::string> texts_;
    std::vector<char*> pointers_;  // to texts_, then a null pointer, as argv
};
