#include "platform/process.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>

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
#endif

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
