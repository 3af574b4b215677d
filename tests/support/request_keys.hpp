#pragma once
// Request keys written as the texts the logs hold.

#include "zelk/core/request_key.hpp"

#include <initializer_list>
#include <string_view>
#include <vector>

namespace zelk::testing {

inline std::vector<core::RequestKey> hashedKeys(std::initializer_list<std::string_view> texts) {
    std::vector<core::RequestKey> keys;
    for (const auto text : texts) {
        keys.push_back(core::RequestKey::of(text));
    }
    return keys;
}

inline core::RequestKeySet hashedKeySet(std::initializer_list<std::string_view> texts) {
    const auto keys = hashedKeys(texts);
    return {keys.begin(), keys.end()};
}

} // namespace zelk::testing
