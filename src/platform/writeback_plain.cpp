#include "platform/writeback.h"

// No way to start a file's writing to the disk early: the system writes it
// when it will, and a sync waits for all of it.

void Writeback::begin(int, bool, bool) {}

int Writeback::wrote(std::uint64_t) {
    return 0;
}
