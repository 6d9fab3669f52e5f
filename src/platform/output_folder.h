// A folder of output files written whole or not at all: the files go into a
// new hidden folder beside it, `.NAME.kotelix-XXXXXX`, which takes the
// folder's name once every file is written. The name must be free or an
// empty folder, so that nothing of the user's is replaced. While the hidden
// folder exists, a cleanup signal or memory running out removes it and what
// it holds, as it does the new file of an output (platform/cleanup.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_facts.h"

class OutputFolder {
  public:
    // Why open() or place() failed.
    enum class Refusal { none, not_made, not_empty, is_file, not_placed };

    OutputFolder() = default;
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    // Removes the hidden folder and the files made in it, unless placed.
    ~OutputFolder();

    // Makes the hidden folder beside `path`; false when the name is taken by
    // a file or a folder that is not empty, or the folder cannot be made
    // (refusal(), problem()).
    bool open(const char* path);
    // The path of the file named `name` in the hidden folder, which is
    // removed with it unless the folder is placed.
    std::string file_path(std::string_view name);
    // Renames the hidden folder to the folder's name, an empty folder of
    // that name given up for it; false when the system refuses (the hidden
    // folder is then removed).
    bool place();

    Refusal refusal() const { return refusal_; }
    const FileProblem& problem() const { return problem_; }

  private:
    bool fail(Refusal refusal, int error);
    void remove_made();
    // Notes for the cleanup what there is to remove now (within a
    // PendingChange, platform/cleanup.h).
    void note_made() const;
    // Notes that there is nothing to remove.
    static void note_nothing();

    std::string path_;
    std::string made_;  // the hidden folder while it is to go on failure
    std::vector<std::string> files_;
    bool replaces_ = false;  // an empty folder of the name is given up
    Refusal refusal_ = Refusal::none;
    FileProblem problem_;
};

// What a name leads to, for an output folder.
enum class FolderLook { missing, empty, not_empty, file, failed };

// The system's part, one file a system: what `path` is (`error` an errno
// value when failed), a new folder of the name `path` (false with `error`
// when taken or refused), the removal of a file and of an empty folder, and
// the rename of a folder to a name that is free or an empty folder.
// An existing empty folder keeps its mode: it must be one the user may
// fill, and the new folder gets its permission bits, owner and group.
FolderLook look_at_folder(const std::string& path, int& error);
// Whether the user may make files in the folder `path` (`error` an errno
// value when not); a process that may write anywhere may.
bool may_fill_folder(const std::string& path, int& error);
// Gives the folder `to` the permission bits of the folder `from`, and its
// owner and group where the process may (nothing on Windows).
void take_folder_mode(const std::string& from, const std::string& to);
bool make_folder(const std::string& path, int& error);
void remove_file(const std::string& path);
bool remove_empty_folder(const std::string& path);
bool rename_folder(const std::string& from, const std::string& to, int& error);
