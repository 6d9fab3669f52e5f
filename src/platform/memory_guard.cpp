#include "platform/memory_guard.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "platform/memory_limit.h"

namespace {

constexpr std::uint64_t MIB = std::uint64_t{1} << 20;

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

// The first MiB asked for goes unchecked: finding the walls would cost a run
// that small far more than 1% of its time, and a group with less room than
// that left is at its wall before the run begins.
constexpr std::uint64_t UNCHECKED_BYTES = MIB;

namespace {

std::atomic<MemoryGuard*> installed_guard{nullptr};

}  // namespace

// Found once: limits are set when a group is made, not while it runs.
MemoryGuard::MemoryGuard()
    : read_room_([walls = std::vector<MemoryWall>(), found = false]() mutable {
          if (!found) walls = process_walls();
          found = true;
          return walls.empty() ? NO_LIMIT : room_below_walls(walls);
      }) {}

MemoryGuard::MemoryGuard(RoomReader read_room) : read_room_(std::move(read_room)) {}

bool MemoryGuard::grant(std::size_t bytes, bool in_flight) {
    const std::lock_guard<std::mutex> lock(mutex_);
    asked_ = add_saturating(asked_, bytes);
    if (!read_ && asked_ < UNCHECKED_BYTES) {
        if (in_flight) in_flight_ += bytes;
        return true;
    }
    if (!read_ || add_saturating(asked_since_, bytes) > room_ / 2) {
        // Pages reserved and still being made present may be missing from
        // the reading: they stay taken from the room.
        const std::uint64_t reading = read_room_();
        room_ = reading > in_flight_ ? reading - in_flight_ : 0;
        asked_since_ = 0;
        read_ = true;
    }
    if (bytes > room_ - asked_since_) return false;
    asked_since_ += bytes;
    if (in_flight) in_flight_ += bytes;
    return true;
}

void MemoryGuard::settle(std::size_t bytes) {
    const std::lock_guard<std::mutex> lock(mutex_);
    in_flight_ -= std::min<std::uint64_t>(in_flight_, bytes);
}

InstalledMemoryGuard::InstalledMemoryGuard(MemoryGuard& guard)
    : before_(installed_guard.exchange(&guard)) {}

InstalledMemoryGuard::~InstalledMemoryGuard() {
    installed_guard.store(before_);
}

MemoryGuard* installed_memory_guard() {
    return installed_guard.load(std::memory_order_acquire);
}
