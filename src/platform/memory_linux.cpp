// Linux's requests about pages: made present in one call, handed back, and
// placed on large pages.
#include "platform/memory.h"

#include "platform/memory_guard.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14 and later
#endif

void map_large_blocks_apart() {
#if defined(__GLIBC__)
    // Setting it keeps it: the library no longer moves it.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

// A system that cannot do it refuses every request: each is one cheap call,
// one per step of a growing block, so the refusal is not remembered.
void make_present(void* start, std::size_t bytes) {
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    if (bytes == 0) return;
    MemoryGuard* guard = installed_memory_guard();
    if (guard != nullptr && !guard->reserve(bytes)) memory_exhausted();
    // Whole pages: every page that holds a byte of the range is mapped, as
    // the range lies inside one block.
    const auto first = reinterpret_cast<std::uintptr_t>(start) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(start) + bytes + page - 1) & ~(page - 1);
    while (madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) != 0) {
        if (errno == ENOMEM) memory_exhausted();
        if (errno != EINTR && errno != EAGAIN) break;
    }
    if (guard != nullptr) guard->settle(bytes);
}

void give_back(void* start, std::size_t bytes) {
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = (reinterpret_cast<std::uintptr_t>(start) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(page - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

void* allocate_large_pages(std::size_t& size) {
    if (size > SIZE_MAX - LARGE_PAGE) memory_exhausted();
    size = (size + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    for (;;) {
        if (void* block = std::aligned_alloc(LARGE_PAGE, size)) {
            madvise(block, size, MADV_HUGEPAGE);
            return block;
        }
        handle_allocation_failure();
    }
}
