#include "platform/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/cleanup.h"
#include "platform/hidden_sibling.h"
#include "platform/memory_limit.h"

namespace {

constexpr int DIRECT_FLAGS = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
constexpr int NEW_FLAGS = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
constexpr mode_t NEW_FILE_MODE = 0664;  // less the umask
// An existing output's new file is private until it has the old one's mode.
constexpr mode_t PRIVATE_MODE = 0600;
// The links the kernel follows in one name before it gives up (ELOOP).
constexpr int MAX_LINK_HOPS = 40;

// Follows `path` through symbolic links to the file they end at, which need
// not exist; a relative link is taken from its own folder. False for a chain
// longer than the system follows.
bool end_of_links(std::string& path) {
    for (int hop = 0; hop <= MAX_LINK_HOPS; ++hop) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
        std::string link(static_cast<std::size_t>(info.st_size) + 1, '\0');
        const ssize_t length = readlink(path.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) return true;
        link.resize(static_cast<std::size_t>(length));
        path = link[0] == '/' ? link : split_path(path).folder + link;
    }
    return false;
}

// The descriptor that a name of this process's own descriptors stands for
// (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N); -1 for any other
// name.
int descriptor_named(std::string_view path) {
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.starts_with(folder) || path.size() == folder.size()) continue;
        int fd = 0;
        for (const char c : path.substr(folder.size())) {
            if (c < '0' || c > '9' || fd > 100000000) return -1;
            fd = fd * 10 + (c - '0');
        }
        return fd;
    }
    return -1;
}

// A socket cannot be opened by name, not even through /proc's link to it:
// the process's own descriptor is taken again instead, when it is the file
// the name leads to.
Fd reopen_socket(const char* path, const struct stat& info) {
    const int fd = descriptor_named(path);
    struct stat own;
    if (fd < 0 || fstat(fd, &own) != 0 || own.st_dev != info.st_dev || own.st_ino != info.st_ino)
        return Fd();
    return Fd(fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

Fd open_folder(const std::string& folder) {
    const char* name = folder.empty() ? "." : folder.c_str();
    Fd fd(::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
#if defined(O_PATH)
    // A folder that may be searched but not listed; it cannot be synced.
    if (!fd.valid()) fd = Fd(::open(name, O_PATH | O_DIRECTORY | O_CLOEXEC));
#endif
    return fd;
}

}  // namespace

bool OutputTarget::open_directly(const char* path) {
    fd_ = open_named(path, DIRECT_FLAGS, NEW_FILE_MODE);
    if (!fd_.valid() && errno == ENXIO) {
        struct stat info;
        if (::stat(path, &info) == 0 && S_ISSOCK(info.st_mode)) fd_ = reopen_socket(path, info);
        if (!fd_.valid()) errno = ENXIO;
    }
    if (!fd_.valid()) return fail(errno, path);
    memory_backed_ = ::memory_backed(fd_.get());
    return true;
}

bool OutputTarget::open_own_descriptor(int own) {
    fd_ = Fd(fcntl(own, F_DUPFD_CLOEXEC, 0));
    if (!fd_.valid()) return fail(errno, nullptr);
    memory_backed_ = ::memory_backed(fd_.get());
    return true;
}

bool OutputTarget::open_as_it_is(const char* path, std::span<const FileIdentity> inputs) {
    // Written where the descriptor stands, as the shell's `>>` or `>` left
    // it: a new file renamed over it would cut off what the shell writes
    // after the run.
    if (const int own = descriptor_named(path); own >= 0 && fcntl(own, F_GETFD) != -1)
        return open_own_descriptor(own);
    // Asked before any link is followed by hand: the system follows every
    // link, /proc's links to pipes and sockets too, which name no path.
    struct stat info;
    if (::stat(path, &info) != 0) {
        if (errno != ENOENT) return fail(errno, path);
        return open_beside(path, nullptr, inputs);
    }
    if (!S_ISREG(info.st_mode)) return open_directly(path);
    const FileIdentity existing{static_cast<unsigned long long>(info.st_dev),
                                static_cast<unsigned long long>(info.st_ino), true};
    return open_beside(path, &existing, inputs);
}

bool OutputTarget::open_beside(const char* path, const FileIdentity* existing,
                               std::span<const FileIdentity> inputs) {
    std::string target = path;
    if (!end_of_links(target)) return fail(ELOOP, path);
    PathParts split = split_path(target);
    if (split.name.empty()) return open_directly(path);
    struct stat info = {};
    if (existing != nullptr) {
        // Refused as a write in place would be: a rename would pass over the
        // file's mode.
        const Fd writable(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        if (!writable.valid()) return fail(errno, path);
        if (fstat(writable.get(), &info) != 0) return fail(EIO, path);
    }
    folder_fd_ = open_folder(split.folder);
    if (!folder_fd_.valid()) return fail(errno, path);
    target_name_ = std::move(split.name);
    // Everything is allocated before the new file is made.
    new_path_.reserve(split.folder.size() + LONGEST_NAME);
    install_cleanup_handlers();
    const int made = make_hidden_sibling("", target_name_, new_name_, [&](const std::string& name) {
        // Made and noted in one change, so that the cleanup never meets it
        // unnoted, nor removes a file of that name that was not made here.
        const PendingChange change;
        fd_ = Fd(openat(folder_fd_.get(), name.c_str(), NEW_FLAGS,
                        existing != nullptr ? PRIVATE_MODE : NEW_FILE_MODE));
        if (!fd_.valid()) return errno;
        note_pending_file(folder_fd_.get(), name.c_str());
        return 0;
    });
    if (made != 0) {
        const int error = made;
        // A folder where no file can be made, holding a file that may be
        // written: written directly, as there is no other way, unless a
        // failed write would take the input with it.
        if (existing == nullptr || (error != EACCES && error != EPERM)) return fail(error, path);
        abandon();
        if (one_of(*existing, inputs)) {
            problem_ = {FileError::input_not_replaceable};
            return false;
        }
        return open_directly(path);
    }
    new_path_.assign(split.folder);
    new_path_ += new_name_;
    pending_ = true;
    memory_backed_ = ::memory_backed(fd_.get());
    if (existing != nullptr) {
        // The owner first: changing it may clear the set-user-ID bits that
        // the mode then sets again. A process that may not give the file
        // away keeps it as its own.
        [[maybe_unused]] const int given = fchown(fd_.get(), info.st_uid, info.st_gid);
        [[maybe_unused]] const int moded = fchmod(fd_.get(), info.st_mode & 07777);
    }
    kind_ = existing != nullptr ? Kind::replacement : Kind::fresh;
    return true;
}

bool OutputTarget::commit() {
    if (!fd_.valid()) return false;
    const bool replaces = kind_ == Kind::replacement;
    int error = 0;
    if (replaces && fsync(fd_.get()) != 0) error = errno;
    if (!fd_.close() && error == 0) error = errno;
    if (error != 0) return fail(error, nullptr);
    if (kind_ == Kind::direct) {
        abandon();
        return true;
    }
    {
        const PendingChange change;
        if (renameat(folder_fd_.get(), new_name_.c_str(), folder_fd_.get(), target_name_.c_str()) !=
            0)
            error = errno;
        // Renamed, or kept: either way the cleanup may not remove it now.
        forget_pending_file();
    }
    pending_ = false;
    if (error != 0) {
        // The new file holds the whole output: it stays, and is named.
        kept_ = true;
        return fail(error, nullptr);
    }
    // Only a folder opened for reading can be synced; a failure here leaves
    // the new content in place all the same.
    if (replaces) fsync(folder_fd_.get());
    abandon();
    return true;
}

void OutputTarget::abandon() {
    fd_.reset();
    if (pending_) {
        const PendingChange change;
        unlinkat(folder_fd_.get(), new_name_.c_str(), 0);
        forget_pending_file();
    }
    pending_ = false;
    folder_fd_.reset();
    kind_ = Kind::direct;
}
