#pragma once

#include <string>
#include <string_view>

namespace zelk::core {

// WHATWG UTF-8 decode: leading BOM dropped, each malformed sequence becomes U+FFFD.
// Valid input is returned unchanged (fast path).
std::string decodeUtf8(std::string_view bytes);

// `text` as one printed line: every control character (C0, DEL, C1) and the line and
// paragraph separators U+2028 and U+2029 replaced by U+FFFD, so that no text can end a
// line and forge the next one.
std::string oneLine(std::string_view text);

} // namespace zelk::core
