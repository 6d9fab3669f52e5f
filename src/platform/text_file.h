// Text-mode files over POSIX descriptors. Reading hands out lines the way a
// text-mode stream does: a CR LF pair ends a line like an LF alone and a
// Ctrl-Z byte ends the input. Writing stores each line feed as CR LF.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/file_facts.h"
#include "platform/memory_limit.h"
#include "platform/output_target.h"

class InputFile {
  public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Opens a file for reading; fails for a missing or unreadable file and
    // for a folder (problem() says why). Clears the flags and the line count.
    bool open(const char* path);
    // Why the last open failed.
    const FileProblem& problem() const { return problem_; }
    // Which file was opened last, also after it is closed.
    const FileIdentity& identity() const { return identity_; }
    void close();

    // Reads one line into `out` (room for `size` bytes, terminator included):
    // - stores characters until an LF, the end of the input, or size - 1
    //   characters; the LF is consumed, not stored; `out` is always
    //   zero-terminated after the stored characters;
    // - the end of the input sets eof(), and fail() too when nothing was
    //   stored;
    // - when size - 1 characters are stored and no LF follows, fail() is set
    //   and the next character stays unread;
    // - with eof() or fail() already set, nothing is read: `out` gets an
    //   empty line and fail() is set.
    // Returns the number of characters stored.
    std::size_t read_line(char* out, std::size_t size);

    bool eof() const { return eof_; }
    bool fail() const { return fail_; }
    // A read that the system refused (an I/O error), as opposed to the end.
    bool bad() const { return bad_; }
    // The number of lines read so far: the current line's number, from 1.
    long line_number() const { return line_number_; }
    // The name the file was opened by, as given.
    const std::string& path() const { return path_; }

  private:
    bool refill();
    std::size_t translate_line_ends(std::size_t length);

    static constexpr std::size_t BUFFER_SIZE = 1 << 16;

    std::string path_;
    FileProblem problem_;
    FileIdentity identity_;
    int fd_ = -1;
    char* buffer_ = nullptr;
    std::size_t pos_ = 0;       // next byte to hand out
    std::size_t end_ = 0;       // end of the bytes ready to hand out
    bool held_cr_ = false;      // a CR that ended the last chunk, not yet decided
    bool input_ended_ = false;  // end of file or Ctrl-Z met: no more bytes
    bool eof_ = false;
    bool fail_ = false;
    bool bad_ = false;
    long line_number_ = 0;
};

// The output file, written in large blocks through a buffer obtained before
// the file is opened, so that nothing is allocated once writing has begun.
// Where the bytes go until close(), and how they then take the output's
// place, is OutputTarget's (platform/output_target.h).
class OutputFile {
  public:
    // `memory` is asked for what is written where the output stays in
    // memory (tmpfs).
    explicit OutputFile(MemoryGuard& memory) : memory_(&memory) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Drops an output that was not closed: its old content stays.
    ~OutputFile();

    // Makes ready to write the whole new content of `path`; false when it
    // cannot be written (problem() says why). `input` is the file the run
    // read, which is never written in place. A failure to allocate the buffer
    // ends the run before any file is touched.
    bool open(const char* path, const FileIdentity& input);
    // Writes what is left, then makes the written bytes the output's content;
    // a failure here counts as a failed write.
    void close();

    // Adds text; each line feed in it becomes CR LF.
    void put(std::string_view text);
    void put(char c) {
        if (c == '\n')
            append("\r\n");
        else if (length_ < BUFFER_SIZE)
            buffer_[length_++] = c;
        else
            append(std::string_view(&c, 1));
    }
    // Adds a text that holds no line feed, as it is.
    void put_plain(std::string_view text) { append(text); }
    // Ends the current line with CR LF.
    void end_line() { put('\n'); }

    // True once any write or the close was refused; later writes are
    // dropped, and the writer stops at its next look.
    bool failed() const { return failed_; }
    // Why the open, a write or the close failed.
    const FileProblem& problem() const { return problem_; }
    // After a refused rename: the file that holds the whole output; null
    // otherwise.
    const char* kept_copy() const { return target_.kept_copy(); }

  private:
    // Adds bytes as they are. Inline for the common case, a short text that
    // fits: it is called for every value written.
    void append(std::string_view bytes) {
        if (bytes.size() <= BUFFER_SIZE - length_) {
            std::memcpy(buffer_ + length_, bytes.data(), bytes.size());
            length_ += bytes.size();
        } else {
            append_across_blocks(bytes);
        }
    }
    // Fills the buffer, writes it out, and goes on until `bytes` are taken.
    void append_across_blocks(std::string_view bytes);
    // Writes the buffer out and empties it. Where the output stays in memory,
    // a buffer that would pass the memory limit ends the run as a failed
    // allocation does (which removes the new file).
    void write_buffer();

    static constexpr std::size_t BUFFER_SIZE = std::size_t{1} << 18;

    MemoryGuard* memory_;
    OutputTarget target_;
    char* buffer_ = nullptr;
    std::size_t length_ = 0;
    bool failed_ = false;
    FileProblem problem_;
};
