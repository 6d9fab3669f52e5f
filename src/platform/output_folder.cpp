#include "platform/output_folder.h"

#include <cerrno>

#include "platform/cleanup.h"
#include "platform/hidden_sibling.h"

namespace {

// Where the last part of `path` begins.
std::size_t name_start(const std::string& path) {
    const std::size_t separator = path.find_last_of(PATH_SEPARATORS);
    return separator == std::string::npos ? 0 : separator + 1;
}

// `path` without the separators it ends with ("out/" names "out").
std::string without_trailing_separators(std::string path) {
    while (path.size() > 1 && PATH_SEPARATORS.find(path.back()) != std::string_view::npos)
        path.pop_back();
    return path;
}

}  // namespace

OutputFolder::~OutputFolder() {
    remove_made();
}

bool OutputFolder::fail(Refusal refusal, int error) {
    refusal_ = refusal;
    problem_ = error != 0 ? file_problem(error, path_.c_str()) : FileProblem{};
    return false;
}

bool OutputFolder::open(const char* path) {
    remove_made();
    path_ = without_trailing_separators(path);
    refusal_ = Refusal::none;
    problem_ = {};
    int error = 0;
    const FolderLook look = look_at_folder(path_, error);
    switch (look) {
        case FolderLook::missing:
            break;
        case FolderLook::empty:
            // Refused as a read-only output file is: the new folder would
            // take the place of one the user may not change.
            if (!may_fill_folder(path_, error)) {
                fail(Refusal::not_made, 0);
                // Why the folder may not be filled, not what it is.
                problem_ = file_problem(error, nullptr);
                return false;
            }
            break;
        case FolderLook::not_empty:
            return fail(Refusal::not_empty, 0);
        case FolderLook::file:
            return fail(Refusal::is_file, 0);
        case FolderLook::failed:
            return fail(Refusal::not_made, error);
    }
    replaces_ = look == FolderLook::empty;
    const std::size_t start = name_start(path_);
    install_cleanup_handlers();
    const int made = make_hidden_sibling(std::string_view(path_).substr(0, start),
                                         std::string_view(path_).substr(start), made_,
                                         [&](const std::string& name) {
                                             // Noted before it is made, so that no moment finds the
                                             // folder unknown to the cleanup; forgotten when not
                                             // made.
                                             note_made();
                                             int made_error = 0;
                                             bool made_now = false;
                                             {
                                                 const PendingChange change;
                                                 made_now = make_folder(name, made_error);
                                             }
                                             if (made_now) return 0;
                                             note_nothing();
                                             return made_error;
                                         });
    if (made == 0) return true;
    made_.clear();
    return fail(Refusal::not_made, made);
}

std::string OutputFolder::file_path(std::string_view name) {
    std::string path = made_;
    path += PATH_SEPARATORS.front();
    path += name;
    files_.push_back(path);
    // Noted before the file is made.
    note_made();
    return path;
}

bool OutputFolder::place() {
    // The empty folder's mode, owner and group go to the one that takes its
    // place, once its files are written.
    if (replaces_) take_folder_mode(path_, made_);
    int error = 0;
    bool placed = false;
    {
        // Renamed within a change: a cleanup that removed some of its files
        // first would leave the rest under the folder's name.
        const PendingChange change;
        placed = rename_folder(made_, path_, error);
    }
    if (placed) {
        made_.clear();
        files_.clear();
        note_nothing();
    }
    if (!placed) {
        remove_made();
        return fail(Refusal::not_placed, error);
    }
    return true;
}

void OutputFolder::remove_made() {
    if (made_.empty()) return;
    {
        const PendingChange change;
        for (const std::string& file : files_)
            remove_file(file);
        remove_empty_folder(made_);
    }
    made_.clear();
    files_.clear();
    note_nothing();
}

void OutputFolder::note_made() const {
    std::string paths;
    for (const std::string& file : files_) {
        paths += file;
        paths += '\0';
    }
    paths += made_;
    paths += '\0';
    note_pending_folder(paths);
}

void OutputFolder::note_nothing() {
    note_pending_folder({});
}
