// The input file, taken into memory whole: mapped where the system can,
// read into a buffer elsewhere.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cleanup.h"
#include "platform/fd.h"
#include "platform/file_facts.h"
#include "platform/input_padding.h"

class InputFile {
  public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Opens a file for reading; fails for a missing or unreadable file and
    // for a folder (problem() says why).
    bool open(const char* path);
    // Why the last open failed.
    const FileProblem& problem() const { return problem_; }
    // Which file was opened last, also after it is closed.
    const FileIdentity& identity() const { return identity_; }
    // How the file that the name opened last leads to now differs from the
    // one opened (change_between); none when it does not, or when what was
    // opened is no regular file. A look by name (one stat), so that it holds
    // after close_file() too.
    FileError change() const { return change_between(version_, version_of_named(path_.c_str())); }
    // Closes the file and gives back the memory of its bytes.
    void close();
    // Closes the file but keeps the bytes loaded (a mapping outlives its
    // descriptor), so that nothing holds the file open while the output,
    // which may be the same file, takes its place.
    void close_file();

    // Takes the whole input into memory: a regular file is mapped, anything
    // else (a pipe, a device, a file the system will not map) read to its end
    // or its first Ctrl-Z, asking the memory guard before the buffer grows
    // (claim_memory). A read
    // that the system refuses ends it; bad() then tells, and text() holds
    // the bytes read before it.
    void load();
    // The bytes loaded, as they are in the file: line ends and Ctrl-Z are the
    // reader's (format/text_lines.h). Valid until release() or close().
    // INPUT_PADDING bytes after them may be read too: a mapping is placed
    // where room for them follows it, a buffer read into has room for them.
    std::string_view text() const { return std::string_view(bytes_, size_); }
    // A read that the system refused (an I/O error), as opposed to the end.
    bool bad() const { return bad_; }
    // Whether text() is a mapping of the file, which another process may cut
    // short while it is read (see MappedReadGuard, platform/cleanup.h).
    bool mapped() const { return mapped_ > 0; }
    // Whether load() took the input, not given back since.
    bool loaded() const { return loaded_; }
    // Until release(): a cut that another process makes to the file while
    // the mapping of it is read ends the run with `line` (MappedReadGuard).
    // Nothing when the bytes are not a mapping.
    void guard_mapping(std::string_view line);
    // Says that the bytes loaded from `from` to `to` will not be read again:
    // the whole pages among them go back to the system. (Touched again, a
    // mapping's would be read from the file anew, a buffer's would be zeros.)
    void forget(std::size_t from, std::size_t to);
    // Gives back the memory of the bytes loaded.
    void release();

  private:
    // Maps the file's `size` bytes; false where the system will not.
    bool map_whole(std::size_t size);
    // Undoes map_whole().
    void unmap_whole();
    void read_whole(std::size_t size_hint);

    FileProblem problem_;
    FileIdentity identity_;
    FileVersion version_;
    std::string path_;
    Fd fd_;
    char* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;  // not 0: bytes_ starts the mapped room of that many bytes
    std::optional<MappedReadGuard> guard_;
    bool bad_ = false;
    bool loaded_ = false;
};
