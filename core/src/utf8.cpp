#include "zelk/core/utf8.hpp"

#include <simdjson.h>

namespace zelk::core {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Each maximal subpart of an ill-formed sequence becomes one U+FFFD, and the byte that broke
// a sequence is read again.
std::string decodeSlow(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 16);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Utf8Step step = decodeUtf8At(bytes, i);
        if (step.valid) {
            out.append(bytes.substr(i, step.length));
        } else {
            out += kReplacement;
        }
        i += step.length;
    }
    return out;
}

} // namespace

Utf8Step decodeUtf8At(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    // The allowed range of the second byte rules out overlong forms, surrogates and code
    // points above U+10FFFF (Unicode's table of well-formed byte sequences).
    std::size_t needed;
    char32_t value;
    unsigned char lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0F;
        lower = lead == 0xE0 ? 0xA0 : 0x80;
        upper = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07;
        lower = lead == 0xF0 ? 0x90 : 0x80;
        upper = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {};
    }
    for (std::size_t k = 1; k <= needed; ++k) {
        if (at + k >= text.size()) {
            return {kReplacementCharacter, k, false};
        }
        const auto next = static_cast<unsigned char>(text[at + k]);
        if (next < lower || next > upper) {
            return {kReplacementCharacter, k, false};
        }
        lower = 0x80;
        upper = 0xBF;
        value = (value << 6) | (next & 0x3F);
    }
    return {value, needed + 1, true};
}

bool isValidUtf8(std::string_view bytes) {
    // simdjson's validator applies the same rules as decodeUtf8At, many bytes at a time.
    return simdjson::validate_utf8(bytes.data(), bytes.size());
}

std::string decodeUtf8(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    if (isValidUtf8(bytes)) {
        return std::string(bytes);
    }
    return decodeSlow(bytes);
}

std::string oneLine(std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        const auto third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
        if (c < 0x20 || c == 0x7F) {
            out += kReplacement;
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) { // U+0080 to U+009F
            out += kReplacement;
            i += 1;
        } else if (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {
            out += kReplacement; // U+2028, U+2029
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace zelk::core
