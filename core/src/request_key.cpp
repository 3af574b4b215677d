#include "zelk/core/request_key.hpp"

#include <cstring>

namespace zelk::core {

namespace {

std::uint64_t rotl(std::uint64_t x, int r) {
    return (x << r) | (x >> (64 - r));
}

std::uint64_t fmix(std::uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return k;
}

// Little-endian on every host, so the stored values do not depend on the machine.
std::uint64_t load64(const unsigned char* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | p[i];
    }
    return value;
}

} // namespace

RequestKey murmur3x64_128(std::string_view bytes, std::uint32_t seed) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t length = bytes.size();
    const std::size_t blocks = length / 16;
    std::uint64_t h1 = seed, h2 = seed;
    constexpr std::uint64_t c1 = 0x87c37b91114253d5ULL;
    constexpr std::uint64_t c2 = 0x4cf5ad432745937fULL;

    for (std::size_t i = 0; i < blocks; ++i) {
        std::uint64_t k1 = load64(data + i * 16);
        std::uint64_t k2 = load64(data + i * 16 + 8);
        k1 *= c1;
        k1 = rotl(k1, 31);
        k1 *= c2;
        h1 ^= k1;
        h1 = rotl(h1, 27);
        h1 += h2;
        h1 = h1 * 5 + 0x52dce729;
        k2 *= c2;
        k2 = rotl(k2, 33);
        k2 *= c1;
        h2 ^= k2;
        h2 = rotl(h2, 31);
        h2 += h1;
        h2 = h2 * 5 + 0x38495ab5;
    }

    const unsigned char* tail = data + blocks * 16;
    std::uint64_t k1 = 0, k2 = 0;
    switch (length & 15) {
    case 15:
        k2 ^= std::uint64_t{tail[14]} << 48;
        [[fallthrough]];
    case 14:
        k2 ^= std::uint64_t{tail[13]} << 40;
        [[fallthrough]];
    case 13:
        k2 ^= std::uint64_t{tail[12]} << 32;
        [[fallthrough]];
    case 12:
        k2 ^= std::uint64_t{tail[11]} << 24;
        [[fallthrough]];
    case 11:
        k2 ^= std::uint64_t{tail[10]} << 16;
        [[fallthrough]];
    case 10:
        k2 ^= std::uint64_t{tail[9]} << 8;
        [[fallthrough]];
    case 9:
        k2 ^= std::uint64_t{tail[8]};
        k2 *= c2;
        k2 = rotl(k2, 33);
        k2 *= c1;
        h2 ^= k2;
        [[fallthrough]];
    case 8:
        k1 ^= std::uint64_t{tail[7]} << 56;
        [[fallthrough]];
    case 7:
        k1 ^= std::uint64_t{tail[6]} << 48;
        [[fallthrough]];
    case 6:
        k1 ^= std::uint64_t{tail[5]} << 40;
        [[fallthrough]];
    case 5:
        k1 ^= std::uint64_t{tail[4]} << 32;
        [[fallthrough]];
    case 4:
        k1 ^= std::uint64_t{tail[3]} << 24;
        [[fallthrough]];
    case 3:
        k1 ^= std::uint64_t{tail[2]} << 16;
        [[fallthrough]];
    case 2:
        k1 ^= std::uint64_t{tail[1]} << 8;
        [[fallthrough]];
    case 1:
        k1 ^= std::uint64_t{tail[0]};
        k1 *= c1;
        k1 = rotl(k1, 31);
        k1 *= c2;
        h1 ^= k1;
        break;
    default:
        break;
    }

    h1 ^= length;
    h2 ^= length;
    h1 += h2;
    h2 += h1;
    h1 = fmix(h1);
    h2 = fmix(h2);
    h1 += h2;
    h2 += h1;
    return {h1, h2};
}

RequestKey RequestKey::of(std::string_view text) {
    return murmur3x64_128(text);
}

void appendHex(std::string& out, const RequestKey& key) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (const std::uint64_t half : {key.high, key.low}) {
        for (int shift = 60; shift >= 0; shift -= 4) {
            out += kDigits[(half >> shift) & 15];
        }
    }
}

std::string toHex(const RequestKey& key) {
    std::string out;
    out.reserve(32);
    appendHex(out, key);
    return out;
}

std::optional<RequestKey> requestKeyFromHex(std::string_view text) {
    if (text.size() != 32) {
        return std::nullopt;
    }
    std::uint64_t halves[2] = {0, 0};
    for (std::size_t i = 0; i < 32; ++i) {
        const char c = text[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        halves[i / 16] = (halves[i / 16] << 4) | digit;
    }
    return RequestKey{halves[0], halves[1]};
}

void appendKeyHashes(std::string_view hashes, std::vector<RequestKey>& keys) {
    keys.reserve(keys.size() + hashes.size() / 32);
    for (std::size_t at = 0; at + 32 <= hashes.size(); at += 32) {
        if (auto key = requestKeyFromHex(hashes.substr(at, 32))) {
            keys.push_back(*key);
        }
    }
}

} // namespace zelk::core
