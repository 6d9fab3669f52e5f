// Systems without control groups: no limit is known, and no file's pages are
// taken to count against one.
#include "platform/memory_limit.h"

std::optional<std::string> read_kernel_file(const std::string&) {
    return std::nullopt;
}

std::vector<MemoryWall> process_walls() noexcept {
    return {};
}

bool memory_backed(int) {
    return false;
}
