/*
 * Heap requests retry after each failure once the new-handler has run, as operator new does;
 * claim_memory ends the run the same way when the installed guard refuses.
 */
#include "platform/memory.h"

#include "platform/memory_guard.h"

#include <cstdlib>
#include <new>

void handle_allocation_failure() {
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) std::abort();
    handler();
}

void memory_exhausted() {
    handle_allocation_failure();
    std::abort();
}

void claim_memory(std::size_t bytes) {
    MemoryGuard* guard = installed_memory_guard();
    // A granted claim is taken from the guard's room, so later claims are weighed against it.
    if (guard != nullptr && !guard->fits(bytes)) memory_exhausted();
}

void* allocate(std::size_t size) {
    for (;;) {
        if (void* block = std::malloc(size)) return block;
        // Returns only if the handler freed memory; another malloc is then tried.
        handle_allocation_failure();
    }
}

void* reallocate(void* block, std::size_t size) {
    for (;;) {
        if (void* grown = std::realloc(block, size)) return grown;
        handle_allocation_failure();
    }
}
