// What a process that ends at once must not leave behind, and how it ends
// from a signal: the one home of the records that the ending paths read (a
// cleanup signal's handler, a guarded SIGBUS, memory running out, on any
// thread) and of the gate that keeps them from racing the thread that
// makes, renames or removes what those records name.
//
// The records: the new file of the output being written, the hidden folder
// of an output folder with the files it may hold, and the pages of each
// mapped input that a SIGBUS may fault in (MappedReadGuard). A record names
// at least what exists: a file or folder is noted before it is made and
// forgotten after it is renamed or removed, and each making, renaming and
// removing happens within a PendingChange. So remove_pending_output(), which
// takes the gate for good, finds every file that exists and no writer that
// makes another after it looked: the hidden folder is empty when it removes
// it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// While one lives, its thread may change the records and make, rename or
// remove what they name: the cleanup signals are held back on this thread,
// and remove_pending_output() on any other thread waits until it ends. May
// be nested. remove_pending_output() on the thread that holds one (memory
// running out within it) does not wait, so what is done within one should
// allocate nothing it need not.
class PendingChange {
  public:
    PendingChange();
    ~PendingChange();
    PendingChange(const PendingChange&) = delete;
    PendingChange& operator=(const PendingChange&) = delete;
};

// Notes the output's new file: `name` within the folder that the descriptor
// `folder` is open on (on Windows, which has no folder descriptors, `name`
// is the whole path and `folder` is not used). Within a PendingChange;
// allocates nothing. A name too long for the record is not noted.
void note_pending_file(int folder, const char* name);
// Forgets the new file: renamed, removed, or kept on purpose.
void forget_pending_file();

// Notes the hidden folder that a process ending at once is to remove:
// `paths` holds the files it may hold and then the folder itself, each path
// ended by a zero byte (none of them empty); empty when there is none. Kept
// in memory of its own, replaced within a PendingChange.
void note_pending_folder(std::string_view paths);

// Removes the output's new file and then the noted folder's files and the
// folder, once no other thread is within a PendingChange, and keeps the gate
// for good: only a process that ends right after calls it (end_process(),
// the signal handlers). Does nothing a signal handler may not (on POSIX)
// and allocates nothing.
void remove_pending_output();

// Has SIGINT, SIGTERM and SIGHUP, where they still have their default
// action, call remove_pending_output() before they end the process; done
// once, before anything that is to go is made. Nothing on Windows.
void install_cleanup_handlers();

// Runs `start`, which starts threads, with the cleanup signals held back on
// the calling thread, so that the threads it starts hold them back for good.
// Such a signal then comes only to a thread that does not start this way
// (the main one), which holds it back within a PendingChange. Nothing is
// held on Windows, which has no such signals.
void start_without_cleanup_signals(const std::function<void()>& start);

// The system's part, for cleanup.cpp: a mark of the calling thread that a
// signal handler may take (never 0 nor all ones), the cleanup signals held
// back on the calling thread and let through again as they were, and the
// removal of what the records name.
namespace cleanup_system {
unsigned long long this_thread_mark();
void hold_signals();
void let_signals_through();
void remove_noted();
}  // namespace cleanup_system

// A file mapped into memory that another process cuts short while it is
// read: the first touch of a page past the file's new end raises SIGBUS,
// which would end the process by the signal, without a word. While this
// object lives, such a SIGBUS, one whose fault lies in the pages that hold
// `mapped`, ends the run as any other failure from any thread does instead:
// the first to end writes `line` (prepared bytes, written as they are) to
// standard output, where the console lines go, and the process ends with
// status 1, what remove_pending_output() removes removed. Any other SIGBUS
// keeps the action it had. Up to MOST_AT_ONCE guards may live at once, all
// made and ended on one thread; one more guards nothing, nor does one given
// an empty `mapped` or `line`. Nothing on systems without such signals
// (Windows, where the input is read).
class MappedReadGuard {
  public:
    // Room for every file a run maps at once: its input, or each of its CSV
    // files.
    static constexpr int MOST_AT_ONCE = 32;

    MappedReadGuard(std::string_view mapped, std::string_view line);
    ~MappedReadGuard();
    MappedReadGuard(const MappedReadGuard&) = delete;
    MappedReadGuard& operator=(const MappedReadGuard&) = delete;

  private:
    std::string line_;  // copied before the guard is armed: a handler may not allocate
    int slot_ = -1;     // the place of its pages among those guarded; -1: none
};
