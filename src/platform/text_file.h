// Files over POSIX descriptors: the input, taken into memory whole, and the
// output, written from text formatted in memory (TextBuffer).
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/cleanup.h"
#include "platform/fd.h"
#include "platform/file_facts.h"
#include "platform/input_padding.h"
#include "platform/output_target.h"
#include "platform/writeback.h"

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

// Text formatted into memory that its owner provides, every line ended
// with the line end that the owner gives. When what is added does not fit,
// renew_room() hands the full text on (writes it out, or passes it to another
// thread) and places fresh room, so that the text may be any length.
class TextBuffer {
  public:
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Adds text; each line feed in it becomes the line end.
    void put(std::string_view text);
    void put(char c) {
        if (c == '\n')
            end_line();
        else if (length_ < capacity_)
            data_[length_++] = c;
        else
            append(std::string_view(&c, 1));
    }
    // Adds a text that holds no line feed, as it is.
    void put_plain(std::string_view text) { append(text); }
    // For a caller that formats lines of many short pieces itself: where
    // it may write at least `most` bytes, or null where the room holds
    // fewer (it then adds them piece by piece). The bytes written there, as
    // they are, line ends included, are taken by take_to.
    char* room_for(std::size_t most) {
        return capacity_ - length_ >= most ? data_ + length_ : nullptr;
    }
    // Takes the bytes written from room_for() up to `end`.
    void take_to(const char* end) { length_ = static_cast<std::size_t>(end - data_); }
    // Ends the current line.
    void end_line() { append(line_end_); }

  protected:
    // Lines will end with `line_end`, a text that outlives this.
    explicit TextBuffer(std::string_view line_end) : line_end_(line_end) {}
    ~TextBuffer() = default;

    // Makes `data`, room for `capacity` bytes (at least 1), the empty room
    // that text goes into. Before the first, there is no room.
    void place(char* data, std::size_t capacity) {
        data_ = data;
        capacity_ = capacity;
        length_ = 0;
    }
    const char* data() const { return data_; }
    std::size_t length() const { return length_; }
    // Called when the room is full, or before any was placed: hands the
    // text on and places fresh room.
    virtual void renew_room() = 0;

  private:
    // Adds bytes as they are. Inline for the common case, a short text that
    // fits: it is called for every value written.
    void append(std::string_view bytes) {
        if (bytes.size() <= capacity_ - length_) {
            std::memcpy(data_ + length_, bytes.data(), bytes.size());
            length_ += bytes.size();
        } else {
            append_across(bytes);
        }
    }
    // Fills the room, has it emptied, and goes on until `bytes` are taken.
    void append_across(std::string_view bytes);

    std::string_view line_end_;
    char nowhere_ = 0;  // where data_ points before any room is placed
    char* data_ = &nowhere_;
    std::size_t capacity_ = 0;
    std::size_t length_ = 0;
};

// The output file, written in blocks of text already in its form
// (TextBuffer) that the caller holds: it allocates nothing. Where the bytes
// go until close(), and how they then take the output's place, is
// OutputTarget's (platform/output_target.h).
class OutputFile {
  public:
    // The memory guard is asked for what is written where the output stays
    // in memory (tmpfs).
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Drops an output that was not closed: its old content stays.
    ~OutputFile();

    // Makes ready to write the whole new content of `path`; false when it
    // cannot be written (problem() says why). `inputs` are the files the
    // run read, none of which is ever written in place.
    bool open(const char* path, std::span<const FileIdentity> inputs);
    // Writes `size` bytes as they are; false once any write was refused,
    // which drops this and every later write. Where the output stays in
    // memory, bytes that would pass the memory limit end the run as a failed
    // allocation does (which removes the new file). Safe to call from any
    // one thread at a time.
    bool write(const char* data, std::size_t size);
    // Makes the written bytes the output's content; a failure here counts as
    // a failed write.
    void close();
    // Drops what was written: the output keeps its old content.
    void abandon() {
        writeback_.end();
        target_.abandon();
    }

    // True once any write or the close was refused.
    bool failed() const { return failed_; }
    // Why the open, a write or the close failed.
    const FileProblem& problem() const { return problem_; }
    // After a refused rename: the file that holds the whole output; null
    // otherwise.
    const char* kept_copy() const { return target_.kept_copy(); }

  private:
    OutputTarget target_;
    Writeback writeback_;
    bool failed_ = false;
    FileProblem problem_;
};
