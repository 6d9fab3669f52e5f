// Where the output file's bytes go while they are written, and how they take
// the output's place. A regular file is never written where it stands: the
// bytes go to a new hidden file beside it, `.NAME.kotelix-XXXXXX`, which is
// renamed over the output's name once every write and the close succeeded.
// So the name holds the old content or the whole new one at every moment,
// for every reader, and a failed or killed run leaves the old file as it was.
//
// - A symbolic link stays a link: the file at the end of its chain gets the
//   new content, and the new file is made beside that file.
// - An existing output keeps its permission bits, and its owner and group
//   where the process may set them; a new one gets 0664 less the umask.
// - An existing output that cannot be opened for writing is refused, as
//   writing it in place would be: a rename would pass over its mode.
// - An existing output is replaced durably: the new file is synced before the
//   rename, the folder after it. A new output has nothing to lose and is not
//   synced.
// - An output with other hard links keeps them: the new file is written and
//   synced first, then copied into the output in place. When that copy
//   fails, the new file stays, holding the whole output (kept_copy()).
// - What is not a regular file (a FIFO, a device such as /dev/null or
//   /dev/full) is written directly, and so is a file in a folder where no new
//   file can be made.
// - SIGINT, SIGTERM and SIGHUP while the new file exists remove it, then end
//   the process as the signal would have.
#pragma once

#include <cstddef>
#include <string>

class OutputTarget {
  public:
    OutputTarget() = default;
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;
    // Abandons a target that was not committed.
    ~OutputTarget();

    // Makes ready to write the whole new content of the output `path`; false
    // when it cannot be written. Everything it allocates, it allocates before
    // any file is made or changed.
    bool open(const char* path);
    // The descriptor to write to; -1 when not open.
    int descriptor() const { return fd_; }

    // Makes what was written the output's content: closes, syncs where an old
    // content is replaced, renames. False when any step failed; the output
    // then holds its old content, except after a failed copy into a
    // hard-linked output. `scratch` (of `size` bytes) serves that copy.
    bool commit(char* scratch, std::size_t size);
    // Closes and removes the new file; the output keeps its old content.
    void abandon();

    // After a failed copy into a hard-linked output: the path of the new
    // file, which holds the whole output; null otherwise.
    const char* kept_copy() const;

  private:
    enum class Kind { direct, fresh, replacement, linked };

    bool copy_into_linked(char* scratch, std::size_t size);

    Kind kind_ = Kind::direct;
    int fd_ = -1;
    int folder_fd_ = -1;       // the folder of the new file and the output
    int linked_fd_ = -1;       // a hard-linked output, open for the copy
    bool pending_ = false;     // the new file exists and is to go on failure
    bool kept_ = false;        // the new file stays after a failed copy
    std::string target_name_;  // within the folder (on Windows, the whole path)
    std::string new_name_;     // within the folder (on Windows, the whole path)
    std::string new_path_;     // as a user would find it
};

// Removes the new file of the output being written, if there is one, so that
// a process that ends at once leaves no file behind: what a cleanup signal
// does, for the paths that end the run without one (memory running out).
// Allocates nothing.
void remove_pending_output();

// Writes all `size` bytes, again after an interruption or a short write;
// false when the system refused a write.
bool write_fully(int fd, const char* data, std::size_t size);
