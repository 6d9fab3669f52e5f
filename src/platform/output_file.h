// The output file over a descriptor, written from text formatted in memory
// (TextBuffer, platform/text_buffer.h).
#pragma once

#include <cstddef>
#include <span>

#include "platform/file_facts.h"
#include "platform/output_target.h"
#include "platform/writeback.h"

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
