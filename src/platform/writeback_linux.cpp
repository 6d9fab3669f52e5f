#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>

#include "platform/memory_limit.h"
#include "platform/writeback.h"

namespace {

// The lag that keeps what a disk output has dirtied and not yet started,
// with one write beside it, within the room that the memory guard's margin
// leaves for it under the smallest wall of the process's groups: a quarter
// of it for the lag, a quarter for the step.
std::uint64_t lag_within_walls() {
    std::uint64_t lag = WRITEBACK_LAG;
    for (const MemoryWall& wall : process_walls())
        lag = std::min(lag, disk_output_room(wall.bytes) / 4);
    return lag;
}

}  // namespace

void Writeback::begin(int fd, bool memory_backed, bool replaces) {
    struct stat info;
    const bool on_disk =
        !memory_backed && fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const std::uint64_t lag = on_disk ? lag_within_walls() : WRITEBACK_LAG;
    // A new file is paced only where a small group could not hold the pages
    // that the system would leave dirty.
    fd_ = on_disk && (replaces || lag < WRITEBACK_LAG) ? fd : -1;
    end_ = 0;
    ranges_ = WritebackRanges(std::min(WRITEBACK_STEP, lag), lag);
}

int Writeback::wrote(std::uint64_t size) {
    if (fd_ < 0) return 0;
    end_ += size;
    const WritebackRanges::Range range = ranges_.started_at(end_);
    if (range.length == 0) return 0;
    // Only starts the writing: it waits for nothing but a full queue.
    if (sync_file_range(fd_, static_cast<off_t>(range.offset), static_cast<off_t>(range.length),
                        SYNC_FILE_RANGE_WRITE) == 0)
        return 0;
    const int error = errno;
    if (error == EIO || error == ENOSPC || error == EDQUOT) return error;
    fd_ = -1;
    return 0;
}
