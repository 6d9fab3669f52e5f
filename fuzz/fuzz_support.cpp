/*
 * Gives the fuzz targets one scratch folder for the whole process, placed in /dev/shm when that
 * folder is memory-backed and writable and in /tmp otherwise, and a check that aborts on a false
 * condition.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/fd.h"
#include "platform/memory_limit.h"

namespace {

// The system's folder in memory, where it has one that the fuzzer may use.
const char* MEMORY_FOLDER = "/dev/shm";

// Falls back to /tmp, with a warning, if the folder cannot be opened, is not memory-backed, or is
// not writable.
const char* scratch_parent() {
    const Fd folder(::open(MEMORY_FOLDER, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid() && memory_backed(folder.get()) && access(MEMORY_FOLDER, W_OK) == 0)
        return MEMORY_FOLDER;
    std::fprintf(stderr, "fuzz: no %s in memory; the runs write to /tmp\n", MEMORY_FOLDER);
    return "/tmp";
}

}  // namespace

const ScratchDir& scratch() {
    // Built only on the first call, so the folder is chosen and any warning printed at most once.
    static const ScratchDir made(scratch_parent());
    return made;
}

void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
