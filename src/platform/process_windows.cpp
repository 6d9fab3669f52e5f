// Windows raises neither the signals of a write nor SIGBUS (its input is read,
// not mapped), and gives the command line as wide text.
#include "platform/process.h"

#include <windows.h>

// The C runtime's own split of the wide command line (msvcrt.dll), the one a
// wmain would get; mingw-w64 declares it only in its internal headers.
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int expand,
                              int* start_info);

void ignore_write_signals() {}

void wait_for_process_end() {
    for (;;)
        Sleep(INFINITE);
}

namespace {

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

}  // namespace

std::vector<std::string> CommandLine::texts_of(int argc, char** argv) {
    std::vector<std::string> texts = wide_arguments();
    // Counted otherwise than `argv`, it would not be the command line the
    // user typed.
    if (static_cast<int>(texts.size()) == argc) return texts;
    return std::vector<std::string>(argv, argv + argc);
}
