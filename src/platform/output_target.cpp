#include "platform/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(_WIN32)
#if !defined(WIN32_LEAN_AND_MEAN)
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#endif

namespace {

// The new file's name: "." and the output's name (cut short so that the
// whole stays within a name's longest length), then the mark and random
// letters, so that a leftover is both hidden and recognisable.
constexpr std::size_t LONGEST_NAME = 255;
constexpr std::string_view NEW_FILE_MARK = ".kotelix-";
constexpr std::size_t RANDOM_LETTERS = 6;
constexpr int NAME_ATTEMPTS = 100;

std::string new_file_name(std::string_view target_name) {
    const std::size_t room = LONGEST_NAME - 1 - NEW_FILE_MARK.size() - RANDOM_LETTERS;
    std::string name = ".";
    name += target_name.substr(0, room);
    name += NEW_FILE_MARK;
    name.append(RANDOM_LETTERS, 'X');
    return name;
}

// Replaces the last RANDOM_LETTERS characters of `name` in place, so that
// trying another name allocates nothing.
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

// The part of `path` before its last separator, and the part after it.
struct Split {
    std::string folder;  // empty: the current folder
    std::string name;
};

#if defined(_WIN32)
constexpr std::string_view SEPARATORS = "/\\";
#else
constexpr std::string_view SEPARATORS = "/";
#endif

Split split_path(const std::string& path) {
    const std::size_t last = path.find_last_of(SEPARATORS);
    if (last == std::string::npos) return {"", path};
    return {path.substr(0, last + 1), path.substr(last + 1)};
}

}  // namespace

bool write_fully(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const auto wrote = ::write(fd, data, static_cast<unsigned>(size));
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

const char* OutputTarget::kept_copy() const {
    return kept_ ? new_path_.c_str() : nullptr;
}

bool OutputTarget::fail(int error, const char* path) {
    problem_ = file_problem(error, path);
    abandon();
    return false;
}

#if defined(_WIN32)

// Windows has no signals to clean up after, no modes beyond read-only and no
// folder descriptors: the new file is named by its path, and MoveFileExW
// replaces the output with it. Every name goes to the wide functions, so
// that it reaches the system as typed, whatever the code page.

namespace {

constexpr int DIRECT_FLAGS = O_WRONLY | O_CREAT | O_TRUNC | O_BINARY | O_NOINHERIT;
constexpr int NEW_FLAGS = O_RDWR | O_CREAT | O_EXCL | O_BINARY | O_NOINHERIT;
constexpr int NEW_FILE_MODE = S_IREAD | S_IWRITE;

// What remove_pending_output may reach: the new file while it exists, by its
// path, in a fixed buffer, since the process may be ending for want of
// memory. A path too long for it is not armed.
constexpr std::size_t LONGEST_PATH = 4096;
volatile bool pending_armed = false;
wchar_t pending_path[LONGEST_PATH + 1];

void arm(const std::string& path) {
    const std::wstring wide = wide_text(path);
    if (wide.size() > LONGEST_PATH) return;
    std::memcpy(pending_path, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    pending_armed = true;
}

// The errno value closest to a failed system call's own code.
int errno_of_last_error() {
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
            return ENOENT;
        case ERROR_PATH_NOT_FOUND:
            return ENOTDIR;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EBUSY;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        default:
            return EIO;
    }
}

}  // namespace

void remove_pending_output() {
    if (pending_armed) _wunlink(pending_path);
}

bool OutputTarget::open_directly(const char* path) {
    fd_ = open_named(path, DIRECT_FLAGS, NEW_FILE_MODE);
    if (!fd_.valid()) return fail(errno, path);
    return true;
}

bool OutputTarget::open(const char* path, const FileIdentity& input) {
    abandon();
    kept_ = false;
    problem_ = {};
    memory_backed_ = false;
    // msvcrt's stat says a device does not exist: it is known by its name.
    if (names_a_device(path)) return open_directly(path);
    const DWORD attributes = GetFileAttributesW(wide_text(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const int error = errno_of_last_error();
        if (error != ENOENT) return fail(error, path);
        return open_beside(path, nullptr, input);
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return fail(EISDIR, path);
    Fd writable = open_named(path, O_WRONLY | O_BINARY | O_NOINHERIT);
    if (!writable.valid()) return fail(errno, path);
    const FileIdentity existing = identity_of(writable.get());
    writable.reset();
    return open_beside(path, &existing, input);
}

bool OutputTarget::open_beside(const char* path, const FileIdentity* existing,
                               const FileIdentity& input) {
    const Split split = split_path(path);
    if (split.name.empty()) return open_directly(path);
    target_name_ = path;
    new_name_ = split.folder + new_file_name(split.name);
    new_path_ = new_name_;
    std::uint64_t state = random_seed();
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        pick_letters(new_name_, state);
        fd_ = open_named(new_name_.c_str(), NEW_FLAGS, NEW_FILE_MODE);
        if (fd_.valid() || errno != EEXIST) break;
    }
    if (!fd_.valid()) {
        const int error = errno;
        if (existing == nullptr || error != EACCES) return fail(error, path);
        if (same_file(*existing, input)) {
            problem_ = {FileError::input_not_replaceable};
            return false;
        }
        return open_directly(path);
    }
    new_path_ = new_name_;
    pending_ = true;
    arm(new_name_);
    kind_ = existing != nullptr ? Kind::replacement : Kind::fresh;
    return true;
}

bool OutputTarget::commit() {
    if (!fd_.valid()) return false;
    int error = 0;
    if (kind_ == Kind::replacement && _commit(fd_.get()) != 0) error = errno;
    if (!fd_.close() && error == 0) error = errno;
    if (kind_ == Kind::direct || error != 0) {
        abandon();
        return error == 0 || fail(error, target_name_.c_str());
    }
    const DWORD flags =
        MOVEFILE_REPLACE_EXISTING | (kind_ == Kind::replacement ? MOVEFILE_WRITE_THROUGH : 0);
    if (MoveFileExW(wide_text(new_name_).c_str(), wide_text(target_name_).c_str(), flags) == 0) {
        // The new file holds the whole output: it stays, and is named.
        pending_ = false;
        pending_armed = false;
        kept_ = true;
        return fail(errno_of_last_error(), nullptr);
    }
    pending_ = false;
    pending_armed = false;
    abandon();
    return true;
}

void OutputTarget::abandon() {
    fd_.reset();
    if (pending_) {
        _wunlink(wide_text(new_name_).c_str());
        pending_armed = false;
    }
    pending_ = false;
    kind_ = Kind::direct;
}

#else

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
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
}

// Installed once, for the signals that still have their default action: one
// that the caller ignores (nohup) stays ignored, and a handler of the
// caller's own (a test harness running the tool in its process) stays.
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

// Holds the cleanup signals back while the new file comes or goes, so that
// the handler sees it armed exactly while it exists under its name.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal_number : CLEANUP_SIGNALS)
            sigaddset(&held, signal_number);
        sigprocmask(SIG_BLOCK, &held, &old_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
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
    if (pending_armed) unlinkat(pending_folder, pending_name, 0);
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

bool OutputTarget::open(const char* path, const FileIdentity& input) {
    abandon();
    kept_ = false;
    problem_ = {};
    memory_backed_ = false;
    // Asked before any link is followed by hand: the system follows every
    // link, /proc's links to pipes and sockets too, which name no path.
    struct stat info;
    if (::stat(path, &info) != 0) {
        if (errno != ENOENT) return fail(errno, path);
        return open_beside(path, nullptr, input);
    }
    if (!S_ISREG(info.st_mode)) return open_directly(path);
    const FileIdentity existing{static_cast<unsigned long long>(info.st_dev),
                                static_cast<unsigned long long>(info.st_ino), true};
    return open_beside(path, &existing, input);
}

bool OutputTarget::open_beside(const char* path, const FileIdentity* existing,
                               const FileIdentity& input) {
    std::string target = path;
    if (!end_of_links(target)) return fail(ELOOP, path);
    Split split = split_path(target);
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
        if (same_file(*existing, input)) {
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

#endif
