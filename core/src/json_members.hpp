#pragma once
// Inside the core: the member reads every log parser makes on simdjson's DOM.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <simdjson.h>
#include <string_view>

namespace zelk::core {

inline bool contains(std::string_view haystack, std::string_view needle) {
    return memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

inline bool memberText(const simdjson::dom::object& obj, std::string_view key,
                       std::string_view& out) {
    return obj.at_key(key).get_string().get(out) == simdjson::SUCCESS;
}

inline bool memberObject(const simdjson::dom::object& obj, std::string_view key,
                         simdjson::dom::object& out) {
    return obj.at_key(key).get_object().get(out) == simdjson::SUCCESS;
}

// A token count: a whole number from 0 to 2^53, where every whole number is exact in a
// double. Absent, null or a value that is not a number reads as 0. False for a number that
// cannot be a count (negative, fractional, too large to be exact), which makes the record
// malformed: no figure may turn negative or lose its exactness through one hostile record.
inline bool memberCount(const simdjson::dom::object& obj, std::string_view key, double& out) {
    out = 0;
    simdjson::dom::element value;
    if (obj.at_key(key).get(value) != simdjson::SUCCESS) {
        return true;
    }
    constexpr std::uint64_t kLargest = 1ull << 53;
    switch (value.type()) {
    case simdjson::dom::element_type::INT64: {
        const std::int64_t number = value.get_int64().value_unsafe();
        if (number < 0 || static_cast<std::uint64_t>(number) > kLargest) {
            return false;
        }
        out = static_cast<double>(number);
        return true;
    }
    case simdjson::dom::element_type::UINT64: {
        const std::uint64_t number = value.get_uint64().value_unsafe();
        if (number > kLargest) {
            return false;
        }
        out = static_cast<double>(number);
        return true;
    }
    case simdjson::dom::element_type::DOUBLE: {
        const double number = value.get_double().value_unsafe();
        if (!(number >= 0 && number <= 0x1p53 && number == std::floor(number))) {
            return false;
        }
        out = number + 0.0; // -0 reads as 0
        return true;
    }
    default:
        return true;
    }
}

} // namespace zelk::core
