/*
 * The POSIX side of process.h, where argv already holds the arguments as given.
 */
#include "platform/process.h"

#include <unistd.h>

#include <csignal>

void ignore_write_signals() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

void wait_for_process_end() {
    // pause() returns after each caught signal, hence the loop.
    for (;;)
        pause();
}

std::vector<std::string> CommandLine::texts_of(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}
