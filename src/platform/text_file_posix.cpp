#include "platform/text_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

// Maps the file's `size` bytes with INPUT_PADDING bytes that may be read
// after them; false where the system will not. The file is mapped over room
// reserved for both: the bytes of its last page past its end read as zeros,
// and the pages after that one, where the padding reaches them (always when
// the file fills its last page), come from the reservation.
bool InputFile::map_whole(std::size_t size) {
    static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (size > SIZE_MAX - INPUT_PADDING - page) return false;
    const std::size_t room = (size + INPUT_PADDING + page - 1) / page * page;
    void* const reserved = mmap(nullptr, room, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED) return false;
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
