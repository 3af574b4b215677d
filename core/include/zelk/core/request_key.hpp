#pragma once
// A request key ("<message id>:<requestId>") held as a fixed-size hash: a year of heavy use
// is about a million keys, which as texts cost ~100 bytes each and as hashes 16.
//
// Collisions: the hash is MurmurHash3 x64 128 (seed 0), a well-mixed 128-bit function. For n
// distinct keys the chance that any two share a hash is about n^2 / 2^129: for 10^8 keys, a
// century of heavy use, about 1.5e-23. A collision would drop one request as a repeat, so the
// risk is far below that of a bad disk. The function is written out here, not std::hash, since
// its values are stored and must be the same on every build and platform.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace zelk::core {

struct RequestKey {
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    // The key of a request key's text.
    static RequestKey of(std::string_view text);

    auto operator<=>(const RequestKey&) const = default;
};

// MurmurHash3_x64_128 of `bytes` with `seed`: the two 64-bit halves, first half high.
RequestKey murmur3x64_128(std::string_view bytes, std::uint32_t seed = 0);

// Its stored form: 32 lowercase hexadecimal digits, high half first.
std::string toHex(const RequestKey& key);
void appendHex(std::string& out, const RequestKey& key);
// None unless `text` is exactly 32 hexadecimal digits (either case).
std::optional<RequestKey> requestKeyFromHex(std::string_view text);

// Appends the keys of a run of stored forms, one after another; a malformed one is passed
// over.
void appendKeyHashes(std::string_view hashes, std::vector<RequestKey>& keys);

struct RequestKeyHash {
    std::size_t operator()(const RequestKey& key) const noexcept {
        return static_cast<std::size_t>(key.low ^ (key.high >> 1));
    }
};

using RequestKeySet = std::unordered_set<RequestKey, RequestKeyHash>;

} // namespace zelk::core
