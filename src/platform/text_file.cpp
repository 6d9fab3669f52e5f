#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"

namespace {

constexpr char CTRL_Z = 0x1A;

// The descriptors are opened in binary mode everywhere: this layer does the
// line-end and Ctrl-Z handling itself, so every system reads and writes the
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
    std::free(buffer_);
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
    if (buffer_ == nullptr) buffer_ = static_cast<char*>(allocate(BUFFER_SIZE));
    fd_ = fd;
    path_ = path;
    pos_ = end_ = 0;
    held_cr_ = input_ended_ = eof_ = fail_ = bad_ = false;
    line_number_ = 0;
    return true;
}

void InputFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Drops the CR of every CR LF pair in buffer_[0, length); returns the new
// length. A CR at the very end is held back until the next byte is known.
std::size_t InputFile::translate_line_ends(std::size_t length) {
    char* cr = static_cast<char*>(std::memchr(buffer_, '\r', length));
    if (cr != nullptr) {
        std::size_t to = static_cast<std::size_t>(cr - buffer_);
        for (std::size_t from = to; from < length; ++from) {
            const char c = buffer_[from];
            if (c == '\r' && from + 1 < length && buffer_[from + 1] == '\n') continue;
            buffer_[to++] = c;
        }
        length = to;
    }
    if (length > 0 && buffer_[length - 1] == '\r' && !input_ended_) {
        held_cr_ = true;
        --length;
    }
    return length;
}

// Fills the buffer with the next bytes of the input, line ends translated.
// Returns false when no byte is left.
bool InputFile::refill() {
    pos_ = end_ = 0;
    while (!input_ended_) {
        std::size_t length = 0;
        if (held_cr_) {
            buffer_[length++] = '\r';
            held_cr_ = false;
        }
        ssize_t got;
        do {
            got = ::read(fd_, buffer_ + length, BUFFER_SIZE - length);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            bad_ = true;
            got = 0;
        }
        if (got == 0) input_ended_ = true;
        char* ctrl_z = static_cast<char*>(std::memchr(buffer_ + length, CTRL_Z, got));
        if (ctrl_z != nullptr) {
            got = ctrl_z - (buffer_ + length);
            input_ended_ = true;
        }
        end_ = translate_line_ends(length + static_cast<std::size_t>(got));
        if (end_ > 0) return true;
    }
    return false;
}

std::size_t InputFile::read_line(char* out, std::size_t size) {
    if (eof_ || fail_ || fd_ < 0) {
        out[0] = '\0';
        fail_ = true;
        return 0;
    }
    ++line_number_;
    const std::size_t limit = size - 1;
    std::size_t n = 0;
    for (;;) {
        if (pos_ == end_ && !refill()) {
            eof_ = true;
            if (n == 0) fail_ = true;
            break;
        }
        const std::size_t available = end_ - pos_;
        const std::size_t room = limit - n;
        // An LF right after the last character that fits still ends the line.
        const std::size_t window = available < room + 1 ? available : room + 1;
        const char* start = buffer_ + pos_;
        const char* lf = static_cast<const char*>(std::memchr(start, '\n', window));
        if (lf != nullptr) {
            const std::size_t k = static_cast<std::size_t>(lf - start);
            std::memcpy(out + n, start, k);
            n += k;
            pos_ += k + 1;
            break;
        }
        if (available <= room) {
            std::memcpy(out + n, start, available);
            n += available;
            pos_ = end_;
            continue;
        }
        std::memcpy(out + n, start, room);
        n += room;
        pos_ += room;
        fail_ = true;
        break;
    }
    out[n] = '\0';
    return n;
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
