#pragma once

#include <string>
#include <string_view>

namespace zelk::core {

// WHATWG UTF-8 decode: leading BOM dropped, each malformed sequence becomes U+FFFD.
// Valid input is returned unchanged (fast path).
std::string decodeUtf8(std::string_view bytes);

} // namespace zelk::core
