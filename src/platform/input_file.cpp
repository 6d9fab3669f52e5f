#include "platform/input_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/memory.h"
#include "platform/text_mode.h"

namespace {

// What a read of an input that cannot be mapped starts with, and the most
// one read asks for.
constexpr std::size_t FIRST_READ_SIZE = std::size_t{1} << 16;
constexpr std::size_t MOST_READ_SIZE = std::size_t{1} << 30;

}  // namespace

InputFile::~InputFile() {
    close();
}

bool InputFile::open(const char* path) {
    close();
    problem_ = {};
    version_ = {};
    Fd fd = open_to_read(path);
    if (!fd.valid()) {
        problem_ = file_problem(errno, path);
        return false;
    }
    struct stat info;
    if (fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode)) {
        problem_ = {FileError::is_a_folder};
        return false;
    }
    identity_ = identity_of(fd.get());
    version_ = version_of(fd.get());
    path_ = path;
    fd_ = std::move(fd);
    bad_ = false;
    return true;
}

void InputFile::close() {
    release();
    close_file();
}

void InputFile::close_file() {
    fd_.reset();
}

void InputFile::load() {
    release();
    bad_ = false;
    if (!fd_.valid()) return;
    struct stat info;
    const bool regular = fstat(fd_.get(), &info) == 0 && S_ISREG(info.st_mode);
    // A regular file of no size may still give bytes (as files of /proc do).
    const std::size_t size =
        regular && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    loaded_ = true;
    if (size > 0 && map_whole(size)) return;
    read_whole(size);
}

void InputFile::guard_mapping(std::string_view line) {
    if (mapped()) guard_.emplace(text(), line);
}

void InputFile::forget(std::size_t from, std::size_t to) {
    to = std::min(to, size_);
    if (from < to) give_back(bytes_ + from, to - from);
}

void InputFile::release() {
    // The guard goes before the mapping.
    guard_.reset();
    if (mapped_ > 0)
        unmap_whole();
    else
        std::free(bytes_);
    bytes_ = nullptr;
    size_ = mapped_ = 0;
    loaded_ = false;
}

// Reads the input to its end, or to the read that brought its first Ctrl-Z,
// into a buffer that starts at `size_hint` bytes and doubles as it fills,
// with room for INPUT_PADDING zero bytes after what it holds.
void InputFile::read_whole(std::size_t size_hint) {
    std::size_t capacity = 0;
    for (;;) {
        if (size_ == capacity) {
            const std::size_t grown =
                capacity == 0 ? std::max(size_hint + 1, FIRST_READ_SIZE) : 2 * capacity;
            if (grown < capacity || grown > SIZE_MAX - INPUT_PADDING) memory_exhausted();
            claim_memory(grown - capacity);
            bytes_ = static_cast<char*>(reallocate(bytes_, grown + INPUT_PADDING));
            capacity = grown;
        }
        const std::size_t room = std::min(capacity - size_, MOST_READ_SIZE);
        ssize_t got;
        do {
            got = ::read(fd_.get(), bytes_ + size_, static_cast<unsigned>(room));
        } while (got < 0 && errno == EINTR);
        if (got < 0) bad_ = true;
        if (got <= 0) break;
        const char* const piece = bytes_ + size_;
        size_ += static_cast<std::size_t>(got);
        if (std::memchr(piece, CTRL_Z, static_cast<std::size_t>(got)) != nullptr) break;
    }
    std::memset(bytes_ + size_, 0, INPUT_PADDING);
}
