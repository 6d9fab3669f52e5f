// Loaded into the tool with LD_PRELOAD: once a file has been made or opened
// for writing (the output file, or the new file that is to replace it), every
// allocation fails. A tool that still needs memory after that open has
// already begun to change what is on disk.
#include <cstddef>

#include "made_for_writing.h"

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);

namespace {

bool memory_gone = false;

}  // namespace

void file_made_for_writing(int) {
    memory_gone = true;
}

extern "C" {

void* malloc(std::size_t size) {
    return memory_gone ? nullptr : __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    return memory_gone ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
    return memory_gone ? nullptr : __libc_realloc(block, size);
}

}  // extern "C"
