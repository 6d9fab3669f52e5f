#include "platform/output_target.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/output_target_names.h"

namespace {

constexpr std::string_view NEW_FILE_MARK = ".kotelix-";

// The most bytes that one write asks for. Windows takes the count as an
// unsigned int and gives back what was written as an int; Linux writes at
// most a page less than 2 GiB in one call anyway.
constexpr std::size_t MOST_WRITE_SIZE = std::size_t{1} << 30;

}  // namespace

std::string new_file_name(std::string_view target_name) {
    const std::size_t room = LONGEST_NAME - 1 - NEW_FILE_MARK.size() - RANDOM_LETTERS;
    std::string name = ".";
    name += target_name.substr(0, room);
    name += NEW_FILE_MARK;
    name.append(RANDOM_LETTERS, 'X');
    return name;
}

void pick_letters(std::string& name, std::uint64_t& state) {
    static constexpr char LETTERS[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (std::size_t i = name.size() - RANDOM_LETTERS; i < name.size(); ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        name[i] = LETTERS[(state >> 33) % (sizeof(LETTERS) - 1)];
    }
}

std::uint64_t random_seed() {
    const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    return static_cast<std::uint64_t>(now) ^ (static_cast<std::uint64_t>(getpid()) << 32);
}

bool write_fully(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const auto wrote =
            ::write(fd, data, static_cast<unsigned>(std::min(size, MOST_WRITE_SIZE)));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote == 0) errno = EIO;
        if (wrote <= 0) return false;
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

OutputTarget::~OutputTarget() {
    abandon();
}

bool OutputTarget::open(const char* path, std::span<const FileIdentity> inputs) {
    abandon();
    kept_ = false;
    problem_ = {};
    memory_backed_ = false;
    return open_as_it_is(path, inputs);
}

const char* OutputTarget::kept_copy() const {
    return kept_ ? new_path_.c_str() : nullptr;
}

bool OutputTarget::fail(int error, const char* path) {
    problem_ = file_problem(error, path);
    abandon();
    return false;
}
