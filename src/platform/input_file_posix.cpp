#include "platform/input_file.h"

#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

// Reserves `room` bytes of addresses, whole pages that read as zeros, from a
// multiple of `alignment` (a power of two, at least a page); null where the
// system will not.
char* reserve_room(std::size_t room, std::size_t alignment) {
    void* const reserved =
        mmap(nullptr, room + alignment, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(reserved);
    const std::uintptr_t aligned = (start + alignment - 1) & ~(alignment - 1);
    // What lies before and after the room goes back.
    if (aligned > start) munmap(reserved, aligned - start);
    munmap(reinterpret_cast<void*>(aligned + room), start + alignment - aligned);
    return reinterpret_cast<char*>(aligned);
}

}  // namespace

// Maps the file's `size` bytes with INPUT_PADDING bytes that may be read
// after them; false where the system will not. The file is mapped over room
// reserved for both: the bytes of its last page past its end read as zeros,
// and the pages after that one, where the padding reaches them (always when
// the file fills its last page), come from the reservation. A file of a large
// page or more starts at a large page's boundary, as the system places a
// mapping of it by itself: the page cache's large pieces are then mapped
// whole, with fewer faults (a 477 MB input: 3,000 against 5,000).
bool InputFile::map_whole(std::size_t size) {
    static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (size > SIZE_MAX - INPUT_PADDING - page - LARGE_PAGE) return false;
    const std::size_t room = (size + INPUT_PADDING + page - 1) / page * page;
    char* const reserved = reserve_room(room, size >= LARGE_PAGE ? LARGE_PAGE : page);
    if (reserved == nullptr) return false;
    void* const map = mmap(reserved, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd_.get(), 0);
    if (map == MAP_FAILED) {
        munmap(reserved, room);
        return false;
    }
    bytes_ = static_cast<char*>(map);
    size_ = size;
    mapped_ = room;
    return true;
}

void InputFile::unmap_whole() {
    munmap(bytes_, mapped_);
}
