// A file descriptor with one owner, which closes it: no path of a function
// can forget it, and an owner that hands it on says so (release()).
#pragma once

#include <cstddef>

class Fd {
  public:
    Fd() = default;
    // Takes `fd` (-1 for none).
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    // The descriptor, still owned; -1 when there is none.
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it; -1 when there is none.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor, if any, and takes `fd`. A failed close goes
    // unnoticed: only a file whose bytes matter needs close(), and that one
    // says so.
    void reset(int fd = -1);
    // Closes the descriptor; false, with errno set, when the system reports
    // a failure (a write it could not complete shows here, on some file
    // systems only here). True when there was none.
    bool close();

  private:
    int fd_ = -1;
};

// Writes all `size` bytes, of any size, in as many writes as the system
// needs (again after an interruption or a short write); false when the
// system refused a write. Safe in a signal handler.
bool write_fully(int fd, const char* data, std::size_t size);
