#include <new>

#include "driver/command_line.h"
#include "messages/messages.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    // Every allocation that fails ends the run the same way as a row block
    // that cannot grow.
    std::set_new_handler(out_of_memory);
    map_large_blocks_apart();
    ignore_write_signals();
    use_utf8_console();
    CommandLine command_line(argc, argv);
    return run_command_line(command_line.count(), command_line.arguments());
}
