// The machine's floor under a run of kotelix: what any program that reads the
// input file and writes an output file of the same size must pay, and
// nothing else.
//
//   floor_probe copy INPUT OUTPUT BYTES [WRITE]
//     reads INPUT to its end, 64 KiB at a time, and writes BYTES bytes to
//     OUTPUT, created anew, in writes of WRITE bytes (1 MiB unless given).
//     Neither size is the faster everywhere: on one machine 1 MiB writes of
//     6 GB cost three times the same in 64 KiB writes, so the bench times
//     both and takes the faster as the floor.
//   floor_probe durable INPUT OUTPUT BYTES
//     the same, with the bytes on the disk at the end: each range is sent on
//     its way as soon as it is written, as kotelix does (its steps and lag),
//     and the file is synced before it is closed: what replacing an output
//     safely must pay at least.
//   floor_probe replace INPUT OUTPUT BYTES
//     the same into a new file beside OUTPUT, which is then renamed over
//     OUTPUT, and the folder synced: a safe replacement of an existing
//     output, which also pays for the old file's blocks given back (on a
//     file system mounted with `discard`, the discard of every one of them
//     before the rename returns).
//   floor_probe warm MIB
//     makes MIB mebibytes present and gives them back: the bench runs it
//     before every timed program, so that each meets memory that was in use
//     a moment ago, not memory that the host has taken back meanwhile.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

constexpr std::size_t READ_CHUNK = std::size_t{64} << 10;
constexpr std::size_t WRITE_BLOCK = std::size_t{1} << 20;
// As src/platform/writeback.h starts the output's writing to the disk.
constexpr unsigned long long WRITEBACK_STEP = 1ull << 20;
constexpr unsigned long long WRITEBACK_LAG = 8ull << 20;

// Reads the whole file; the sum of its bytes keeps the reads from being
// dropped as unused.
bool read_all(const char* path, unsigned& sum) {
    const int in = open(path, O_RDONLY);
    if (in < 0) return false;
    std::vector<unsigned char> chunk(READ_CHUNK);
    ssize_t got;
    while ((got = read(in, chunk.data(), chunk.size())) > 0)
        for (ssize_t i = 0; i < got; i += 4096)
            sum += chunk[static_cast<std::size_t>(i)];
    close(in);
    return got == 0;
}

bool write_bytes(const char* path, unsigned long long bytes, std::size_t write_size, unsigned sum,
                 bool durable) {
    const int out = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0664);
    if (out < 0) return false;
    std::vector<char> block(write_size, static_cast<char>('0' + sum % 10));
    unsigned long long written = 0, started = 0;
    while (written < bytes) {
        const std::size_t size =
            static_cast<std::size_t>(std::min<unsigned long long>(bytes - written, block.size()));
        const ssize_t put = write(out, block.data(), size);
        if (put <= 0) return false;
        written += static_cast<unsigned long long>(put);
        for (; durable && started + WRITEBACK_STEP + WRITEBACK_LAG <= written;
             started += WRITEBACK_STEP)
            sync_file_range(out, static_cast<off_t>(started), WRITEBACK_STEP,
                            SYNC_FILE_RANGE_WRITE);
    }
    if (durable && fsync(out) != 0) return false;
    return close(out) == 0;
}

int copy(const char* input, const char* output, const char* bytes, bool durable,
         std::size_t write_size = WRITE_BLOCK) {
    unsigned sum = 0;
    const bool done =
        write_size > 0 && read_all(input, sum) &&
        write_bytes(output, std::strtoull(bytes, nullptr, 10), write_size, sum, durable);
    return done ? 0 : 1;
}

// The folder of `path`, for its sync after the rename.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

int replace(const char* input, const char* output, const char* bytes) {
    const std::string target = output;
    const std::string hidden = folder_of(target) + "/.floor_probe_replacing";
    if (copy(input, hidden.c_str(), bytes, true) != 0) return 1;
    if (rename(hidden.c_str(), output) != 0) return 1;
    const int folder = open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY);
    const bool synced = folder >= 0 && fsync(folder) == 0;
    if (folder >= 0) close(folder);
    return synced ? 0 : 1;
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
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "copy") == 0)
        return copy(argv[2], argv[3], argv[4], false,
                    argc == 6 ? std::strtoull(argv[5], nullptr, 10) : WRITE_BLOCK);
    if (argc == 5 && std::strcmp(argv[1], "durable") == 0)
        return copy(argv[2], argv[3], argv[4], true);
    if (argc == 5 && std::strcmp(argv[1], "replace") == 0)
        return replace(argv[2], argv[3], argv[4]);
    if (argc == 3 && std::strcmp(argv[1], "warm") == 0) return warm(argv[2]);
    std::fputs(
        "usage: floor_probe copy INPUT OUTPUT BYTES [WRITE] | durable|replace INPUT OUTPUT BYTES | "
        "warm MIB\n",
        stderr);
    return 2;
}
