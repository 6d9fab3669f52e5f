// The run's memory guard: asked before memory is made present or written,
// it refuses what would pass the limits of the process's control groups
// (platform/memory_limit.h), so that the run ends with its own message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

// The memory limit of one run, asked before memory is made present or
// written: whether `bytes` more fit below the walls of the process's groups,
// so that the caller can end the run with its own message before the kernel
// ends it without one. What each request is granted is taken from the room
// that the last reading of the groups' use showed; the use is read again only
// once what was granted since passes half of that room, so that reads of the
// kernel's files stay a few dozen in a run of any size. The first MiB asked
// goes unchecked. Safe to ask from several threads at once: each request is
// taken from the one room before it is granted. True where no limit is known.
class MemoryGuard {
  public:
    // What is left below the walls now (room_below_walls): read from the
    // kernel's files, or fed by a test.
    using RoomReader = std::function<std::uint64_t()>;

    // The walls of this process's groups, found at the first check.
    MemoryGuard();
    explicit MemoryGuard(RoomReader read_room);
    MemoryGuard(const MemoryGuard&) = delete;
    MemoryGuard& operator=(const MemoryGuard&) = delete;

    // For memory that is written later: granted from the room until the next
    // reading, which sees it once written.
    bool fits(std::size_t bytes) { return grant(bytes, false); }
    // For memory about to be made present: granted, and held beside every
    // later reading until settle() says the pages are there, so that pages
    // that threads are still making present when the use is read count too.
    bool reserve(std::size_t bytes) { return grant(bytes, true); }
    void settle(std::size_t bytes);

  private:
    bool grant(std::size_t bytes, bool in_flight);

    std::mutex mutex_;
    RoomReader read_room_;
    std::uint64_t asked_ = 0;        // in all, for the unchecked first MiB
    bool read_ = false;              // whether the use was read yet
    std::uint64_t room_ = 0;         // what the last reading showed, less what was in flight
    std::uint64_t asked_since_ = 0;  // granted since the last reading
    std::uint64_t in_flight_ = 0;    // reserved, not yet settled
};

// Makes `guard` the one that the memory functions (platform/memory.h) ask,
// for as long as this object lives; the one installed before comes back
// after. Made and ended on one thread, while no other thread asks.
class InstalledMemoryGuard {
  public:
    explicit InstalledMemoryGuard(MemoryGuard& guard);
    ~InstalledMemoryGuard();
    InstalledMemoryGuard(const InstalledMemoryGuard&) = delete;
    InstalledMemoryGuard& operator=(const InstalledMemoryGuard&) = delete;

  private:
    MemoryGuard* before_;
};

// The guard installed now; null where none is.
MemoryGuard* installed_memory_guard();
