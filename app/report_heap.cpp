#include "report_heap.hpp"

#include <cstdlib> // defines __GLIBC__ where it is glibc

#if defined(__linux__) && defined(__GLIBC__)
#include <unistd.h>
#endif

namespace zelk::app {

#if defined(__linux__) && defined(__GLIBC__)

void restartWithReportHeap(char** argv) {
    // Tunables already set are the user's, or this is the restarted program.
    if (std::getenv("GLIBC_TUNABLES") != nullptr) {
        return;
    }
    // Where page faults are dear (virtual machines), faulting a report's heap in 4 KiB at a
    // time cost a quarter of a second report and a twentieth of a first one: the heap is
    // asked for transparent huge pages (where the kernel leaves them to the programs that
    // ask), freed small blocks are kept per thread in larger numbers, and freed memory stays
    // with the program instead of going back to the system to be faulted in again.
    constexpr const char* kTunables = "glibc.malloc.hugetlb=1:glibc.malloc.tcache_count=200:"
                                      "glibc.malloc.mmap_threshold=67108864:"
                                      "glibc.malloc.trim_threshold=268435456";
    if (setenv("GLIBC_TUNABLES", kTunables, 0) != 0) {
        return;
    }
    execv("/proc/self/exe", argv);
    unsetenv("GLIBC_TUNABLES"); // not restarted: nothing changes
}

#else

void restartWithReportHeap(char**) {}

#endif

} // namespace zelk::app
