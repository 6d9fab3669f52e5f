/*
 * Shared by the POSIX and Windows versions: the reset before each open, and the failure path.
 */
#include "platform/output_target.h"

OutputTarget::~OutputTarget() {
    abandon();
}

bool OutputTarget::open(const char* path, std::span<const FileIdentity> inputs) {
    abandon();
    kept_ = false;
    problem_ = {};
    memory_backed_ = false;
    return open_as_it_is(path, inputs);
}

const char* OutputTarget::kept_copy() const {
    return kept_ ? new_path_.c_str() : nullptr;
}

bool OutputTarget::fail(int error, const char* path) {
    problem_ = file_problem(error, path);
    // After a refused rename, pending_ is already false, so the kept copy survives this abandon().
    abandon();
    return false;
}
