// What the tool needs to know about a file beyond its bytes: why the system
// refused it, which file a descriptor is, and its name as the system's file
// functions take it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/fd.h"

// Why a file could not be opened or written, sorted into the cases a user
// can act on; `other` keeps the system's own code.
enum class FileError {
    none,
    no_such_folder,
    no_such_file,
    is_a_folder,
    no_permission,
    read_only,
    no_space,
    name_too_long,
    too_many_links,
    busy,
    not_permitted,
    too_large,
    reader_gone,
    // The output is the input, and no new file can be made beside it: a
    // write in place would put the input at stake.
    input_not_replaceable,
    // The input changed while the run used it (FileVersion): its name leads
    // to another file, its size differs, or its time of writing does, with
    // or without other bytes.
    input_replaced,
    input_resized,
    input_rewritten,
    other,
};

struct FileProblem {
    FileError kind = FileError::none;
    int code = 0;  // the system's code, for `other`
};

// The problem behind the system's error `error` (an errno value) met on
// `path` (null when unknown): a missing name is told apart as a missing
// folder or a missing file by a look at its folder.
FileProblem file_problem(int error, const char* path);

// Which file an open descriptor is: the same file under every name.
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long file = 0;
    bool known = false;
};

FileIdentity identity_of(int fd);

inline bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.device == b.device && a.file == b.file;
}
// Whether `file` is one of `files` (same_file()).
inline bool one_of(const FileIdentity& file, std::span<const FileIdentity> files) {
    for (const FileIdentity& other : files)
        if (same_file(file, other)) return true;
    return false;
}

// What shows that a file changed between two looks at it: which file it
// is, its size and the time of its last write. Not the time of its last
// change of any kind: that one moves without a byte changing (a mode, a
// link, the copy of a file up into an overlay's upper layer that the run's
// own opening of the input as its output makes). Only a regular file has
// one (`known`): a pipe or a device has no content to compare.
struct FileVersion {
    FileIdentity identity;
    unsigned long long size = 0;
    long long written = 0;  // in the system's units
    bool known = false;
};

FileVersion version_of(int fd);
// The version of the file that `path` leads to now.
FileVersion version_of_named(const char* path);
// Why `now` is not the file `before` was: none when it is; no_such_file
// when the name leads to no regular file any more. Nothing when `before` is
// not known.
FileError change_between(const FileVersion& before, const FileVersion& now);

// Opens `path`, a name in UTF-8, as open() does (none, with errno set, when
// it cannot); on Windows through the wide file functions, so that any name
// reaches the system as typed.
Fd open_named(const char* path, int flags, int mode = 0);
// Opens `path` for reading as open_named() does, in binary mode: the line
// ends and Ctrl-Z are the tool's own to handle, so that every system reads
// the same bytes. Like every descriptor of the tool, it is not handed on to
// child processes.
Fd open_to_read(const char* path);

// Whether `path` names a folder.
bool is_folder(const std::string& path);

// The characters that end a folder's name in a path: '/', and on Windows
// '\\' too.
extern const std::string_view PATH_SEPARATORS;

// A path cut after its last separator.
struct PathParts {
    std::string folder;  // up to and with the separator; empty for a bare name
    std::string name;    // empty for a path that ends in a separator
};
PathParts split_path(std::string_view path);
