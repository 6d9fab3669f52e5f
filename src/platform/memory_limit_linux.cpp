// Control groups and tmpfs are Linux's.
#include "platform/memory_limit.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fd.h"

namespace {

// Limit files and memory.stat are small; a few KiB at most.
constexpr std::size_t SMALL_FILE = 16384;

}  // namespace

// Reads in chunks of SMALL_FILE until read returns 0, so the size the file claims is never relied
// on; an empty file gives an empty string, not none.
std::optional<std::string> read_kernel_file(const std::string& path) {
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    std::string text;
    char chunk[SMALL_FILE];
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        // A read interrupted by a signal is retried; any other error drops what was read so far.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return text;
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

std::vector<MemoryWall> process_walls() noexcept {
    try {
        const std::optional<std::string> cgroup = read_kernel_file("/proc/self/cgroup");
        const std::optional<std::string> mountinfo = read_kernel_file("/proc/self/mountinfo");
        // Without either file the group cannot be located, so there is no wall.
        if (!cgroup || !mountinfo) return {};
        // An unreadable /proc/meminfo counts as no swap, as swap_total gives 0 for text without
        // it.
        const std::uint64_t swap = swap_total(read_kernel_file("/proc/meminfo").value_or(""));
        return find_memory_walls(*cgroup, *mountinfo, swap);
    } catch (...) {
        // Any exception, a failed allocation among them, gives no walls, which keeps the function
        // noexcept.
        return {};
    }
}

bool memory_backed(int fd) {
    struct statfs info;
    // A descriptor that fstatfs refuses is taken as not held in memory.
    if (fstatfs(fd, &info) != 0) return false;
    return info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC;
}
