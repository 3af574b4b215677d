/*
 * Turns a request's text into a 128-bit key by MurmurHash3 (x64, 128-bit), and turns keys into 32
 * hexadecimal digits and back. Reading digits goes through one lookup table and one decoder, which
 * the single-key reader and the bulk reader share. They differ on bad input: the first returns
 * nothing, the second drops the bad key and reads on. Digit order in writer and decoder must stay
 * the same, or stored keys no longer match.
 */
#include "zelk/core/request_key.hpp"

#include <array>
#include <cstring>

namespace zelk::core {

namespace {

// Needs r from 1 to 63: at 0 the right shift would be by 64, which C++ leaves undefined.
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
    // Runs from the last byte down so that p[0] ends up lowest: bytes 01 02 and six zeros give
    // 0x0201.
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
    // Enters at the highest leftover byte and falls through to the first. With 35 bytes, two
    // blocks are done and 3 remain, so only k1 is filled; k2 joins in from 9 leftover bytes up.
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

    // A zero byte in the tail changes nothing in k1 or k2, so only the length tells "a" from "a"
    // followed by a zero byte.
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

// The scan state stores these values and also hashes older stored texts through here, so another
// seed or constant would leave old keys unmatched.
RequestKey RequestKey::of(std::string_view text) {
    return murmur3x64_128(text);
}

// High half first, top digit first, leading zeros kept, so the length is 32 for any key.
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

namespace {

// Digit values by byte, 0x10 for a byte that is no hexadecimal digit: one lookup per digit,
// no branch, since a report reads every stored key at each start.
constexpr auto kHexValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(0x10);
    for (int c = 0; c < 10; ++c) {
        values['0' + c] = static_cast<std::uint8_t>(c);
    }
    for (int c = 0; c < 6; ++c) {
        values['a' + c] = values['A' + c] = static_cast<std::uint8_t>(10 + c);
    }
    return values;
}();

// Exactly 32 digits at `digits`; the flag bit of any non-digit survives in `invalid`.
RequestKey decodeHex32(const char* digits, unsigned& invalid) {
    std::uint64_t halves[2] = {0, 0};
    for (std::size_t half = 0; half < 2; ++half) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < 16; ++i) {
            const unsigned digit = kHexValues[static_cast<unsigned char>(digits[half * 16 + i])];
            // Digit values stay below 0x10, so one bad byte such as 'g' sets that bit and no later
            // digit clears it.
            invalid |= digit;
            value = (value << 4) | (digit & 15);
        }
        halves[half] = value;
    }
    return RequestKey{halves[0], halves[1]};
}

} // namespace

std::optional<RequestKey> requestKeyFromHex(std::string_view text) {
    // Checked before decoding, because decodeHex32 reads 32 bytes whatever the length.
    if (text.size() != 32) {
        return std::nullopt;
    }
    unsigned invalid = 0;
    const RequestKey key = decodeHex32(text.data(), invalid);
    if (invalid & 0x10) {
        return std::nullopt;
    }
    return key;
}

// Takes whole groups of 32 and ignores a shorter rest: 70 characters give two groups, 6 are left
// over. Each group is decoded into the slot at `kept`, which moves on only for a good key, so the
// next group overwrites a bad one and the last resize cuts the unused slots.
void appendKeyHashes(std::string_view hashes, std::vector<RequestKey>& keys) {
    const std::size_t count = hashes.size() / 32;
    const std::size_t before = keys.size();
    keys.resize(before + count);
    std::size_t kept = before;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned invalid = 0;
        keys[kept] = decodeHex32(hashes.data() + i * 32, invalid);
        kept += (invalid & 0x10) ? 0 : 1;
    }
    keys.resize(kept);
}

} // namespace zelk::core
