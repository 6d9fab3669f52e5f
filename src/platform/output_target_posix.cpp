#include "platform/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/memory_limit.h"
#include "platform/output_folder.h"
#include "platform/output_target_names.h"

namespace {

constexpr int DIRECT_FLAGS = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
constexpr int NEW_FLAGS = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
constexpr mode_t NEW_FILE_MODE = 0664;  // less the umask
// An existing output's new file is private until it has the old one's mode.
constexpr mode_t PRIVATE_MODE = 0600;
// The links the kernel follows in one name before it gives up (ELOOP).
constexpr int MAX_LINK_HOPS = 40;

// What the signal handler may reach: the new file while it exists, named
// within its folder's descriptor and kept in a fixed buffer, since a handler
// may not allocate.
volatile std::sig_atomic_t pending_armed = 0;
int pending_folder = -1;
char pending_name[LONGEST_NAME + 1];

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void remove_pending_and_end(int signal_number) {
    remove_pending_output();
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigaction(signal_number, &plain, nullptr);
    raise(signal_number);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
}

// Holds the cleanup signals back on this thread while the new file comes or
// goes, so that the handler sees it armed exactly while it exists under its
// name; the threads of the process that might take them meanwhile hold them
// back for good (start_without_cleanup_signals).
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal_number : CLEANUP_SIGNALS)
            sigaddset(&held, signal_number);
        pthread_sigmask(SIG_BLOCK, &held, &old_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t old_;
};

void arm(int folder, const std::string& name) {
    std::memcpy(pending_name, name.c_str(), name.size() + 1);
    pending_folder = folder;
    pending_armed = 1;
}

}  // namespace

void remove_pending_output() {
    // The new file first: it may lie in the pending folder.
    if (pending_armed) unlinkat(pending_folder, pending_name, 0);
    remove_pending_folder();
}

void with_cleanup_signals_held(const std::function<void()>& work) {
    const SignalsHeld held;
    work();
}

void start_without_cleanup_signals(const std::function<void()>& start) {
    with_cleanup_signals_held(start);
}

// A signal that the caller ignores (nohup) stays ignored, and a handler of
// the caller's own (a test harness running the tool in its process) stays.
void install_cleanup_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (const int signal_number : CLEANUP_SIGNALS) {
        struct sigaction old = {};
        if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction cleanup = {};
        cleanup.sa_handler = remove_pending_and_end;
        sigfillset(&cleanup.sa_mask);
        sigaction(signal_number, &cleanup, nullptr);
    }
}

namespace {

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

bool OutputTarget::open_as_it_is(const char* path, std::span<const FileIdentity> inputs) {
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
    new_name_ = new_file_name(target_name_);
    new_path_ = split.folder + new_name_;
    install_cleanup_handlers();
    std::uint64_t state = random_seed();
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        pick_letters(new_name_, state);
        const SignalsHeld held;
        fd_ = Fd(openat(folder_fd_.get(), new_name_.c_str(), NEW_FLAGS,
                        existing != nullptr ? PRIVATE_MODE : NEW_FILE_MODE));
        if (fd_.valid()) {
            arm(folder_fd_.get(), new_name_);
            break;
        }
        if (errno != EEXIST) break;
    }
    if (!fd_.valid()) {
        const int error = errno;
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
    std::memcpy(new_path_.data() + new_path_.size() - RANDOM_LETTERS,
                new_name_.data() + new_name_.size() - RANDOM_LETTERS, RANDOM_LETTERS);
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
        const SignalsHeld held;
        if (renameat(folder_fd_.get(), new_name_.c_str(), folder_fd_.get(), target_name_.c_str()) !=
            0)
            error = errno;
        // Renamed, or kept: either way no signal may remove it now.
        pending_armed = 0;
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
        const SignalsHeld held;
        unlinkat(folder_fd_.get(), new_name_.c_str(), 0);
        pending_armed = 0;
    }
    pending_ = false;
    folder_fd_.reset();
    kind_ = Kind::direct;
}
