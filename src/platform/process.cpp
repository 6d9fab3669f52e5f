#include "platform/process.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/output_target.h"

#if defined(_WIN32)
#if !defined(WIN32_LEAN_AND_MEAN)
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// The C runtime's own split of the wide command line (msvcrt.dll), the one a
// wmain would get; mingw-w64 declares it only in its internal headers.
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int expand,
                              int* start_info);
#else
#include <unistd.h>
#endif

void ignore_write_signals() {
#if defined(SIGXFSZ)
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#if defined(SIGPIPE)
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

namespace {

// Taken for good: the process ends while it is held. Like the signal
// handler's record of the output's new file, this belongs to the process,
// not to one run. A lock-free flag, so that a signal handler may take it.
std::atomic<bool> process_end_claimed{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void claim_process_end() {
    if (!process_end_claimed.exchange(true)) return;
    for (;;) {
#if defined(_WIN32)
        Sleep(INFINITE);
#else
        pause();
#endif
    }
}

void end_process(int status) {
    remove_pending_output();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

#if defined(_WIN32)

MappedReadGuard::MappedReadGuard(std::string_view, std::string_view) {}
MappedReadGuard::~MappedReadGuard() = default;

#else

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

#endif

namespace {

#if defined(_WIN32)

std::string utf8_text(const wchar_t* wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string text(static_cast<std::size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    return text;
}

// The wide command line split as the C runtime splits it; empty when the
// runtime cannot give it.
std::vector<std::string> wide_arguments() {
    int count = 0;
    wchar_t** wide = nullptr;
    wchar_t** environment = nullptr;
    int start_info = 0;
    if (__wgetmainargs(&count, &wide, &environment, 0, &start_info) < 0 || wide == nullptr)
        return {};
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i)
        texts.push_back(utf8_text(wide[i]));
    return texts;
}

#endif

}  // namespace

CommandLine::CommandLine(int argc, char** argv) {
#if defined(_WIN32)
    texts_ = wide_arguments();
    // Counted otherwise than `argv`, it would not be the command line the
    // user typed.
    if (static_cast<int>(texts_.size()) != argc) texts_.clear();
#endif
    if (texts_.empty())
        for (int i = 0; i < argc; ++i)
            texts_.emplace_back(argv[i]);
    for (std::string& text : texts_)
        pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
}
