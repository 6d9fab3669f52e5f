/*
 * Sleeps and wakes through the standard library's atomic wait on the counter itself.
 */
#include "platform/address_wait.h"

void wait_while_equal(std::atomic<unsigned>& counter, unsigned seen) {
    // The library rechecks after each wake, so this returns only once the value differs.
    counter.wait(seen);
}

void wake_one(std::atomic<unsigned>& counter) {
    counter.notify_one();
}

void wake_all(std::atomic<unsigned>& counter) {
    counter.notify_all();
}
