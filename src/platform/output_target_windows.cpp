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

#include "platform/cleanup.h"
#include "platform/file_facts_windows.h"
#include "platform/hidden_sibling.h"

namespace {

constexpr int DIRECT_FLAGS = O_WRONLY | O_CREAT | O_TRUNC | O_BINARY | O_NOINHERIT;
constexpr int NEW_FLAGS = O_RDWR | O_CREAT | O_EXCL | O_BINARY | O_NOINHERIT;
constexpr int NEW_FILE_MODE = S_IREAD | S_IWRITE;

}  // namespace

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
    const int made =
        make_hidden_sibling(split.folder, split.name, new_name_, [&](const std::string& name) {
            const PendingChange change;
            fd_ = open_named(name.c_str(), NEW_FLAGS, NEW_FILE_MODE);
            if (!fd_.valid()) return errno;
            note_pending_file(-1, name.c_str());
            return 0;
        });
    if (made != 0) {
        const int error = made;
        if (existing == nullptr || error != EACCES) return fail(error, path);
        if (one_of(*existing, inputs)) {
            problem_ = {FileError::input_not_replaceable};
            return false;
        }
        return open_directly(path);
    }
    new_path_ = new_name_;
    pending_ = true;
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
    const std::wstring from = wide_text(new_name_);
    const std::wstring to = wide_text(target_name_);
    bool moved = false;
    {
        const PendingChange change;
        moved = MoveFileExW(from.c_str(), to.c_str(), flags) != 0;
        if (!moved) error = errno_of_last_error();
        // Renamed, or kept: either way the cleanup may not remove it now.
        forget_pending_file();
    }
    pending_ = false;
    if (!moved) {
        // The new file holds the whole output: it stays, and is named.
        kept_ = true;
        return fail(error, nullptr);
    }
    abandon();
    return true;
}

void OutputTarget::abandon() {
    fd_.reset();
    if (pending_) {
        const std::wstring name = wide_text(new_name_);
        const PendingChange change;
        _wunlink(name.c_str());
        forget_pending_file();
    }
    pending_ = false;
    kind_ = Kind::direct;
}
