#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

const ScratchDir& scratch() {
    static const ScratchDir made;
    return made;
}

void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
