/*
 * Looks up one member of a JSON object at a time and checks its type and range before handing it
 * on. Counts separate a missing value from an impossible one; the other readers answer both with
 * nothing.
 */
#include "usage_numbers.hpp"

#include <cmath>
#include <cstdint>

namespace zelk::core::detail {

bool countMember(const Json& object, std::string_view key, double& out) {
    out = 0;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) {
        return true;
    }
    // Up to 2^53 a double holds every whole number exactly; 2^53 + 1 would already be rounded.
    constexpr std::uint64_t kLargest = 1ull << 53;
    if (it->is_number_unsigned()) {
        const auto number = it->get<std::uint64_t>();
        if (number > kLargest) {
            return false;
        }
        out = static_cast<double>(number);
        return true;
    }
    if (it->is_number_integer()) {
        const auto number = it->get<std::int64_t>();
        if (number < 0 || static_cast<std::uint64_t>(number) > kLargest) {
            return false;
        }
        out = static_cast<double>(number);
        return true;
    }
    const double number = it->get<double>();
    // Written as a negated condition so that NaN, for which every comparison is false, is refused
    // too.
    if (!(number >= 0 && number <= 0x1p53 && number == std::floor(number))) {
        return false;
    }
    out = number + 0.0; // -0 reads as 0
    return true;
}

std::optional<double> costMember(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) {
        return std::nullopt;
    }
    const double number = it->get<double>();
    if (!(number >= 0 && number <= 1e9)) {
        return std::nullopt;
    }
    return number + 0.0;
}

// The pointer leads into the given object, so it must not be used after that object is changed or
// destroyed.
const Json* objectMember(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

const std::string* textMember(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
        return nullptr;
    }
    return &it->get_ref<const std::string&>();
}

} // namespace zelk::core::detail
