/*
 * Holds the parts of file facts that every system shares: cutting a path at its last separator,
 * comparing two versions of a file, and sorting an errno value into a FileError. file_problem()
 * leans on split_path() and on each system's is_folder() and PATH_SEPARATORS to tell a missing
 * folder from a missing file.
 */
#include "platform/file_facts.h"

#include <cerrno>

namespace {

// The folder that would hold `path`; "." for a bare name.
std::string folder_of(std::string_view path) {
    std::string folder = split_path(path).folder;
    return folder.empty() ? "." : folder;
}

FileError missing_name(const char* path) {
    if (path == nullptr) return FileError::no_such_file;
    const std::string_view name(path);
    if (name.empty()) return FileError::no_such_file;
    // A name that ends in a separator asked for a folder, so "out/" missing gives no_such_folder.
    if (PATH_SEPARATORS.find(name.back()) != std::string_view::npos)
        return FileError::no_such_folder;
    // Otherwise the parent decides: for "a/b.txt" with "a/" present the file is missing, and
    // without it the folder is.
    return is_folder(folder_of(name)) ? FileError::no_such_file : FileError::no_such_folder;
}

}  // namespace

PathParts split_path(std::string_view path) {
    const std::size_t last = path.find_last_of(PATH_SEPARATORS);
    // For "dir/sub/f.txt" last is 7, giving folder "dir/sub/" and name "f.txt"; with no separator
    // the whole path is the name.
    if (last == std::string_view::npos) return {"", std::string(path)};
    return {std::string(path.substr(0, last + 1)), std::string(path.substr(last + 1))};
}

FileError change_between(const FileVersion& before, const FileVersion& now) {
    if (!before.known) return FileError::none;
    if (!now.known) return FileError::no_such_file;
    // The checks go from coarsest to finest, so a replaced file reports input_replaced even when
    // its size differs too.
    if (!same_file(before.identity, now.identity)) return FileError::input_replaced;
    if (before.size != now.size) return FileError::input_resized;
    if (before.written != now.written) return FileError::input_rewritten;
    return FileError::none;
}

FileProblem file_problem(int error, const char* path) {
    switch (error) {
        case 0:
            return {};
        case ENOENT:
            return {missing_name(path)};
        case ENOTDIR:
            return {FileError::no_such_folder};
        case EISDIR:
            return {FileError::is_a_folder};
        case EACCES:
            // Windows refuses a folder opened as a file as a matter of access.
            if (path != nullptr && is_folder(path)) return {FileError::is_a_folder};
            return {FileError::no_permission};
        case EROFS:
            return {FileError::read_only};
        case ENOSPC:
#if defined(EDQUOT)
        case EDQUOT:
#endif
            return {FileError::no_space};
        case ENAMETOOLONG:
            return {FileError::name_too_long};
        case ELOOP:
            return {FileError::too_many_links};
        case EBUSY:
        case ETXTBSY:
            return {FileError::busy};
        case EPERM:
            return {FileError::not_permitted};
        case EFBIG:
            return {FileError::too_large};
        case EPIPE:
            return {FileError::reader_gone};
        default:
            return {FileError::other, error};
    }
}
