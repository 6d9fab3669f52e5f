// Windows has no signals to clean up after and reads its input rather than
// mapping it: only memory running out ends the process at once, and then
// the records here are removed by their paths, through the wide functions.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <cwchar>

#include "platform/cleanup.h"
#include "platform/file_facts_windows.h"

namespace {

// The output's new file while it exists, by its path, in a fixed buffer,
// since the process may be ending for want of memory.
constexpr int LONGEST_PATH = 4096;
std::atomic<bool> file_noted = false;
wchar_t file_path[LONGEST_PATH + 1];

// The hidden folder: the paths noted, as the wide functions take them, in a
// block of their own that an empty path ends.
std::atomic<wchar_t*> folder_paths = nullptr;

}  // namespace

namespace cleanup_system {

unsigned long long this_thread_mark() {
    return GetCurrentThreadId();
}

void hold_signals() {}

void let_signals_through() {}

void remove_noted() {
    if (file_noted) DeleteFileW(file_path);
    const wchar_t* path = folder_paths.load();
    if (path == nullptr) return;
    for (;;) {
        const wchar_t* next = path + std::wcslen(path) + 1;
        if (*next == L'\0') {
            RemoveDirectoryW(path);
            return;
        }
        DeleteFileW(path);
        path = next;
    }
}

}  // namespace cleanup_system

// Turned into wide text straight into the record, so that nothing is
// allocated.
void note_pending_file(int, const char* name) {
    file_noted = false;
    file_noted = MultiByteToWideChar(CP_UTF8, 0, name, -1, file_path, LONGEST_PATH + 1) > 0;
}

void forget_pending_file() {
    file_noted = false;
}

void note_pending_folder(std::string_view paths) {
    std::wstring wide;
    for (std::size_t at = 0; at < paths.size();) {
        const std::size_t end = paths.find('\0', at);
        wide += wide_text(std::string(paths.substr(at, end - at)));
        wide += L'\0';
        at = end + 1;
    }
    wchar_t* noted = nullptr;
    if (!wide.empty()) {
        noted = new wchar_t[wide.size() + 1];
        std::memcpy(noted, wide.data(), wide.size() * sizeof(wchar_t));
        noted[wide.size()] = L'\0';
    }
    wchar_t* old = nullptr;
    {
        const PendingChange change;
        old = folder_paths.exchange(noted);
    }
    delete[] old;
}

void install_cleanup_handlers() {}

void start_without_cleanup_signals(const std::function<void()>& start) {
    start();
}

MappedReadGuard::MappedReadGuard(std::string_view, std::string_view) {}
MappedReadGuard::~MappedReadGuard() = default;
