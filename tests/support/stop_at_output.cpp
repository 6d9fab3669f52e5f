// Loaded into the tool with LD_PRELOAD: the tool stops itself (SIGSTOP) at
// the moment of writing its output's new file that KOTELIX_STOP_AT names,
// for a test to signal it, or change its input, right there:
//   folder   right after the call that made a folder returned (the hidden
//            folder of --to-csv);
//   made     right after the call that made the new file returned;
//   begun    right after its first write into the new file;
//   paused   as begun, but the run goes on once continued;
//   whole    once the new file is whole: as it is synced or closed, before
//            it takes the output's name;
//   renamed  at the first sync or close after the new file took that name.
// The new file is the first file the tool makes for writing. But for
// paused, once continued, the thread that stopped goes no further until the
// signal the test sent ends the process, so that the run cannot pass that
// moment while the signal is handled on another thread; at folder and made,
// until that signal waits, held back, for this thread (when the tool holds
// it back on every thread while it makes the folder or the file), so that
// its handler is to see what this thread does next. It waits ten seconds
// at most, so a run that nobody ends still ends.
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "made_for_writing.h"

namespace {

enum class Moment { none, folder, made, begun, paused, whole, renamed };

Moment moment_asked() {
    const char* name = std::getenv("KOTELIX_STOP_AT");
    if (name == nullptr) return Moment::none;
    if (std::strcmp(name, "folder") == 0) return Moment::folder;
    if (std::strcmp(name, "made") == 0) return Moment::made;
    if (std::strcmp(name, "begun") == 0) return Moment::begun;
    if (std::strcmp(name, "paused") == 0) return Moment::paused;
    if (std::strcmp(name, "whole") == 0) return Moment::whole;
    if (std::strcmp(name, "renamed") == 0) return Moment::renamed;
    return Moment::none;
}

const Moment stop_at = moment_asked();
// Atomic: the tool may open, write and rename on different threads.
std::atomic<int> new_file = -1;
std::atomic<bool> renamed = false;
std::atomic<bool> stopped = false;

// Whether a signal that ends the run waits, held back, for this thread.
bool ending_signal_held() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGINT) == 1 ||
           sigismember(&pending, SIGHUP) == 1;
}

// Once only.
void stop() {
    if (stopped.exchange(true)) return;
    raise(SIGSTOP);
    if (stop_at == Moment::paused) return;
    for (int hundredth = 0; hundredth < 1000; ++hundredth) {
        if ((stop_at == Moment::made || stop_at == Moment::folder) && ending_signal_held()) return;
        usleep(10000);
    }
}

// At a sync or a close of `fd`.
void stop_if_done_with(int fd) {
    if (new_file < 0) return;
    if ((stop_at == Moment::whole && fd == new_file && !renamed) ||
        (stop_at == Moment::renamed && renamed))
        stop();
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int note_rename(int result) {
    if (result == 0 && new_file >= 0) renamed = true;
    return result;
}

}  // namespace

void file_made_for_writing(int fd) {
    int none = -1;
    if (new_file.compare_exchange_strong(none, fd) && stop_at == Moment::made) stop();
}

extern "C" {

ssize_t write(int fd, const void* data, std::size_t size) {
    const ssize_t wrote = real<ssize_t (*)(int, const void*, std::size_t)>("write")(fd, data, size);
    if ((stop_at == Moment::begun || stop_at == Moment::paused) && fd == new_file && wrote > 0)
        stop();
    return wrote;
}

int mkdir(const char* path, mode_t mode) {
    const int result = real<int (*)(const char*, mode_t)>("mkdir")(path, mode);
    if (result == 0 && stop_at == Moment::folder) stop();
    return result;
}

int fsync(int fd) {
    stop_if_done_with(fd);
    return real<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
    stop_if_done_with(fd);
    return real<int (*)(int)>("fdatasync")(fd);
}

int close(int fd) {
    stop_if_done_with(fd);
    return real<int (*)(int)>("close")(fd);
}

int rename(const char* from, const char* to) {
    return note_rename(real<int (*)(const char*, const char*)>("rename")(from, to));
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
    return note_rename(real<int (*)(int, const char*, int, const char*)>("renameat")(
        from_folder, from, to_folder, to));
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) {
    return note_rename(real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(
        from_folder, from, to_folder, to, flags));
}

}  // extern "C"
