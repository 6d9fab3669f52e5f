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
// - An output with other hard links is replaced like any other file: its
//   name gets the new content, the other names keep the old one.
// - What the name leads to is asked first, links followed as the system
//   follows them (/proc's links to pipes included): what is not a regular
//   file (a FIFO, a socket, a device such as /dev/null) is written directly.
//   A chain of links the system refuses is refused.
// - A name of one of the process's own descriptors (/dev/stdout,
//   /dev/stderr, /dev/fd/N, /proc/self/fd/N, N open) is written through
//   that descriptor, at its place, in its mode (appending after `>>`),
//   whatever file it is: never replaced. A failed write there cannot be
//   taken back, as on a pipe. Windows has no such names (its console is a
//   device, written directly).
// - In a folder where no new file can be made, an existing file is written
//   directly, unless it is one of the run's inputs: a failed write would
//   then lose that input, so it is refused before anything is written.
// - When the rename is refused (a bind-mounted file, another user's file in
//   a sticky folder), the new file stays, holding the whole output
//   (kept_copy()).
// - While the new file exists, it is noted for a process that ends at once
//   (a cleanup signal, memory running out), which removes it
//   (platform/cleanup.h).
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include "platform/fd.h"
#include "platform/file_facts.h"

class OutputTarget {
  public:
    OutputTarget() = default;
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;
    // Abandons a target that was not committed.
    ~OutputTarget();

    // Makes ready to write the whole new content of the output `path`; false
    // when it cannot be written (problem() says why). `inputs` are the files
    // the run read, none of which is written in place. Everything it allocates, it
    // allocates before any file is made or changed.
    bool open(const char* path, std::span<const FileIdentity> inputs);
    // The descriptor to write to; -1 when not open.
    int descriptor() const { return fd_.get(); }
    // Whether the bytes written stay in memory (tmpfs), where they count
    // against the memory limit.
    bool memory_backed() const { return memory_backed_; }
    // Whether commit() syncs the file before it takes an old content's place.
    bool replaces() const { return kind_ == Kind::replacement; }

    // Makes what was written the output's content: closes, syncs where an old
    // content is replaced, renames. False when any step failed; the output
    // then holds its old content.
    bool commit();
    // Closes and removes the new file; the output keeps its old content.
    void abandon();

    // After a refused rename: the path of the new file, which holds the whole
    // output; null otherwise.
    const char* kept_copy() const;
    // Why the last open or commit failed.
    const FileProblem& problem() const { return problem_; }

  private:
    enum class Kind { direct, fresh, replacement };

    // open() once nothing of a former output is left: looks at what `path`
    // is and opens it the way that its kind asks, one file a system.
    bool open_as_it_is(const char* path, std::span<const FileIdentity> inputs);
    bool open_directly(const char* path);
    // Writes through a copy of the process's own descriptor `own` (POSIX).
    bool open_own_descriptor(int own);
    bool open_beside(const char* path, const FileIdentity* existing,
                     std::span<const FileIdentity> inputs);
    bool fail(int error, const char* path);

    Kind kind_ = Kind::direct;
    Fd fd_;
    Fd folder_fd_;          // the folder of the new file and the output
    bool pending_ = false;  // the new file exists and is to go on failure
    bool kept_ = false;     // the new file stays after a refused rename
    bool memory_backed_ = false;
    FileProblem problem_;
    std::string target_name_;  // within the folder (on Windows, the whole path)
    std::string new_name_;     // within the folder (on Windows, the whole path)
    std::string new_path_;     // as a user would find it
};
