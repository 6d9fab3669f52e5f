/*
 * Answers the file facts on Windows: UTF-8 paths become wide text for the W functions and _wopen,
 * descriptors are turned back into system handles with _get_osfhandle, and identity and version
 * come from GetFileInformationByHandle. The last system error is mapped onto errno values so that
 * file_problem() sorts Windows failures as it sorts POSIX ones, and reserved device names are
 * recognised.
 */
#include "platform/file_facts_windows.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string_view>

#include "platform/file_facts.h"

// Both slashes end a folder's name, so split_path() cuts "a\\b/c" before "c".
const std::string_view PATH_SEPARATORS = "/\\";

std::wstring wide_text(const std::string& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // The first call, with no buffer, returns the wide length; the second fills a string of
    // exactly that size, and since the input size is given no terminator is counted.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

bool names_a_device(const std::string& path) {
    const std::string last_part = split_path(path).name;
    std::string_view name = last_part;
    // The name is cut at its first dot or colon and trailing spaces are dropped, so "nul.txt" and
    // "COM1 :" both come down to a device name.
    name = name.substr(0, name.find_first_of(".:"));
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper == "NUL" || upper == "CON" || upper == "PRN" || upper == "AUX") return true;
    // Only a single digit from 1 to 9 counts, so COM0 and COM10 are ordinary names.
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
           upper[3] >= '1' && upper[3] <= '9';
}

int errno_of_last_error() {
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
            return ENOENT;
        case ERROR_PATH_NOT_FOUND:
            // A missing component of the path becomes ENOTDIR, which file_problem() reports as a
            // missing folder.
            return ENOTDIR;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EBUSY;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        default:
            return EIO;
    }
}
bool is_folder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide_text(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

FileIdentity identity_of(int fd) {
    BY_HANDLE_FILE_INFORMATION info;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return {};
    // The volume serial number stands as the device, and the two 32-bit halves of the file index
    // join into one file number.
    return {info.dwVolumeSerialNumber,
            (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
            true};
}

namespace {

long long as_number(const FILETIME& time) {
    // The two halves of the FILETIME joined into one 64-bit count of 100-nanosecond intervals, the
    // units that `written` holds here.
    return static_cast<long long>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) |
                                  time.dwLowDateTime);
}

FileVersion version_through(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    // Only a disk file that is not a folder gets a known version; a pipe, a console or a folder
    // gives none.
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return {};
    return {
        {info.dwVolumeSerialNumber,
         (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, true},
        (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
        as_number(info.ftLastWriteTime),
        true};
}

}  // namespace

FileVersion version_of(int fd) {
    return version_through(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

// Opened for no access, sharing everything, so that the look keeps no
// other program from writing, renaming or removing the file meanwhile.
FileVersion version_of_named(const char* path) {
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder open too, which version_through() then turns into
    // an unknown version.
    const HANDLE handle = CreateFileW(wide_text(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    const FileVersion version = version_through(handle);
    CloseHandle(handle);
    return version;
}

Fd open_named(const char* path, int flags, int mode) {
    return Fd(_wopen(wide_text(path).c_str(), flags, mode));
}

Fd open_to_read(const char* path) {
    return open_named(path, O_RDONLY | O_BINARY | O_NOINHERIT);
}
