// Systems that say no more than how many processors the machine has.
#include "platform/processors.h"

#include <algorithm>
#include <thread>

int usable_processors() {
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1,
                      MOST_THREADS_BY_DEFAULT);
}
