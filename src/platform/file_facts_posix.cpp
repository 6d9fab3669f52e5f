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

Fd open_named(const char* path, int flags, int mode) {
    return Fd(::open(path, flags, mode));
}

Fd open_to_read(const char* path) {
    return open_named(path, O_RDONLY | O_CLOEXEC);
}
