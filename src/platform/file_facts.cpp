#include "platform/file_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#if defined(_WIN32)
#if !defined(WIN32_LEAN_AND_MEAN)
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#elif defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace {

#if defined(_WIN32)
constexpr std::string_view SEPARATORS = "/\\";
#else
constexpr std::string_view SEPARATORS = "/";
#endif

bool is_folder(const std::string& path) {
#if defined(_WIN32)
    const DWORD attributes = GetFileAttributesW(wide_text(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
#else
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
#endif
}

// The folder that would hold `path`; "." for a bare name.
std::string folder_of(std::string_view path) {
    const std::size_t last = path.find_last_of(SEPARATORS);
    if (last == std::string_view::npos) return ".";
    return std::string(path.substr(0, last + 1));
}

FileError missing_name(const char* path) {
    if (path == nullptr) return FileError::no_such_file;
    const std::string_view name(path);
    if (name.empty()) return FileError::no_such_file;
    if (SEPARATORS.find(name.back()) != std::string_view::npos) return FileError::no_such_folder;
    return is_folder(folder_of(name)) ? FileError::no_such_file : FileError::no_such_folder;
}

}  // namespace

FileProblem file_problem(int error, const char* path) {
    switch (error) {
        case 0:
            return {};
        case ENOENT:
            return {missing_name(path)};
        case ENOTDIR:
            return {FileError::no_such_folder};
        case EISDIR:
            return {FileError::is_a_folder};
        case EACCES:
            // Windows refuses a folder opened as a file as a matter of access.
            if (path != nullptr && is_folder(path)) return {FileError::is_a_folder};
            return {FileError::no_permission};
        case EROFS:
            return {FileError::read_only};
        case ENOSPC:
#if defined(EDQUOT)
        case EDQUOT:
#endif
            return {FileError::no_space};
        case ENAMETOOLONG:
            return {FileError::name_too_long};
#if defined(ELOOP)
        case ELOOP:
            return {FileError::too_many_links};
#endif
        case EBUSY:
#if defined(ETXTBSY)
        case ETXTBSY:
#endif
            return {FileError::busy};
        case EPERM:
            return {FileError::not_permitted};
        case EFBIG:
            return {FileError::too_large};
        case EPIPE:
            return {FileError::reader_gone};
        default:
            return {FileError::other, error};
    }
}

#if defined(_WIN32)

std::wstring wide_text(const std::string& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

bool names_a_device(const std::string& path) {
    const std::size_t last = path.find_last_of(SEPARATORS);
    std::string_view name(path);
    if (last != std::string::npos) name.remove_prefix(last + 1);
    name = name.substr(0, name.find_first_of(".:"));
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper == "NUL" || upper == "CON" || upper == "PRN" || upper == "AUX") return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
           upper[3] >= '1' && upper[3] <= '9';
}

FileIdentity identity_of(int fd) {
    BY_HANDLE_FILE_INFORMATION info;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return {};
    return {info.dwVolumeSerialNumber,
            (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
            true};
}

bool memory_backed(int) {
    return false;
}

Fd open_named(const char* path, int flags, int mode) {
    return Fd(_wopen(wide_text(path).c_str(), flags, mode));
}

#else

FileIdentity identity_of(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0) return {};
    return {static_cast<unsigned long long>(info.st_dev),
            static_cast<unsigned long long>(info.st_ino), true};
}

bool memory_backed(int fd) {
#if defined(__linux__)
    struct statfs info;
    if (fstatfs(fd, &info) != 0) return false;
    return info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC;
#else
    (void)fd;
    return false;
#endif
}

Fd open_named(const char* path, int flags, int mode) {
    return Fd(::open(path, flags, mode));
}

#endif
