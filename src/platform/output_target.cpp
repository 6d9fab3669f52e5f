#include "platform/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>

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

#if defined(_WIN32)

// Windows has no signals to clean up after, no modes beyond read-only and no
// folder descriptors: the new file is named by its path, and
// MoveFileExA replaces the output with it (the names are taken in the same
// code page as the C runtime's open takes them).

namespace {

constexpr int DIRECT_FLAGS = O_WRONLY | O_CREAT | O_TRUNC | O_BINARY | O_NOINHERIT;
constexpr int NEW_FLAGS = O_RDWR | O_CREAT | O_EXCL | O_BINARY | O_NOINHERIT;
constexpr int NEW_FILE_MODE = S_IREAD | S_IWRITE;

// What remove_pending_output may reach: the new file while it exists, by its
// path, in a fixed buffer, since the process may be ending for want of
// memory. A path too long for it is not armed.
constexpr std::size_t LONGEST_PATH = 4096;
volatile bool pending_armed = false;
char pending_path[LONGEST_PATH + 1];

void arm(const std::string& path) {
    if (path.size() > LONGEST_PATH) return;
    std::memcpy(pending_path, path.c_str(), path.size() + 1);
    pending_armed = true;
}

}  // namespace

void remove_pending_output() {
    if (pending_armed) _unlink(pending_path);
}

bool OutputTarget::open(const char* path) {
    abandon();
    kept_ = false;
    struct stat info;
    const bool exists = ::stat(path, &info) == 0;
    if ((exists && !S_ISREG(info.st_mode)) || (!exists && errno != ENOENT)) {
        fd_ = ::open(path, DIRECT_FLAGS, NEW_FILE_MODE);
        return fd_ >= 0;
    }
    if (exists) {
        const int writable = ::open(path, O_WRONLY | O_BINARY | O_NOINHERIT);
        if (writable < 0) return false;
        ::close(writable);
    }
    const Split split = split_path(path);
    if (split.name.empty()) {
        fd_ = ::open(path, DIRECT_FLAGS, NEW_FILE_MODE);
        return fd_ >= 0;
    }
    target_name_ = path;
    new_name_ = split.folder + new_file_name(split.name);
    std::uint64_t state = random_seed();
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        pick_letters(new_name_, state);
        fd_ = ::open(new_name_.c_str(), NEW_FLAGS, NEW_FILE_MODE);
        if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) {
        if (!exists || errno != EACCES) return false;
        fd_ = ::open(path, DIRECT_FLAGS, NEW_FILE_MODE);
        return fd_ >= 0;
    }
    pending_ = true;
    arm(new_name_);
    kind_ = exists ? Kind::replacement : Kind::fresh;
    return true;
}

bool OutputTarget::commit(char*, std::size_t) {
    if (fd_ < 0) return false;
    bool ok = kind_ != Kind::replacement || _commit(fd_) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (kind_ == Kind::direct) return ok;
    const DWORD flags =
        MOVEFILE_REPLACE_EXISTING | (kind_ == Kind::replacement ? MOVEFILE_WRITE_THROUGH : 0);
    ok = ok && MoveFileExA(new_name_.c_str(), target_name_.c_str(), flags) != 0;
    if (ok) {
        pending_ = false;
        pending_armed = false;
    }
    abandon();
    return ok;
}

void OutputTarget::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (pending_) {
        _unlink(new_name_.c_str());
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
// not exist; a relative link is taken from its own folder. A loop stops after
// MAX_LINK_HOPS, and opening the path then fails as it would have.
std::string end_of_links(std::string path) {
    for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        std::string link(static_cast<std::size_t>(info.st_size) + 1, '\0');
        const ssize_t length = readlink(path.c_str(), link.data(), link.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) break;
        link.resize(static_cast<std::size_t>(length));
        path = link[0] == '/' ? link : split_path(path).folder + link;
    }
    return path;
}

int open_folder(const std::string& folder) {
    const char* name = folder.empty() ? "." : folder.c_str();
    int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#if defined(O_PATH)
    // A folder that may be searched but not listed; it cannot be synced.
    if (fd < 0) fd = ::open(name, O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
    return fd;
}

}  // namespace

bool OutputTarget::open(const char* path) {
    abandon();
    kept_ = false;
    const std::string target = end_of_links(path);
    struct stat info;
    const bool exists = ::stat(target.c_str(), &info) == 0;
    if ((exists && !S_ISREG(info.st_mode)) || (!exists && errno != ENOENT)) {
        fd_ = ::open(path, DIRECT_FLAGS, NEW_FILE_MODE);
        return fd_ >= 0;
    }
    Split split = split_path(target);
    if (split.name.empty()) {
        fd_ = ::open(path, DIRECT_FLAGS, NEW_FILE_MODE);
        return fd_ >= 0;
    }
    if (exists) {
        // Refused as a write in place would be; kept for the copy when other
        // names share the file.
        const int writable = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (writable < 0) return false;
        if (info.st_nlink > 1)
            linked_fd_ = writable;
        else
            ::close(writable);
    }
    folder_fd_ = open_folder(split.folder);
    if (folder_fd_ < 0) {
        abandon();
        return false;
    }
    target_name_ = std::move(split.name);
    new_name_ = new_file_name(target_name_);
    new_path_ = split.folder + new_name_;
    install_cleanup_handlers();
    std::uint64_t state = random_seed();
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        pick_letters(new_name_, state);
        const SignalsHeld held;
        fd_ =
            openat(folder_fd_, new_name_.c_str(), NEW_FLAGS, exists ? PRIVATE_MODE : NEW_FILE_MODE);
        if (fd_ >= 0) {
            arm(folder_fd_, new_name_);
            break;
        }
        if (errno != EEXIST) break;
    }
    if (fd_ < 0) {
        // A folder where no file can be made, holding a file that may be
        // written: written in place, as there is no other way.
        const bool in_place = exists && (errno == EACCES || errno == EPERM);
        abandon();
        if (!in_place) return false;
        fd_ = ::open(path, DIRECT_FLAGS, NEW_FILE_MODE);
        return fd_ >= 0;
    }
    std::memcpy(new_path_.data() + new_path_.size() - RANDOM_LETTERS,
                new_name_.data() + new_name_.size() - RANDOM_LETTERS, RANDOM_LETTERS);
    pending_ = true;
    if (exists) {
        // The owner first: changing it may clear the set-user-ID bits that
        // the mode then sets again. A process that may not give the file
        // away keeps it as its own.
        [[maybe_unused]] const int given = fchown(fd_, info.st_uid, info.st_gid);
        [[maybe_unused]] const int moded = fchmod(fd_, info.st_mode & 07777);
    }
    kind_ = !exists ? Kind::fresh : linked_fd_ >= 0 ? Kind::linked : Kind::replacement;
    return true;
}

bool OutputTarget::commit(char* scratch, std::size_t size) {
    if (fd_ < 0) return false;
    const bool replaces = kind_ == Kind::replacement || kind_ == Kind::linked;
    bool ok = !replaces || fsync(fd_) == 0;
    if (kind_ == Kind::linked) {
        ok = ok && copy_into_linked(scratch, size);
        abandon();
        return ok;
    }
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (kind_ == Kind::direct || !ok) {
        abandon();
        return ok;
    }
    {
        const SignalsHeld held;
        ok = renameat(folder_fd_, new_name_.c_str(), folder_fd_, target_name_.c_str()) == 0;
        if (ok) pending_armed = 0;
    }
    if (ok) {
        pending_ = false;
        // Only a folder opened for reading can be synced; a failure here
        // leaves the new content in place all the same.
        if (replaces) fsync(folder_fd_);
    }
    abandon();
    return ok;
}

// Copies the synced new file into the hard-linked output in place. From the
// moment the output is cut, the new file may be the only whole copy of
// either content, so it stays unless the copy succeeds.
bool OutputTarget::copy_into_linked(char* scratch, std::size_t size) {
    {
        const SignalsHeld held;
        pending_armed = 0;
    }
    pending_ = false;
    bool ok = ftruncate(linked_fd_, 0) == 0;
    for (off_t at = 0; ok;) {
        const ssize_t got = pread(fd_, scratch, size, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        ok = write_fully(linked_fd_, scratch, static_cast<std::size_t>(got));
        at += got;
    }
    ok = ok && fsync(linked_fd_) == 0;
    ok = ::close(linked_fd_) == 0 && ok;
    linked_fd_ = -1;
    if (ok)
        unlinkat(folder_fd_, new_name_.c_str(), 0);
    else
        kept_ = true;
    return ok;
}

void OutputTarget::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (pending_) {
        const SignalsHeld held;
        unlinkat(folder_fd_, new_name_.c_str(), 0);
        pending_armed = 0;
    }
    pending_ = false;
    if (linked_fd_ >= 0) ::close(linked_fd_);
    linked_fd_ = -1;
    if (folder_fd_ >= 0) ::close(folder_fd_);
    folder_fd_ = -1;
    kind_ = Kind::direct;
}

#endif
