// Heap held by a year of heavy use in the scan state: a million Claude Code request keys in
// 3,000 records, held as hashes (what Zelk keeps) beside the same keys held as texts (what it
// kept before), measured in the same run; and the state read back from its file.
#include "zelk/core/scanner.hpp"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

using namespace zelk::core;

constexpr std::size_t kKeys = 1'000'000;
constexpr std::size_t kFiles = 3'000;

// Bytes the allocator has handed out and not taken back.
double heapBytes() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    return static_cast<double>(mallinfo2().uordblks);
#else
    return 0;
#endif
}

// "msg_01" + 24 characters, ":", "req_011C" + 20: the shape of real keys.
std::string keyText(std::size_t i) {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uint64_t x = i * 0x9E3779B97F4A7C15ULL + 1;
    std::string out = "msg_01";
    for (int k = 0; k < 24; ++k) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        out += kChars[(x >> 33) % 62];
    }
    out += ":req_011C";
    for (int k = 0; k < 20; ++k) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        out += kChars[(x >> 33) % 62];
    }
    return out;
}

ScanState sampleState() {
    ScanState state;
    state.reserve(kFiles);
    for (std::size_t f = 0; f < kFiles; ++f) {
        ScanRecord record;
        record.tool = ToolId::Claude;
        record.project = "/Users/someone/src/project-" + std::to_string(f % 40);
        record.days["2026-0" + std::to_string(1 + f % 9) + "-1" + std::to_string(f % 10)]
                   ["claude-sonnet-4-5-20250929"] = UsageTotals{1, 2, 3, 4, 0.5, 0};
        record.keys.emplace();
        for (std::size_t k = f; k < kKeys; k += kFiles) {
            record.keys->push_back(RequestKey::of(keyText(k)));
        }
        state.emplace_back("/Users/someone/.claude/projects/p" + std::to_string(f) + ".jsonl",
                           std::move(record));
    }
    return state;
}

void BM_KeysAsTexts(benchmark::State& state) {
    for (auto _ : state) {
        const double before = heapBytes();
        std::vector<std::vector<std::string>> keys(kFiles);
        for (std::size_t k = 0; k < kKeys; ++k) {
            keys[k % kFiles].push_back(keyText(k));
        }
        state.counters["heap_MiB"] = (heapBytes() - before) / (1 << 20);
        benchmark::DoNotOptimize(keys);
    }
}
BENCHMARK(BM_KeysAsTexts)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_KeysAsHashes(benchmark::State& state) {
    for (auto _ : state) {
        const double before = heapBytes();
        std::vector<std::vector<RequestKey>> keys(kFiles);
        for (std::size_t k = 0; k < kKeys; ++k) {
            keys[k % kFiles].push_back(RequestKey::of(keyText(k)));
        }
        state.counters["heap_MiB"] = (heapBytes() - before) / (1 << 20);
        benchmark::DoNotOptimize(keys);
    }
}
BENCHMARK(BM_KeysAsHashes)->Iterations(1)->Unit(benchmark::kMillisecond);

// The whole state read back from the file form, and the file's size.
void BM_ScanStateReadBack(benchmark::State& state) {
    const std::string text = writeScanStateDocument(sampleState(), 1);
    for (auto _ : state) {
        const double before = heapBytes();
        auto back = readScanStateDocument(text, 1);
        state.counters["heap_MiB"] = (heapBytes() - before) / (1 << 20);
        benchmark::DoNotOptimize(back);
    }
    state.counters["file_MiB"] = static_cast<double>(text.size()) / (1 << 20);
}
BENCHMARK(BM_ScanStateReadBack)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
