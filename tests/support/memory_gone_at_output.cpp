// Loaded into the tool with LD_PRELOAD: once a file has been made or opened
// for writing (the output file, or the new file that is to replace it), every
// allocation fails. A tool that still needs memory after that open has
// already begun to change what is on disk.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

#include <cstdarg>
#include <cstddef>

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);

namespace {

bool memory_gone = false;

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);

void take_memory_after(int fd, int flags) {
    if (fd >= 0 && (flags & (O_WRONLY | O_RDWR)) != 0 && (flags & O_CREAT) != 0) memory_gone = true;
}

int open_then_take_memory(const char* name, const char* path, int flags, mode_t mode) {
    const auto real_open = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, name));
    const int fd = real_open(path, flags, mode);
    take_memory_after(fd, flags);
    return fd;
}

int openat_then_take_memory(const char* name, int folder, const char* path, int flags,
                            mode_t mode) {
    const auto real_openat = reinterpret_cast<OpenAtFunction>(dlsym(RTLD_NEXT, name));
    const int fd = real_openat(folder, path, flags, mode);
    take_memory_after(fd, flags);
    return fd;
}

mode_t mode_argument(int flags, va_list arguments) {
    return (flags & O_CREAT) ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
    return memory_gone ? nullptr : __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    return memory_gone ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
    return memory_gone ? nullptr : __libc_realloc(block, size);
}

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_then_take_memory("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_then_take_memory("open64", path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return openat_then_take_memory("openat", folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return openat_then_take_memory("openat64", folder, path, flags, mode);
}

}  // extern "C"
