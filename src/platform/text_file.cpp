#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if !defined(_WIN32)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"

namespace {

constexpr char CTRL_Z = 0x1A;

// What a read of an input that cannot be mapped starts with, and the most
// one read asks for.
constexpr std::size_t FIRST_READ_SIZE = std::size_t{1} << 16;
constexpr std::size_t MOST_READ_SIZE = std::size_t{1} << 30;

// The descriptors are opened in binary mode everywhere: the line ends and
// Ctrl-Z are handled by the tool itself, so every system reads and writes the
// same bytes. They are not handed on to child processes (close-on-exec; not
// inherited on Windows).
#if defined(_WIN32)
constexpr int READ_FLAGS = O_RDONLY | O_BINARY | O_NOINHERIT;
#else
constexpr int READ_FLAGS = O_RDONLY | O_CLOEXEC;
#endif

}  // namespace

InputFile::~InputFile() {
    close();
}

bool InputFile::open(const char* path) {
    close();
    problem_ = {};
    const int fd = open_named(path, READ_FLAGS);
    if (fd < 0) {
        problem_ = file_problem(errno, path);
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        problem_ = {FileError::is_a_folder};
        return false;
    }
    identity_ = identity_of(fd);
    fd_ = fd;
    path_ = path;
    bad_ = false;
    return true;
}

void InputFile::close() {
    release();
    close_file();
}

void InputFile::close_file() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void InputFile::load(MemoryGuard& memory) {
    release();
    bad_ = false;
    if (fd_ < 0) return;
    struct stat info;
    const bool regular = fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
    // A regular file of no size may still give bytes (as files of /proc do).
    const std::size_t size =
        regular && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    loaded_ = true;
    if (size > 0 && map_whole(size)) return;
    read_whole(memory, size);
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
#if !defined(_WIN32)
    if (mapped_ > 0) munmap(bytes_, mapped_);
#endif
    if (mapped_ == 0) std::free(bytes_);
    bytes_ = nullptr;
    size_ = mapped_ = 0;
    loaded_ = false;
}

#if !defined(_WIN32)
namespace {

// Reserves `room` bytes of addresses, whole pages that read as zeros, from a
// multiple of `alignment` (a power of two, at least a page); null where the
// system will not.
char* reserve_room(std::size_t room, std::size_t alignment) {
    void* const reserved =
        mmap(nullptr, room + alignment, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(reserved);
    const std::uintptr_t aligned = (start + alignment - 1) & ~(alignment - 1);
    // What lies before and after the room goes back.
    if (aligned > start) munmap(reserved, aligned - start);
    munmap(reinterpret_cast<void*>(aligned + room), start + alignment - aligned);
    return reinterpret_cast<char*>(aligned);
}

}  // namespace
#endif

// Maps the file's `size` bytes with INPUT_PADDING bytes that may be read
// after them; false where the system will not. The file is mapped over room
// reserved for both: the bytes of its last page past its end read as zeros,
// and the pages after that one, where the padding reaches them (always when
// the file fills its last page), come from the reservation. A file of a large
// page or more starts at a large page's boundary, as the system places a
// mapping of it by itself: the page cache's large pieces are then mapped
// whole, with fewer faults (a 477 MB input: 3,000 against 5,000).
bool InputFile::map_whole(std::size_t size) {
#if defined(_WIN32)
    (void)size;
    return false;
#else
    static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (size > SIZE_MAX - INPUT_PADDING - page - LARGE_PAGE) return false;
    const std::size_t room = (size + INPUT_PADDING + page - 1) / page * page;
    char* const reserved = reserve_room(room, size >= LARGE_PAGE ? LARGE_PAGE : page);
    if (reserved == nullptr) return false;
    void* const map = mmap(reserved, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd_, 0);
    if (map == MAP_FAILED) {
        munmap(reserved, room);
        return false;
    }
    bytes_ = static_cast<char*>(map);
    size_ = size;
    mapped_ = room;
    return true;
#endif
}

// Reads the input to its end, or to the read that brought its first Ctrl-Z,
// into a buffer that starts at `size_hint` bytes and doubles as it fills,
// with room for INPUT_PADDING zero bytes after what it holds.
void InputFile::read_whole(MemoryGuard& memory, std::size_t size_hint) {
    std::size_t capacity = 0;
    for (;;) {
        if (size_ == capacity) {
            const std::size_t grown =
                capacity == 0 ? std::max(size_hint + 1, FIRST_READ_SIZE) : 2 * capacity;
            if (grown < capacity || grown > SIZE_MAX - INPUT_PADDING ||
                !memory.fits(grown - capacity))
                memory_exhausted();
            bytes_ = static_cast<char*>(reallocate(bytes_, grown + INPUT_PADDING));
            capacity = grown;
        }
        const std::size_t room = std::min(capacity - size_, MOST_READ_SIZE);
        ssize_t got;
        do {
            got = ::read(fd_, bytes_ + size_, static_cast<unsigned>(room));
        } while (got < 0 && errno == EINTR);
        if (got < 0) bad_ = true;
        if (got <= 0) break;
        const char* const piece = bytes_ + size_;
        size_ += static_cast<std::size_t>(got);
        if (std::memchr(piece, CTRL_Z, static_cast<std::size_t>(got)) != nullptr) break;
    }
    std::memset(bytes_ + size_, 0, INPUT_PADDING);
}

void TextBuffer::put(std::string_view text) {
    for (std::size_t lf; (lf = text.find('\n')) != std::string_view::npos;) {
        append(text.substr(0, lf));
        end_line();
        text.remove_prefix(lf + 1);
    }
    append(text);
}

void TextBuffer::append_across(std::string_view bytes) {
    while (bytes.size() > capacity_ - length_) {
        const std::size_t room = capacity_ - length_;
        if (room > 0) std::memcpy(data_ + length_, bytes.data(), room);
        length_ = capacity_;
        bytes.remove_prefix(room);
        make_room();
    }
    std::memcpy(data_ + length_, bytes.data(), bytes.size());
    length_ += bytes.size();
}

OutputFile::~OutputFile() {
    target_.abandon();
}

bool OutputFile::open(const char* path, const FileIdentity& input) {
    target_.abandon();
    failed_ = false;
    problem_ = {};
    if (target_.open(path, input)) return true;
    problem_ = target_.problem();
    return false;
}

bool OutputFile::write(const char* data, std::size_t size) {
    const int fd = target_.descriptor();
    if (fd < 0) failed_ = true;
    if (failed_) return false;
    if (target_.memory_backed() && !memory_->fits(size)) memory_exhausted();
    if (!write_fully(fd, data, size)) {
        failed_ = true;
        problem_ = file_problem(errno, nullptr);
    }
    return !failed_;
}

void OutputFile::close() {
    if (target_.descriptor() < 0) return;
    if (failed_) {
        target_.abandon();
    } else if (!target_.commit()) {
        failed_ = true;
        problem_ = target_.problem();
    }
}
