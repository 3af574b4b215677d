#pragma once
// The generators' random numbers: deterministic everywhere, no standard distribution, whose
// results vary by library.

#include <cstdint>

namespace zelk::bench {

class Random {
public:
    // Generators of one seed draw from their own `stream`, so one adding draws changes no
    // other's output.
    explicit Random(std::uint64_t seed, std::uint64_t stream = 1)
        : state_(seed * 0x9E3779B97F4A7C15ull + stream) {}
    std::uint64_t next() { // splitmix64
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : next() % n; }
    bool chance(double p) { return static_cast<double>(next() >> 11) * 0x1.0p-53 < p; }

private:
    std::uint64_t state_;
};

} // namespace zelk::bench
