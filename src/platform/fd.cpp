#include "platform/fd.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// The most bytes that one write asks for. Windows takes the count as an
// unsigned int and gives back what was written as an int; Linux writes at
// most a page less than 2 GiB in one call anyway.
constexpr std::size_t MOST_WRITE_SIZE = std::size_t{1} << 30;

}  // namespace

void Fd::reset(int fd) {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

bool Fd::close() {
    const int fd = release();
    return fd < 0 || ::close(fd) == 0;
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
