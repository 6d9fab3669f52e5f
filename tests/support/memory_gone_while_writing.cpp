// Loaded into the tool with LD_PRELOAD: at the first write into a file made
// for writing (the output file, or the new file that is to replace it), a
// thread of its own runs the tool's new-handler, as an allocation failing
// there would, in whichever thread. The tool allocates nothing while it
// writes, so this stands for memory running out at the worst moment: the run
// must still end with its message and leave no new file behind.
#include <dlfcn.h>
#include <sys/types.h>

#include <cstddef>
#include <new>
#include <thread>

#include "made_for_writing.h"

namespace {

// The descriptors of files made for writing; a few at most.
constexpr int MOST_WATCHED = 16;
int watched[MOST_WATCHED];
int watched_count = 0;

using WriteFunction = ssize_t (*)(int, const void*, std::size_t);

bool is_watched(int fd) {
    for (int i = 0; i < watched_count; ++i)
        if (watched[i] == fd) return true;
    return false;
}

}  // namespace

void file_made_for_writing(int fd) {
    if (watched_count < MOST_WATCHED) watched[watched_count++] = fd;
}

extern "C" {

ssize_t write(int fd, const void* data, std::size_t size) {
    if (is_watched(fd)) {
        std::thread worker([] {
            if (const std::new_handler handler = std::get_new_handler()) handler();
        });
        worker.join();
    }
    const auto real_write = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
    return real_write(fd, data, size);
}

}  // extern "C"
