// Loaded into the tool with LD_PRELOAD: right after the tool maps a regular
// file read-only, the file is cut to its first page (or to KOTELIX_CUT_TO
// bytes) through a descriptor of its own, as another process may cut it
// while the tool reads it. Which
// mapping is cut, counted from 1, comes from KOTELIX_CUT_MAPPING (the input
// is the first and only one the tool makes).
// With KOTELIX_CUT_AT_OUTPUT set, the cut waits until the tool makes a file
// for writing (the output's new one), after the input is read.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "made_for_writing.h"

namespace {

off_t kept_bytes() {
    const char* asked = std::getenv("KOTELIX_CUT_TO");
    return asked != nullptr ? std::atoll(asked) : 4096;
}

using MapFunction = void* (*)(void*, std::size_t, int, int, int, off_t);

int file_mappings = 0;
// A descriptor of the file to cut once a file is made; -1: none.
int cut_at_output = -1;

void cut(int fd) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const int writable = open(path, O_WRONLY);
    if (writable < 0) return;
    if (ftruncate(writable, kept_bytes()) != 0) _exit(125);
    close(writable);
}

void cut_when_wanted(void* map, int protection, int flags, int fd) {
    if (map == MAP_FAILED || fd < 0 || protection != PROT_READ || (flags & MAP_PRIVATE) == 0)
        return;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
    const char* wanted = std::getenv("KOTELIX_CUT_MAPPING");
    if (++file_mappings != (wanted != nullptr ? std::atoi(wanted) : 1)) return;
    // The tool closes the input's descriptor once it is read.
    if (std::getenv("KOTELIX_CUT_AT_OUTPUT") != nullptr)
        cut_at_output = dup(fd);
    else
        cut(fd);
}

void* map_and_cut(const char* name, void* address, std::size_t length, int protection, int flags,
                  int fd, off_t offset) {
    const auto real_map = reinterpret_cast<MapFunction>(dlsym(RTLD_NEXT, name));
    void* const map = real_map(address, length, protection, flags, fd, offset);
    cut_when_wanted(map, protection, flags, fd);
    return map;
}

}  // namespace

void file_made_for_writing(int) {
    if (cut_at_output < 0) return;
    cut(cut_at_output);
    close(cut_at_output);
    cut_at_output = -1;
}

extern "C" {

void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
    return map_and_cut("mmap", address, length, protection, flags, fd, offset);
}

void* mmap64(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
    return map_and_cut("mmap64", address, length, protection, flags, fd, offset);
}

}  // extern "C"
