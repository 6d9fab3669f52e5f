#include "platform/memory.h"

#include <cstdlib>
#include <new>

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
