#include "heap_pages.hpp"

#include <cstdlib> // defines __GLIBC__ where it is glibc

#if defined(__linux__) && defined(__GLIBC__)
#include <fstream>
#include <string>
#include <unistd.h>
#endif

namespace zelk::app {

#if defined(__linux__) && defined(__GLIBC__)

namespace {

// "always [madvise] never": huge pages unless the bracketed choice is "never".
bool kernelOffersHugePages() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    return std::getline(in, modes) && modes.find('[') != std::string::npos &&
           modes.find("[never]") == std::string::npos;
}

} // namespace

void restartWithHugeHeapPages(char** argv) {
    // Tunables already set are the user's, or this is the restarted program: left as they are.
    if (std::getenv("GLIBC_TUNABLES") != nullptr || !kernelOffersHugePages()) {
        return;
    }
    if (setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 0) != 0) {
        return;
    }
    execv("/proc/self/exe", argv);
    unsetenv("GLIBC_TUNABLES"); // not restarted: nothing changes
}

#else

void restartWithHugeHeapPages(char**) {}

#endif

} // namespace zelk::app
