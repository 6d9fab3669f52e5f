// Files over POSIX descriptors: the input, taken into memory whole, and the
// output, written as text in which each line feed is stored as CR LF.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/memory_limit.h"
#include "platform/output_target.h"

class InputFile {
  public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Opens a file for reading; fails for a missing or unreadable file and
    // for a folder.
    bool open(const char* path);
    // Closes the file and gives back the memory of its bytes.
    void close();

    // Takes the whole input into memory: a regular file is mapped, anything
    // else (a pipe, a device, a file the system will not map) read to its end
    // or its first Ctrl-Z, asking `memory` before the buffer grows. A read
    // that the system refuses ends it; bad() then tells, and text() holds
    // the bytes read before it.
    void load(MemoryGuard& memory);
    // The bytes loaded, as they are in the file: line ends and Ctrl-Z are the
    // reader's (platform/text_lines.h). Valid until release() or close().
    std::string_view text() const { return std::string_view(bytes_, size_); }
    // A read that the system refused (an I/O error), as opposed to the end.
    bool bad() const { return bad_; }
    // Gives back the memory of the bytes loaded.
    void release();
    // The name the file was opened by, as given.
    const std::string& path() const { return path_; }

  private:
    bool map_whole(std::size_t size);
    void read_whole(MemoryGuard& memory, std::size_t size_hint);

    std::string path_;
    int fd_ = -1;
    char* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;  // not 0: bytes_ is a mapping of that many bytes
    bool bad_ = false;
};

// The output file, written in large blocks through a buffer obtained before
// the file is opened, so that nothing is allocated once writing has begun.
// Where the bytes go until close(), and how they then take the output's
// place, is OutputTarget's (platform/output_target.h).
class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Drops an output that was not closed: its old content stays.
    ~OutputFile();

    // Makes ready to write the whole new content of `path`; false when it
    // cannot be written. A failure to allocate the buffer ends the run before
    // any file is touched.
    bool open(const char* path);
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

    // True once any write or the close was refused; later writes are dropped.
    bool failed() const { return failed_; }
    // After a failed close of an output with other hard links: the file that
    // holds the whole output; null otherwise.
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
    // Writes the buffer out and empties it.
    void write_buffer();

    static constexpr std::size_t BUFFER_SIZE = std::size_t{1} << 18;

    OutputTarget target_;
    char* buffer_ = nullptr;
    std::size_t length_ = 0;
    bool failed_ = false;
};
