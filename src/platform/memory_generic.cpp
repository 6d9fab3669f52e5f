// Systems where the tool makes no requests about pages: they come at the
// first write and stay until their block is freed; the C library keeps its
// own rules, and no large pages are asked for.
#include "platform/memory.h"

void map_large_blocks_apart() {}

// The pages come at the first write, which follows at once: asked for all
// the same.
void make_present(void*, std::size_t bytes) {
    claim_memory(bytes);
}

void give_back(void*, std::size_t) {}

void* allocate_large_pages(std::size_t& size) {
    return allocate(size);
}
