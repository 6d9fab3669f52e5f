// Windows' wide file functions, so that a name reaches the system as typed.
// MoveFileExW does not move a folder onto an empty one: the empty one is
// removed right before.

#include <windows.h>

#include <cerrno>

#include "platform/file_facts_windows.h"
#include "platform/output_folder.h"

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

// Windows' read-only attribute means nothing for a folder: any folder that
// can be looked at is taken, with the mode its new one gets.
bool may_fill_folder(const std::string&, int&) {
    return true;
}

void take_folder_mode(const std::string&, const std::string&) {}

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
