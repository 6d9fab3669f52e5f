// The two costs that every run of kotelix must pay, measured alone.
//
//   floor_probe write SOURCE TARGET
//     copies SOURCE to TARGET with one write() per line, as kotelix writes
//     its output file.
//   floor_probe append [--huge] BLOCK=ROWS ...
//     appends ROWS records of 5000 bytes, one at a time, to a heap block that
//     grows geometrically with realloc, one block per BLOCK name, in the order
//     given; a name given again empties that block and refills it. With
//     --huge every block is advised to use transparent huge pages.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr std::size_t RECORD_SIZE = 5000;

int write_lines(const char* source, const char* target) {
    const int in = open(source, O_RDONLY);
    if (in < 0) return 1;
    std::string text;
    char chunk[1 << 16];
    for (ssize_t got; (got = read(in, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(got));
    close(in);
    const int out = open(target, O_WRONLY | O_CREAT | O_TRUNC, 0664);
    if (out < 0) return 1;
    std::size_t start = 0;
    while (start < text.size()) {
        const char* lf = static_cast<const char*>(
            std::memchr(text.data() + start, '\n', text.size() - start));
        const std::size_t end = lf ? static_cast<std::size_t>(lf - text.data()) + 1 : text.size();
        if (write(out, text.data() + start, end - start) < 0) return 1;
        start = end;
    }
    return close(out) == 0 ? 0 : 1;
}

struct Block {
    char* rows = nullptr;
    std::size_t count = 0;
    std::size_t capacity = 0;
};

// Advises the whole mapping that holds the block: advising only part of it
// would split the mapping, and realloc could then no longer move it with
// mremap but would copy it.
void advise_huge(char* start, std::size_t size) {
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(start) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(start) + size + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void append(Block& block, const char* record, bool huge) {
    if (block.count == block.capacity) {
        block.capacity = block.capacity == 0 ? 16 : block.capacity * 2;
        block.rows = static_cast<char*>(std::realloc(block.rows, block.capacity * RECORD_SIZE));
        if (block.rows == nullptr) std::exit(1);
        if (huge) advise_huge(block.rows, block.capacity * RECORD_SIZE);
    }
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
            std::snprintf(record, 24, "%lu", r);
            append(block, record, huge);
        }
        if (rows > 0) sum += static_cast<unsigned char>(block.rows[(rows / 2) * RECORD_SIZE]);
    }
    return sum == 12345678 ? 3 : 0;  // keeps the stores from being optimised away
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "write") == 0) return write_lines(argv[2], argv[3]);
    if (argc >= 2 && std::strcmp(argv[1], "append") == 0) return append_rows(argc - 2, argv + 2);
    std::fputs("usage: floor_probe write SOURCE TARGET | append [--huge] BLOCK=ROWS ...\n", stderr);
    return 2;
}
