// A folder is looked at by its entries; rename() gives a folder the name of
// an empty one in one step.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/output_folder.h"

FolderLook look_at_folder(const std::string& path, int& error) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        error = errno;
        return error == ENOENT ? FolderLook::missing : FolderLook::failed;
    }
    if (!S_ISDIR(info.st_mode)) return FolderLook::file;
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) {
        error = errno;
        return FolderLook::failed;
    }
    FolderLook look = FolderLook::empty;
    while (const dirent* entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            look = FolderLook::not_empty;
            break;
        }
    }
    ::closedir(folder);
    return look;
}

// Asked for the effective user, as opening a file for writing is: root may
// fill a read-only folder, as it may write a read-only file.
bool may_fill_folder(const std::string& path, int& error) {
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
    error = errno;
    return false;
}

// The owner first: changing it may clear bits that the mode then sets again.
void take_folder_mode(const std::string& from, const std::string& to) {
    struct stat info;
    if (::stat(from.c_str(), &info) != 0) return;
    [[maybe_unused]] const int given = ::chown(to.c_str(), info.st_uid, info.st_gid);
    ::chmod(to.c_str(), info.st_mode & 07777);
}

bool make_folder(const std::string& path, int& error) {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    error = errno;
    return false;
}

void remove_file(const std::string& path) {
    ::unlink(path.c_str());
}

bool remove_empty_folder(const std::string& path) {
    return ::rmdir(path.c_str()) == 0;
}

bool rename_folder(const std::string& from, const std::string& to, int& error) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    error = errno;
    return false;
}
