// Sleeping until a counter moves on, and waking its sleepers. The standard
// library's atomic wait sleeps on the system's own wait for an address on
// Linux; elsewhere (mingw's library for Windows) it sleeps on a few shared
// condition variables, notified without their lock, and a wake may be lost
// between a sleeper's look and its sleep, which hung runs under Wine. On
// Windows these use the system's own WaitOnAddress instead.
#pragma once

#include <atomic>

// Returns once `counter` holds another value than `seen`.
void wait_while_equal(std::atomic<unsigned>& counter, unsigned seen);
// Wakes one thread sleeping on `counter`, or every one.
void wake_one(std::atomic<unsigned>& counter);
void wake_all(std::atomic<unsigned>& counter);
