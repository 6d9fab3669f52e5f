// Windows has no signals to clean up after, no modes beyond read-only and no
// folder descriptors: the new file is named by its path, and MoveFileExW
// replaces the output with it. Every name goes to the wide functions, so
// that it reaches the system as typed, whatever the code page.

#include "platform/output_target.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/file_facts_windows.h"
#include "platform/output_folder.h"
#include "platform/output_target_names.h"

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

}  // namespace

void remove_pending_output() {
    if (pending_armed) _wunlink(pending_path);
    remove_pending_folder();
}

void install_cleanup_handlers() {}

void with_cleanup_signals_held(const std::function<void()>& work) {
    work();
}

void start_without_cleanup_signals(const std::function<void()>& start) {
    start();
}

bool OutputTarget::open_directly(const char* path) {
    fd_ = open_named(path, DIRECT_FLAGS, NEW_FILE_MODE);
    if (!fd_.valid()) return fail(errno, path);
    return true;
}

bool OutputTarget::open_as_it_is(const char* path, std::span<const FileIdentity> inputs) {
    // msvcrt's stat says a device does not exist: it is known by its name.
    if (names_a_device(path)) return open_directly(path);
    const DWORD attributes = GetFileAttributesW(wide_text(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const int error = errno_of_last_error();
        if (error != ENOENT) return fail(error, path);
        return open_beside(path, nullptr, inputs);
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return fail(EISDIR, path);
    Fd writable = open_named(path, O_WRONLY | O_BINARY | O_NOINHERIT);
    if (!writable.valid()) return fail(errno, path);
    const FileIdentity existing = identity_of(writable.get());
    writable.reset();
    return open_beside(path, &existing, inputs);
}

bool OutputTarget::open_beside(const char* path, const FileIdentity* existing,
                               std::span<const FileIdentity> inputs) {
    const PathParts split = split_path(path);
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
        if (one_of(*existing, inputs)) {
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
