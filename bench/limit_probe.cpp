// What the memory-limit check costs the process it runs in: finding the
// control group's walls once, and one reading of the groups' use, which
// every check of a growing block makes. Prints
// "walls <n> find_us <microseconds> check_us <microseconds per check>".
//
//   limit_probe [checks]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/memory_limit.h"

namespace {

std::string read_text(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

double microseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    const int checks = argc > 1 ? std::atoi(argv[1]) : 1000;
    auto start = std::chrono::steady_clock::now();
    const std::vector<MemoryWall> walls =
        find_memory_walls(read_text("/proc/self/cgroup"), read_text("/proc/self/mountinfo"),
                          swap_total(read_text("/proc/meminfo")));
    const double find_us = microseconds_since(start);
    int fitting = 0;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < checks; ++i)
        fitting += room_below_walls(walls) >= std::uint64_t{64} << 20;
    const double check_us = microseconds_since(start) / checks;
    std::printf("walls %zu find_us %.1f check_us %.2f fitting %d\n", walls.size(), find_us,
                check_us, fitting);
}
