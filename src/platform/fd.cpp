#include "platform/fd.h"

#include <unistd.h>

void Fd::reset(int fd) {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

bool Fd::close() {
    const int fd = release();
    return fd < 0 || ::close(fd) == 0;
}
