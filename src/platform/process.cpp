#include "platform/process.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/cleanup.h"

namespace {

// Taken for good: the process ends while it is held. Like the signal
// handler's record of the output's new file, this belongs to the process,
// not to one run. A lock-free flag, so that a signal handler may take it.
std::atomic<bool> process_end_claimed{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void claim_process_end() {
    if (process_end_claimed.exchange(true)) wait_for_process_end();
}

void end_process(int status) {
    remove_pending_output();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

CommandLine::CommandLine(int argc, char** argv) : texts_(texts_of(argc, argv)) {
    for (std::string& text : texts_)
        pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
}
