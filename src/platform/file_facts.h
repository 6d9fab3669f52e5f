// What the tool needs to know about a file beyond its bytes: why the system
// refused it, which file a descriptor is, where its pages live, and its name
// as the system's file functions take it.
#pragma once

#include <string>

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

// Whether what is written to `fd` stays in memory (tmpfs, ramfs), where it
// counts against the process's memory limit.
bool memory_backed(int fd);

// Opens `path`, a name in UTF-8, as open() does (none, with errno set, when
// it cannot); on Windows through the wide file functions, so that any name
// reaches the system as typed.
Fd open_named(const char* path, int flags, int mode = 0);

#if defined(_WIN32)
// `text` in UTF-8 as the wide text the system's file functions take.
std::wstring wide_text(const std::string& text);
// Whether the last part of `path` names a device (NUL, CON, PRN, AUX, COM1
// to COM9, LPT1 to LPT9, in any case, with or without an extension).
bool names_a_device(const std::string& path);
#endif
