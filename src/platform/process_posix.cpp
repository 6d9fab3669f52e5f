#include "platform/process.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>

#include "platform/output_target.h"

void ignore_write_signals() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

void wait_for_process_end() {
    for (;;)
        pause();
}

namespace {

// What the SIGBUS handler may reach while guards live: for each, the pages
// guarded and the line to write; and the action SIGBUS had before the first.
// A guard's place is taken, then filled, then published; the handler looks
// only at those published.
struct GuardedPages {
    std::atomic<bool> taken{false};
    std::atomic<bool> published{false};
    std::atomic<std::uintptr_t> start{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<const char*> line{nullptr};
    std::atomic<std::size_t> line_size{0};
};
GuardedPages guarded[MappedReadGuard::MOST_AT_ONCE];
// Guards are made and ended on one thread: the handler is installed by the
// first and its old action put back by the last.
int guards_armed = 0;
struct sigaction bus_action_before;

void end_at_guarded_fault(int signal_number, siginfo_t* info, void*) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    // A positive code: the kernel raised it for a fault, rather than a
    // process sending it, whose `si_addr` means nothing.
    if (info->si_code > 0)
        for (const GuardedPages& pages : guarded) {
            if (!pages.published.load() || address < pages.start.load() ||
                address >= pages.end.load())
                continue;
            claim_process_end();
            write_fully(STDOUT_FILENO, pages.line.load(), pages.line_size.load());
            remove_pending_output();
            _exit(1);
        }
    // Not ours: with the action it had back, a fault comes again as the
    // handler returns, and a signal sent is sent again.
    sigaction(signal_number, &bus_action_before, nullptr);
    if (info->si_code <= 0) raise(signal_number);
}

}  // namespace

MappedReadGuard::MappedReadGuard(std::string_view mapped, std::string_view line) : line_(line) {
    if (mapped.empty() || line_.empty()) return;
    for (int g = 0; g < MOST_AT_ONCE && slot_ < 0; ++g)
        if (!guarded[g].taken.exchange(true)) slot_ = g;
    if (slot_ < 0) return;
    GuardedPages& pages = guarded[slot_];
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(mapped.data());
    // The mapping's last page is whole, though the text ends within it.
    const std::uintptr_t end = (start + mapped.size() + page - 1) / page * page;
    pages.start.store(start);
    pages.end.store(end);
    pages.line.store(line_.data());
    pages.line_size.store(line_.size());
    pages.published.store(true);
    if (guards_armed == 0) {
        struct sigaction handler = {};
        handler.sa_sigaction = end_at_guarded_fault;
        handler.sa_flags = SA_SIGINFO;
        sigfillset(&handler.sa_mask);
        if (sigaction(SIGBUS, &handler, &bus_action_before) != 0) {
            pages.published.store(false);
            pages.taken.store(false);
            slot_ = -1;
            return;
        }
    }
    ++guards_armed;
}

MappedReadGuard::~MappedReadGuard() {
    if (slot_ < 0) return;
    if (--guards_armed == 0) sigaction(SIGBUS, &bus_action_before, nullptr);
    GuardedPages& pages = guarded[slot_];
    pages.published.store(false);
    pages.start.store(0);
    pages.end.store(0);
    pages.line.store(nullptr);
    pages.line_size.store(0);
    pages.taken.store(false);
}

std::vector<std::string> CommandLine::texts_of(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}
