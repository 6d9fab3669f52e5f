#include <csignal>
#include <new>

#include "driver/run.h"
#include "store/store.h"

int main(int argc, char** argv) {
    // Every allocation that fails ends the run the same way as a row block
    // that cannot grow.
    std::set_new_handler(out_of_memory);
    // A write past the file size limit, or to a pipe nobody reads any more,
    // would end the process by a signal without a word. Ignored, the write
    // fails instead and the run ends with its message and status.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    return run(argc, argv);
}
