#pragma once
// UTF-8 under one set of rules: no overlong forms, no surrogates (U+D800 to U+DFFF), nothing
// above U+10FFFF. Every reader of UTF-8 in Zelk decodes through here.

#include <cstddef>
#include <string>
#include <string_view>

namespace zelk::core {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One decoding step: the code point that starts at a position and the bytes it takes.
struct Utf8Step {
    char32_t codePoint = kReplacementCharacter; // U+FFFD when not valid
    // Bytes taken; for an ill-formed sequence its maximal subpart (at least 1), which is
    // what one U+FFFD stands for in the WHATWG decoder.
    std::size_t length = 1;
    bool valid = false;

    bool operator==(const Utf8Step&) const = default;
};

// The step at `text[at]`; `at` must lie inside `text`.
Utf8Step decodeUtf8At(std::string_view text, std::size_t at);

bool isValidUtf8(std::string_view bytes);

// WHATWG UTF-8 decode: leading BOM dropped, each maximal subpart of an ill-formed sequence
// becomes U+FFFD. Valid input is returned unchanged (fast path).
std::string decodeUtf8(std::string_view bytes);

// `text` as one printed line: every control character (C0, DEL, C1) and the line and
// paragraph separators U+2028 and U+2029 replaced by U+FFFD, so that no text can end a
// line and forge the next one.
std::string oneLine(std::string_view text);

} // namespace zelk::core
