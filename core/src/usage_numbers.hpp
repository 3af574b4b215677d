#pragma once
// Token counts and costs read from JSON values that a tool wrote, under the same rules as the
// log parsers: no figure may turn negative or lose its exactness through one hostile entry.

#include "zelk/core/json.hpp"

#include <optional>
#include <string_view>

namespace zelk::core::detail {

// A member read as a token count: a whole number from 0 to 2^53. Absent, null or not a
// number reads as 0; false for a number that cannot be a count.
bool countMember(const Json& object, std::string_view key, double& out);

// A member read as a cost in US dollars: a finite number from 0 to 1e9. None when absent or
// not such a number.
std::optional<double> costMember(const Json& object, std::string_view key);

// The member when it is an object; null otherwise.
const Json* objectMember(const Json& object, std::string_view key);
// The member when it is a non-empty text; null otherwise.
const std::string* textMember(const Json& object, std::string_view key);

} // namespace zelk::core::detail
