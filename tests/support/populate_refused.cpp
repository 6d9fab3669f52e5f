// Loaded into the tool with LD_PRELOAD: every request to make memory present
// ahead of its use (madvise with MADV_POPULATE_WRITE) fails with the error
// number given in KOTELIX_POPULATE_ERRNO, as on a machine out of memory
// (ENOMEM) or a kernel that does not know the request (EINVAL). Every other
// madvise goes through.
#include <dlfcn.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace {

constexpr int POPULATE_WRITE = 23;

using MadviseFunction = int (*)(void*, std::size_t, int);

}  // namespace

extern "C" int madvise(void* start, std::size_t length, int advice) {
    if (advice == POPULATE_WRITE) {
        const char* number = std::getenv("KOTELIX_POPULATE_ERRNO");
        errno = number != nullptr ? std::atoi(number) : EINVAL;
        return -1;
    }
    const auto real_madvise = reinterpret_cast<MadviseFunction>(dlsym(RTLD_NEXT, "madvise"));
    return real_madvise(start, length, advice);
}
