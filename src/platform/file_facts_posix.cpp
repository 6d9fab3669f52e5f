/*
 * Answers the file facts on POSIX through stat() and fstat(), with '/' the only separator and
 * open() taking the name as it is given.
 */
#include "platform/file_facts.h"

#include <fcntl.h>
#include <sys/stat.h>

const std::string_view PATH_SEPARATORS = "/";

bool is_folder(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

FileIdentity identity_of(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0) return {};
    return {static_cast<unsigned long long>(info.st_dev),
            static_cast<unsigned long long>(info.st_ino), true};
}

namespace {

long long nanoseconds(const struct timespec& time) {
    // Seconds and nanoseconds folded into one count: 3 s and 5 ns give 3000000005.
    return static_cast<long long>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileVersion version_in(const struct stat& info) {
    // Anything but a regular file gives an unknown version, so a pipe or a device is never
    // compared.
    if (!S_ISREG(info.st_mode)) return {};
    return {{static_cast<unsigned long long>(info.st_dev),
             static_cast<unsigned long long>(info.st_ino), true},
            static_cast<unsigned long long>(info.st_size),
            nanoseconds(info.st_mtim),
            true};
}

}  // namespace

FileVersion version_of(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 ? version_in(info) : FileVersion{};
}

FileVersion version_of_named(const char* path) {
    struct stat info;
    return ::stat(path, &info) == 0 ? version_in(info) : FileVersion{};
}

Fd open_named(const char* path, int flags, int mode) {
    return Fd(::open(path, flags, mode));
}

Fd open_to_read(const char* path) {
    // O_CLOEXEC keeps the descriptor from reaching programs that this process executes.
    return open_named(path, O_RDONLY | O_CLOEXEC);
}
