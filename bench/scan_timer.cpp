// Times whole scans of a home folder, as the app runs them (scoped POSIX access, both cores,
// the records of deleted logs kept as the setting is by default).
// usage: scan_timer cold HOME       one first scan: seconds, bytes, files, peak RSS
//        scan_timer steady HOME N   one first scan, then N scans of the unchanged tree

#include "zelk/core/file_scope.hpp"
#include "zelk/core/log_roots.hpp"
#include "zelk/core/scanner.hpp"
#include "zelk/facilities/parallel_for.hpp"
#include "zelk/facilities/posix_file_access.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <vector>

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: scan_timer cold|steady HOME [N]\n");
        return 2;
    }
    const std::string_view mode = argv[1];
    setenv("HOME", argv[2], 1);
    zelk::facilities::PosixFileAccess posix;
    auto scoped = zelk::core::ScopedFileAccess::forLogTrees(posix);
    if (!scoped) {
        std::fprintf(stderr, "scan_timer: %s\n", scoped.error().message.c_str());
        return 1;
    }
    // SCAN_THREADS=1 measures the scan on one core.
    const char* threads = std::getenv("SCAN_THREADS");
    const auto parallel = zelk::facilities::threadParallelFor(
        threads ? static_cast<unsigned>(std::atoi(threads)) : 0);
    posix.shareStatusReads(parallel);

    const auto start = std::chrono::steady_clock::now();
    auto first = zelk::core::scanLogs(**scoped, zelk::core::ScanState{}, parallel);
    const double cold = seconds(start);
    if (!first) {
        std::fprintf(stderr, "scan_timer: %s\n", first.error().message.c_str());
        return 1;
    }
    if (mode == "cold") {
        unsigned long long bytes = 0;
        for (const auto& [path, record] : first->state) {
            bytes += record.size;
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%.6f %llu %zu %ld\n", cold, bytes, first->state.size(), usage.ru_maxrss);
        return 0;
    }
    const int runs = argc > 3 ? std::atoi(argv[3]) : 20;
    const auto roots = zelk::core::discoverLogRoots({argv[2], {}, {}});
    const zelk::core::KeepGoneFiles keep{true,
                                         std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count()};
    zelk::core::ScanState state = std::move(first->state);
    std::vector<double> copying, moving;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        auto again = zelk::core::scanLogs(**scoped, roots, state, parallel,
                                          zelk::core::kScanBatchBytes, keep);
        copying.push_back(seconds(t0));
        t0 = std::chrono::steady_clock::now();
        auto moved =
            zelk::core::scanWithRetention(**scoped, roots, std::move(state), parallel, keep);
        moving.push_back(seconds(t0));
        state = std::move(moved->state);
    }
    std::sort(copying.begin(), copying.end());
    std::sort(moving.begin(), moving.end());
    std::printf("%zu %.3f %.3f\n", state.size(), copying[copying.size() / 2] * 1000,
                moving[moving.size() / 2] * 1000);
    return 0;
}
