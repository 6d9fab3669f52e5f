// Loaded into the tool with LD_PRELOAD: at the first write into a file made
// for writing (the output file, or the new file that is to replace it), a
// thread of its own runs the tool's new-handler, as an allocation failing
// there would, in whichever thread. The tool allocates nothing while it
// writes, so this stands for memory running out at the worst moment: the run
// must still end with its message and leave no new file behind.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>
#include <new>
#include <thread>

namespace {

// The descriptors of files made for writing; a few at most.
constexpr int MOST_WATCHED = 16;
int watched[MOST_WATCHED];
int watched_count = 0;

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);
using WriteFunction = ssize_t (*)(int, const void*, std::size_t);

void watch(int fd, int flags) {
    if (fd >= 0 && (flags & (O_WRONLY | O_RDWR)) != 0 && (flags & O_CREAT) != 0 &&
        watched_count < MOST_WATCHED)
        watched[watched_count++] = fd;
}

bool is_watched(int fd) {
    for (int i = 0; i < watched_count; ++i)
        if (watched[i] == fd) return true;
    return false;
}

mode_t mode_argument(int flags, va_list arguments) {
    return (flags & O_CREAT) ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

int open_and_watch(const char* name, const char* path, int flags, mode_t mode) {
    const auto real_open = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, name));
    const int fd = real_open(path, flags, mode);
    watch(fd, flags);
    return fd;
}

int openat_and_watch(const char* name, int folder, const char* path, int flags, mode_t mode) {
    const auto real_openat = reinterpret_cast<OpenAtFunction>(dlsym(RTLD_NEXT, name));
    const int fd = real_openat(folder, path, flags, mode);
    watch(fd, flags);
    return fd;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_and_watch("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_and_watch("open64", path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return openat_and_watch("openat", folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return openat_and_watch("openat64", folder, path, flags, mode);
}

ssize_t write(int fd, const void* data, std::size_t size) {
    if (is_watched(fd)) {
        std::thread worker([] {
            if (const std::new_handler handler = std::get_new_handler()) handler();
        });
        worker.join();
    }
    const auto real_write = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
    return real_write(fd, data, size);
}

}  // extern "C"
