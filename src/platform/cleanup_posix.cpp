// The records live here, at file scope, since a signal handler reads them:
// in fixed buffers or blocks reached through one lock-free pointer, read
// with nothing called that a handler may not call.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>

#include "platform/cleanup.h"
#include "platform/fd.h"
#include "platform/hidden_sibling.h"
#include "platform/process.h"

namespace {

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// The signals a thread held before its outermost change.
thread_local sigset_t signals_before;

// The output's new file while it exists, named within its folder's
// descriptor.
volatile std::sig_atomic_t file_noted = 0;
int file_folder = -1;
char file_name[LONGEST_NAME + 1];

// The hidden folder: the paths noted, in a block of their own that an empty
// path ends.
std::atomic<char*> folder_paths = nullptr;

// Removes the paths of a block noted by note_pending_folder(): unlink() and
// rmdir() are safe in a signal handler; the paths' ends are found by hand,
// with nothing else called.
void remove_folder_paths(const char* path) {
    if (path == nullptr) return;
    for (;;) {
        const char* next = path;
        while (*next != '\0')
            ++next;
        ++next;
        if (*next == '\0') {
            ::rmdir(path);
            return;
        }
        ::unlink(path);
        path = next;
    }
}

void remove_pending_and_end(int signal_number) {
    remove_pending_output();
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigaction(signal_number, &plain, nullptr);
    raise(signal_number);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
}

}  // namespace

namespace cleanup_system {

unsigned long long this_thread_mark() {
    // pthread_t is a number on some systems, a pointer on others: its
    // bytes are the mark (never all zeros nor all ones).
    const pthread_t self = pthread_self();
    unsigned long long mark = 0;
    std::memcpy(&mark, &self, sizeof self < sizeof mark ? sizeof self : sizeof mark);
    return mark;
}

void hold_signals() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal_number : CLEANUP_SIGNALS)
        sigaddset(&held, signal_number);
    pthread_sigmask(SIG_BLOCK, &held, &signals_before);
}

void let_signals_through() {
    pthread_sigmask(SIG_SETMASK, &signals_before, nullptr);
}

// The new file first: it may lie in the hidden folder.
void remove_noted() {
    if (file_noted) unlinkat(file_folder, file_name, 0);
    remove_folder_paths(folder_paths.load());
}

}  // namespace cleanup_system

void note_pending_file(int folder, const char* name) {
    const std::size_t size = std::strlen(name);
    if (size > LONGEST_NAME) return;
    file_noted = 0;
    std::memcpy(file_name, name, size + 1);
    file_folder = folder;
    file_noted = 1;
}

void forget_pending_file() {
    file_noted = 0;
}

void note_pending_folder(std::string_view paths) {
    char* noted = nullptr;
    if (!paths.empty()) {
        noted = new char[paths.size() + 1];
        std::memcpy(noted, paths.data(), paths.size());
        noted[paths.size()] = '\0';
    }
    char* old = nullptr;
    {
        const PendingChange change;
        old = folder_paths.exchange(noted);
    }
    // No handler reads it now: one that had it would hold the gate still.
    delete[] old;
}

void start_without_cleanup_signals(const std::function<void()>& start) {
    cleanup_system::hold_signals();
    const sigset_t before = signals_before;
    start();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// A signal that the caller ignores (nohup) stays ignored, and a handler of
// the caller's own (a test harness running the tool in its process) stays.
void install_cleanup_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (const int signal_number : CLEANUP_SIGNALS) {
        struct sigaction old = {};
        if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction cleanup = {};
        cleanup.sa_handler = remove_pending_and_end;
        sigfillset(&cleanup.sa_mask);
        sigaction(signal_number, &cleanup, nullptr);
    }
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
