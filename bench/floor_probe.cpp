// The two costs that every run of kotelix must pay, measured alone.
//
//   floor_probe write SOURCE TARGET
//     copies SOURCE to TARGET with one write() per line, as kotelix writes
//     its output file.
//   floor_probe append [--huge] BLOCK=ROWS ...
//     appends ROWS records of the size of kotelix's row, one at a time, to a
//     heap block that grows geometrically with realloc, one block per BLOCK
//     name, in the order given; a name given again empties that block and
//     refills it. As in kotelix, each block is made present ahead of the
//     appends in steps of kotelix's size. With --huge every block is placed
//     and advised to use transparent huge pages, as a kotelix built with
//     KOTELIX_HUGE_PAGES does.
//   floor_probe warm MIB
//     makes MIB mebibytes present and gives them back: the bench runs it
//     before every timed program, so that each meets memory that was in use
//     a moment ago, not memory that the host has taken back meanwhile.
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "store/store.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

constexpr std::size_t RECORD_SIZE = sizeof(Row);

// Reads SOURCE 64 KiB at a time, as kotelix reads its input, and writes each
// line with a write() of its own; a line cut by the chunk's end is moved to
// the front and completed by the next read. Lines are far shorter than a
// chunk.
int write_lines(const char* source, const char* target) {
    const int in = open(source, O_RDONLY);
    const int out = open(target, O_WRONLY | O_CREAT | O_TRUNC, 0664);
    if (in < 0 || out < 0) return 1;
    static char chunk[1 << 16];
    std::size_t held = 0;
    for (ssize_t got; (got = read(in, chunk + held, sizeof chunk - held)) > 0;) {
        const std::size_t end = held + static_cast<std::size_t>(got);
        std::size_t start = 0;
        while (const char* lf =
                   static_cast<const char*>(std::memchr(chunk + start, '\n', end - start))) {
            const std::size_t next = static_cast<std::size_t>(lf - chunk) + 1;
            if (write(out, chunk + start, next - start) < 0) return 1;
            start = next;
        }
        held = end - start;
        std::memmove(chunk, chunk + start, held);
    }
    if (held > 0 && write(out, chunk, held) < 0) return 1;
    close(in);
    return close(out) == 0 ? 0 : 1;
}

struct Block {
    char* rows = nullptr;
    std::size_t count = 0;
    std::size_t capacity = 0;
    std::size_t present = 0;  // bytes made present
};

constexpr std::size_t HUGE_PAGE = 2u << 20;
// glibc puts 16 bytes of its own before a block that has a mapping of its
// own and rounds the mapping up to whole pages: a block of this many bytes
// less than a multiple of 2 MiB gets a mapping of exactly that multiple.
constexpr std::size_t MAPPING_OVERHEAD = 32;

// The byte size for a block of `rows` records: with huge pages, rounded up
// so that the block's mapping is a whole number of huge pages. The kernel
// places such mappings on a huge page boundary, also when realloc moves them
// with mremap, and so can move their huge pages without splitting them.
std::size_t block_bytes(std::size_t rows, bool huge) {
    const std::size_t bytes = rows * RECORD_SIZE;
    if (!huge || bytes < HUGE_PAGE) return bytes;
    return (bytes + MAPPING_OVERHEAD + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE - MAPPING_OVERHEAD;
}

// Advises the whole mapping that holds the block: advising only part of it
// would split the mapping, and realloc could then no longer move it with
// mremap but would copy it.
void advise_huge(char* block) {
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(block) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(block) + malloc_usable_size(block);
    madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

// The next PRESENT_STEP bytes of the block, or what is left of it, in whole
// pages.
void make_present(Block& block) {
    const std::size_t step = std::min(PRESENT_STEP, block.capacity * RECORD_SIZE - block.present);
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(block.rows + block.present);
    const auto first = start & ~(page - 1);
    const auto end = (start + step + page - 1) & ~(page - 1);
    if (madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) != 0)
        std::exit(1);
    block.present += step;
}

void append(Block& block, const char* record, bool huge) {
    if (block.count == block.capacity) {
        const std::size_t bytes = block_bytes(block.capacity == 0 ? 16 : block.capacity * 2, huge);
        block.rows = static_cast<char*>(std::realloc(block.rows, bytes));
        if (block.rows == nullptr) std::exit(1);
        block.capacity = bytes / RECORD_SIZE;
        if (huge && bytes >= HUGE_PAGE) advise_huge(block.rows);
    }
    if ((block.count + 1) * RECORD_SIZE > block.present) make_present(block);
    std::memcpy(block.rows + block.count * RECORD_SIZE, record, RECORD_SIZE);
    ++block.count;
}

int append_rows(int argc, char** argv) {
    bool huge = false;
    std::map<std::string, Block> blocks;
    static char record[RECORD_SIZE];
    unsigned long sum = 0;
    for (int a = 0; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--huge") {
            huge = true;
            continue;
        }
        const std::size_t eq = arg.find('=');
        if (eq == std::string::npos) return 2;
        Block& block = blocks[arg.substr(0, eq)];
        block.count = 0;
        const unsigned long rows = std::strtoul(arg.c_str() + eq + 1, nullptr, 10);
        for (unsigned long r = 0; r < rows; ++r) {
            // A record differs from the last one, as rows do.
            std::memcpy(record, &r, sizeof r);
            append(block, record, huge);
        }
        if (rows > 0) sum += static_cast<unsigned char>(block.rows[(rows / 2) * RECORD_SIZE]);
    }
    return sum == 12345678 ? 3 : 0;  // keeps the stores from being optimised away
}

int warm(const char* mebibytes) {
    const std::size_t bytes = std::strtoull(mebibytes, nullptr, 10) << 20;
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return 1;
    if (madvise(block, bytes, MADV_POPULATE_WRITE) != 0) std::memset(block, 1, bytes);
    return munmap(block, bytes) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "write") == 0) return write_lines(argv[2], argv[3]);
    if (argc >= 2 && std::strcmp(argv[1], "append") == 0) return append_rows(argc - 2, argv + 2);
    if (argc == 3 && std::strcmp(argv[1], "warm") == 0) return warm(argv[2]);
    std::fputs(
        "usage: floor_probe write SOURCE TARGET | append [--huge] BLOCK=ROWS ... | warm MIB\n",
        stderr);
    return 2;
}
