#include "platform/output_file.h"

#include <cerrno>

#include "platform/fd.h"
#include "platform/memory.h"

OutputFile::~OutputFile() {
    target_.abandon();
}

bool OutputFile::open(const char* path, std::span<const FileIdentity> inputs) {
    abandon();
    failed_ = false;
    problem_ = {};
    if (target_.open(path, inputs)) {
        // A sync waits for the disk before the rename: the disk had better
        // start early. A new file is not synced, and a writer that waits for
        // a busy disk as it goes was slower (20M x 1k: 6.1 s against 4.6 s).
        writeback_.begin(target_.descriptor(), target_.memory_backed(), target_.replaces());
        return true;
    }
    problem_ = target_.problem();
    return false;
}

bool OutputFile::write(const char* data, std::size_t size) {
    const int fd = target_.descriptor();
    if (fd < 0) failed_ = true;
    if (failed_) return false;
    if (target_.memory_backed()) claim_memory(size);
    if (!write_fully(fd, data, size)) {
        failed_ = true;
        problem_ = file_problem(errno, nullptr);
    } else if (const int error = writeback_.wrote(size); error != 0) {
        failed_ = true;
        problem_ = file_problem(error, nullptr);
    }
    return !failed_;
}

void OutputFile::close() {
    writeback_.end();
    if (target_.descriptor() < 0) return;
    if (failed_) {
        target_.abandon();
    } else if (!target_.commit()) {
        failed_ = true;
        problem_ = target_.problem();
    }
}
