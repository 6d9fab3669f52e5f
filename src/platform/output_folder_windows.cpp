// Windows' wide file functions, so that a name reaches the system as typed.
// MoveFileExW does not move a folder onto an empty one: the empty one is
// removed right before.

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <cwchar>

#include "platform/file_facts_windows.h"
#include "platform/output_folder.h"

namespace {

// What remove_pending_folder() may reach once memory has run out: the paths
// noted, as the wide functions take them, in a block of their own that an
// empty path ends.
std::atomic<wchar_t*> pending_paths = nullptr;

}  // namespace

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
    delete[] pending_paths.exchange(noted);
}

void remove_pending_folder() {
    const wchar_t* path = pending_paths.load();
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

FolderLook look_at_folder(const std::string& path, int& error) {
    const std::wstring wide = wide_text(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = errno_of_last_error();
        return error == ENOENT ? FolderLook::missing : FolderLook::failed;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return FolderLook::file;
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW((wide + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        error = errno_of_last_error();
        return FolderLook::failed;
    }
    FolderLook look = FolderLook::empty;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") {
            look = FolderLook::not_empty;
            break;
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return look;
}

bool make_folder(const std::string& path, int& error) {
    if (CreateDirectoryW(wide_text(path).c_str(), nullptr)) return true;
    error = errno_of_last_error();
    return false;
}

void remove_file(const std::string& path) {
    DeleteFileW(wide_text(path).c_str());
}

bool remove_empty_folder(const std::string& path) {
    return RemoveDirectoryW(wide_text(path).c_str()) != 0;
}

bool rename_folder(const std::string& from, const std::string& to, int& error) {
    int look_error = 0;
    if (look_at_folder(to, look_error) == FolderLook::empty) remove_empty_folder(to);
    if (MoveFileExW(wide_text(from).c_str(), wide_text(to).c_str(), 0)) return true;
    error = errno_of_last_error();
    return false;
}
