/*
 * Takes over open, open64, openat and openat64 for a library loaded with LD_PRELOAD. Each takes
 * the mode from its variadic arguments, calls the next definition of the same name, and passes the
 * resulting descriptor to file_made_for_writing when the open succeeded, asked for write access
 * and had O_CREAT. That function is defined by whichever library compiles this source beside its
 * own. A file opened for writing without O_CREAT is never reported.
 */
#include "made_for_writing.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

#include <cstdarg>

namespace {

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);

// The mode comes only with O_CREAT; a variadic argument of mode_t's size
// travels as an unsigned.
mode_t mode_argument(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

int tell_if_made(int fd, int flags) {
    // A failed open (-1) is never reported. O_RDONLY is 0, so only O_WRONLY or O_RDWR counts as
    // write access.
    if (fd >= 0 && (flags & (O_WRONLY | O_RDWR)) != 0 && (flags & O_CREAT) != 0)
        file_made_for_writing(fd);
    return fd;
}

int open_and_tell(const char* name, const char* path, int flags, mode_t mode) {
    // Looking up the caller's own name with RTLD_NEXT sends open64 to the real open64 rather than
    // back into this file.
    const auto real_open = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, name));
    return tell_if_made(real_open(path, flags, mode), flags);
}

int openat_and_tell(const char* name, int folder, const char* path, int flags, mode_t mode) {
    const auto real_openat = reinterpret_cast<OpenAtFunction>(dlsym(RTLD_NEXT, name));
    return tell_if_made(real_openat(folder, path, flags, mode), flags);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_and_tell("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_and_tell("open64", path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return openat_and_tell("openat", folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return openat_and_tell("openat64", folder, path, flags, mode);
}

}  // extern "C"
