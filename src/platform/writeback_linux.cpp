#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/writeback.h"

void Writeback::begin(int fd, bool memory_backed) {
    struct stat info;
    const bool on_disk =
        !memory_backed && fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    fd_ = on_disk ? fd : -1;
    end_ = 0;
    ranges_ = WritebackRanges(WRITEBACK_STEP, WRITEBACK_LAG);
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
