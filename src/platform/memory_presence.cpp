// Making heap memory present ahead of its first write, and keeping it in huge
// pages where the build asks for that. Linux only; elsewhere the pages come
// one fault at a time, as they always did.
#include "platform/memory.h"

#if defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#endif

#if defined(__linux__)

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14 and later
#endif

namespace {

// Set once the kernel has refused to populate for a reason other than memory.
bool populating_refused = false;

std::uintptr_t page_size() {
    static const std::uintptr_t size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

Presence make_present(void* start, std::size_t bytes) {
    if (populating_refused || bytes == 0) return Presence::not_offered;
    // Whole pages: every page that holds a byte of the range is mapped, as
    // the range lies inside one block.
    const std::uintptr_t page = page_size();
    const auto first = reinterpret_cast<std::uintptr_t>(start) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(start) + bytes + page - 1) & ~(page - 1);
    for (;;) {
        if (madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0)
            return Presence::made_present;
        if (errno == EINTR || errno == EAGAIN) continue;
        if (errno == ENOMEM) return Presence::no_memory;
        populating_refused = true;
        return Presence::not_offered;
    }
}

#if defined(KOTELIX_HUGE_PAGES)

namespace {

constexpr std::size_t HUGE_PAGE = 2u << 20;
// glibc puts 16 bytes of its own before a block that has a mapping of its
// own and rounds the mapping up to whole pages: a block of this many bytes
// less than a multiple of 2 MiB gets a mapping of exactly that multiple.
constexpr std::size_t MAPPING_OVERHEAD = 32;

}  // namespace

// A mapping that is a whole number of huge pages is placed on a huge page
// boundary, also when realloc moves it with mremap, so its huge pages move
// whole instead of being split into small ones.
std::size_t block_size_for(std::size_t bytes) {
    if (bytes < HUGE_PAGE) return bytes;
    return (bytes + MAPPING_OVERHEAD + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE - MAPPING_OVERHEAD;
}

// The whole mapping is advised: advising part of it would split it in two,
// and realloc could then no longer move it with mremap but would copy it.
void advise_block(void* block, std::size_t bytes) {
    if (bytes < HUGE_PAGE) return;
    const std::uintptr_t page = page_size();
    const auto first = reinterpret_cast<std::uintptr_t>(block) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(block) + malloc_usable_size(block);
    madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

#else

std::size_t block_size_for(std::size_t bytes) {
    return bytes;
}

void advise_block(void*, std::size_t) {}

#endif

#else

Presence make_present(void*, std::size_t) {
    return Presence::not_offered;
}

std::size_t block_size_for(std::size_t bytes) {
    return bytes;
}

void advise_block(void*, std::size_t) {}

#endif
