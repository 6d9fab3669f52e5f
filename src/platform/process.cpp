#include "platform/process.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/output_target.h"

void ignore_write_signals() {
#if defined(SIGXFSZ)
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#if defined(SIGPIPE)
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

void claim_process_end() {
    // Taken for good: the process ends while it is held. Like the signal
    // handler's record of the output's new file, this belongs to the process,
    // not to one run.
    static std::mutex ending;
    ending.lock();
}

void end_process(int status) {
    remove_pending_output();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
