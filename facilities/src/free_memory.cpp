#include "zelk/facilities/free_memory.hpp"

#include <cstdlib> // names the C library: __GLIBC__ is defined from here on where it is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zelk::facilities {

void returnFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace zelk::facilities
