#include <windows.h>

#include "platform/address_wait.h"

// An atomic of an unsigned is laid out as the unsigned itself, which is what
// the system compares and sleeps on.
static_assert(sizeof(std::atomic<unsigned>) == sizeof(unsigned));

void wait_while_equal(std::atomic<unsigned>& counter, unsigned seen) {
    // The system compares and sleeps at once, so a wake after the look is
    // never lost; it may also wake for nothing, and then sleeps again.
    while (counter.load() == seen)
        WaitOnAddress(&counter, &seen, sizeof seen, INFINITE);
}

void wake_one(std::atomic<unsigned>& counter) {
    WakeByAddressSingle(&counter);
}

void wake_all(std::atomic<unsigned>& counter) {
    WakeByAddressAll(&counter);
}
