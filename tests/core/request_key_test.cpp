#include "zelk/core/request_key.hpp"

#include <gtest/gtest.h>

namespace zelk::core {
namespace {

// Published MurmurHash3 x64 128 values (seed 0), checked against an independent
// implementation: no block, a tail only, one block and a one-byte tail, two blocks and a
// long tail. A change here would make every stored key unknown.
TEST(RequestKey, HashIsMurmur3x64_128) {
    const struct {
        std::string_view text;
        std::string_view hex;
    } cases[] = {
        {"", "00000000000000000000000000000000"},
        {"hello", "cbd8a7b341bd9b025b1e906a48ae1d19"},
        {"msg_01AB:req_02CD", "9a7e75d24c1adf5df777009ff7b37ed9"},
        {"The quick brown fox jumps over the lazy dog", "e34bbc7bbc071b6c7a433ca9c49a9347"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toHex(RequestKey::of(c.text)), c.hex) << c.text;
        EXPECT_EQ(requestKeyFromHex(c.hex), RequestKey::of(c.text)) << c.text;
    }
}

TEST(RequestKey, StoredFormReadsOnlyWholeHashes) {
    EXPECT_EQ(requestKeyFromHex("CBD8A7B341BD9B025B1E906A48AE1D19"), RequestKey::of("hello"));
    for (const std::string_view bad :
         {"", "cbd8a7b341bd9b025b1e906a48ae1d1", "cbd8a7b341bd9b025b1e906a48ae1d19a",
          "cbd8a7b341bd9b025b1e906a48ae1dxz", "cbd8a7b341bd9b025b1e906a48ae1d1g",
          "cbd8a7b341bd9b025b1e906a48ae1d1:", "/bd8a7b341bd9b025b1e906a48ae1d19",
          "cbd8a7b341bd9b025b1e906a48ae1d1G", "cbd8a7b341bd9b025b1e906a48ae1d1\xc3"}) {
        EXPECT_FALSE(requestKeyFromHex(bad)) << bad;
    }
    // A run of stored forms: a malformed one is passed over, a cut-off end ignored.
    std::vector<RequestKey> keys;
    appendKeyHashes("cbd8a7b341bd9b025b1e906a48ae1d19"
                    "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"
                    "e34bbc7bbc071b6c7a433ca9c49a9347"
                    "0123",
                    keys);
    EXPECT_EQ(keys, (std::vector<RequestKey>{RequestKey::of("hello"),
                                             RequestKey::of("The quick brown fox jumps over "
                                                            "the lazy dog")}));
}

} // namespace
} // namespace zelk::core
