#include "platform/memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#endif

#include <cstdlib>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Calls the new-handler after a failed allocation, as operator new does.
void handle_failure() {
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) std::abort();
    handler();
}

}  // namespace

void memory_exhausted() {
    handle_failure();
    std::abort();
}

void* allocate(std::size_t size) {
    for (;;) {
        if (void* block = std::malloc(size)) return block;
        handle_failure();
    }
}

void* reallocate(void* block, std::size_t size) {
    for (;;) {
        if (void* grown = std::realloc(block, size)) return grown;
        handle_failure();
    }
}

void map_large_blocks_apart() {
#if defined(__GLIBC__)
    // Setting it keeps it: the library no longer moves it.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

#if defined(__linux__)

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14 and later
#endif

// A system that cannot do it refuses every request: each is one cheap call,
// one per step of a growing block, so the refusal is not remembered.
void make_present(void* start, std::size_t bytes) {
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    if (bytes == 0) return;
    // Whole pages: every page that holds a byte of the range is mapped, as
    // the range lies inside one block.
    const auto first = reinterpret_cast<std::uintptr_t>(start) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(start) + bytes + page - 1) & ~(page - 1);
    while (madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) != 0) {
        if (errno == ENOMEM) memory_exhausted();
        if (errno != EINTR && errno != EAGAIN) return;
    }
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
        handle_failure();
    }
}

#else

void make_present(void*, std::size_t) {}

void give_back(void*, std::size_t) {}

void* allocate_large_pages(std::size_t& size) {
    return allocate(size);
}

#endif
