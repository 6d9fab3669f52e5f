#include "platform/cleanup.h"

#include <atomic>
#include <thread>

namespace {

// The gate: the mark of the thread within a PendingChange, 0 when none, or
// ENDING once remove_pending_output() took it for good. Lock-free, so that a
// signal handler may take it.
constexpr unsigned long long ENDING = ~0ull;
std::atomic<unsigned long long> gate_holder{0};
static_assert(std::atomic<unsigned long long>::is_always_lock_free);
// How deep the holder's changes nest; only the holder touches it.
int depth = 0;

}  // namespace

PendingChange::PendingChange() {
    const unsigned long long me = cleanup_system::this_thread_mark();
    if (gate_holder.load() == me) {
        ++depth;
        return;
    }
    cleanup_system::hold_signals();
    unsigned long long free = 0;
    // A change is a few calls to the system: the wait is short, but for the
    // end of the process, which holds the gate until the process is gone.
    while (!gate_holder.compare_exchange_weak(free, me)) {
        free = 0;
        std::this_thread::yield();
    }
    depth = 1;
}

PendingChange::~PendingChange() {
    if (--depth > 0) return;
    gate_holder.store(0);
    cleanup_system::let_signals_through();
}

// A thread within a change of its own (memory running out there) finds the
// records as they are. Two ends at once (a cleanup signal while memory runs
// out) both remove what is noted: removing twice does no harm.
void remove_pending_output() {
    const unsigned long long me = cleanup_system::this_thread_mark();
    unsigned long long free = 0;
    while (gate_holder.load() != me && !gate_holder.compare_exchange_weak(free, ENDING)) {
        if (free == ENDING) break;
        free = 0;
        std::this_thread::yield();
    }
    cleanup_system::remove_noted();
}
