// Memory the program freed goes back to the system when asked, also from between blocks that
// are still in use (which free() alone never hands back).

#include "zelk/facilities/free_memory.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELK_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZELK_OWN_ALLOCATOR 1
#endif

namespace zelk::facilities {
namespace {

#if defined(__linux__) && defined(__GLIBC__) && !defined(ZELK_OWN_ALLOCATOR)

// Resident anonymous memory of this process in KiB.
long residentAnonymousKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("RssAnon:")) {
            return std::stol(line.substr(8));
        }
    }
    return -1;
}

TEST(FreeMemory, PagesFreedBetweenLiveBlocksGoBackToTheSystem) {
    // 64 MiB in blocks of 256 bytes, written so that every page is resident; one block in 64
    // stays, so that the freed runs of about 16 KiB cannot merge into the top of the heap.
    constexpr std::size_t kBlockBytes = 256;
    constexpr std::size_t kBlocks = (std::size_t{64} << 20) / kBlockBytes;
    std::vector<void*> blocks(kBlocks);
    for (void*& block : blocks) {
        block = std::malloc(kBlockBytes);
        ASSERT_NE(block, nullptr);
        std::memset(block, 1, kBlockBytes);
    }
    for (std::size_t i = 0; i < kBlocks; ++i) {
        if (i % 64 != 0) {
            std::free(blocks[i]);
            blocks[i] = nullptr;
        }
    }
    const long before = residentAnonymousKiB();
    returnFreeMemory();
    const long after = residentAnonymousKiB();
    for (void* block : blocks) {
        std::free(block);
    }
    ASSERT_GT(before, 0);
    // Of the 63 MiB freed, whole pages make about 47 MiB.
    EXPECT_GT(before - after, 32L << 10)
        << "resident before " << before << " KiB, after " << after << " KiB";
}

#endif

} // namespace
} // namespace zelk::facilities
