// Getting a file's bytes to the disk while the rest is still being written.
// Left to itself, the system keeps what is written in memory and starts
// writing it out only once much has gathered or time has passed, so a sync
// at the end waits for the whole file. Asked to start writing each range
// soon after it is written, the disk works beside the writer, and the sync
// waits only for the tail.
#pragma once

#include <cstdint>

// Writing to the disk is started in ranges of WRITEBACK_STEP bytes, each once
// the writer is WRITEBACK_LAG bytes past its end. (1.1 GB written and synced
// on a busy machine: 0.67 to 1.5 s so, median 0.77 s, against 2.8 to 3.2 s
// when the sync started it all.)
inline constexpr std::uint64_t WRITEBACK_STEP = std::uint64_t{1} << 20;
inline constexpr std::uint64_t WRITEBACK_LAG = std::uint64_t{8} << 20;

// Which ranges of a file, written from its start onwards, to have written
// to the disk, and when. No system call: the arithmetic alone.
class WritebackRanges {
  public:
    struct Range {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;  // 0: nothing to do
    };

    // Ranges are started in steps of `step` bytes, the last one ending at
    // least `lag` bytes behind the end written, so that a range still being
    // rewritten in the page cache (a write that ends mid-page) is not started
    // twice.
    WritebackRanges(std::uint64_t step, std::uint64_t lag) : step_(step), lag_(lag) {}

    // Says the file now ends at `end`; the range to start writing to the
    // disk now: every whole step not yet started that ends `lag` or more
    // before it, in one range.
    Range started_at(std::uint64_t end) {
        if (end < lag_ + started_) return {};
        const std::uint64_t ready = end - lag_ - started_;
        const Range range{started_, ready - ready % step_};
        started_ += range.length;
        return range;
    }
    // The bytes whose writing to the disk was started.
    std::uint64_t started() const { return started_; }

  private:
    std::uint64_t step_;
    std::uint64_t lag_;
    std::uint64_t started_ = 0;
};

// Starts writing a file to the disk as it is written, where the system can
// be asked to (Linux); elsewhere, and for what is not a regular file on a
// disk (a pipe, a device, a file in memory), it does nothing.
class Writeback {
  public:
    // The file written from its start on through `fd`; `memory_backed`:
    // its pages stay in memory, so there is no disk to start; `replaces`: it
    // is synced before it replaces the output. A file that is not synced is
    // left to the system (a writer that waits for a busy disk as it goes is
    // slower), but in a memory-limited group whose margin is smaller than
    // the lag, where the page cache it dirties could fill the group. There
    // the lag and step shrink to fit that margin (disk_output_room).
    void begin(int fd, bool memory_backed, bool replaces);
    // Says `size` more bytes were written at the file's end, and starts the
    // ranges due. 0, or the errno of a write to the disk that the system
    // reported failed (EIO, ENOSPC): the output cannot be whole. A request
    // the system does not take (an old kernel, a file system without it)
    // ends the pacing for this file and is no failure.
    int wrote(std::uint64_t size);
    // No more writes to pace.
    void end() { fd_ = -1; }

  private:
    int fd_ = -1;
    std::uint64_t end_ = 0;
    WritebackRanges ranges_{WRITEBACK_STEP, WRITEBACK_LAG};
};
