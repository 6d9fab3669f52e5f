#include "platform/text_file.h"

#include <sys/mman.h>

bool InputFile::map_whole(std::size_t size) {
    void* const map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_.get(), 0);
    if (map == MAP_FAILED) return false;
    bytes_ = static_cast<char*>(map);
    size_ = mapped_ = size;
    return true;
}

void InputFile::unmap_whole() {
    munmap(bytes_, mapped_);
}
