#include "zelk/core/utf8.hpp"

#include <gtest/gtest.h>

namespace zelk::core {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(DecodeUtf8, WhatwgReplacement) {
    const struct {
        const char* what;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"empty", "", ""},
        {"ascii", "{\"a\":1}\n", "{\"a\":1}\n"},
        {"valid multi-byte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"leading BOM dropped", "\xEF\xBB\xBFok", "ok"},
        {"only the leading BOM", "\xEF\xBB\xBF\xEF\xBB\xBF", "\xEF\xBB\xBF"},
        {"lone continuation", "a\x80z", "a" + kFffd + "z"},
        {"two continuations, two replacements", "\x80\xBF", kFffd + kFffd},
        {"truncated three-byte sequence is one maximal subpart", "\xE2\x82z", kFffd + "z"},
        {"truncated four-byte at the end", "x\xF0\x9F\x98", "x" + kFffd},
        {"overlong two-byte lead", "\xC0\xAF", kFffd + kFffd},
        {"overlong three-byte", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
        {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
        {"invalid lead bytes", "\xF5\xFF", kFffd + kFffd},
        {"the breaking byte is read again", "\xE2\x82\xC3\xA9", kFffd + "\xC3\xA9"},
        {"nul is kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeUtf8(c.bytes), c.text) << c.what;
    }
}

TEST(DecodeUtf8, LargeValidTextUnchanged) {
    std::string text;
    for (int i = 0; i < 10000; ++i) {
        text += "line \xC3\xA9 ";
    }
    EXPECT_EQ(decodeUtf8(text), text);
    EXPECT_EQ(decodeUtf8("\xEF\xBB\xBF" + text), text);
}

TEST(OneLine, EveryCharacterThatCouldEndALineIsReplaced) {
    const struct {
        const char* what;
        std::string text;
        std::string line;
    } cases[] = {
        {"plain", "$12.34", "$12.34"},
        {"line feed", "$1\ndashboard http://x", "$1" + kFffd + "dashboard http://x"},
        {"carriage return and tab", "a\r\tb", "a" + kFffd + kFffd + "b"},
        {"nul", std::string("a\0b", 3), "a" + kFffd + "b"},
        {"escape and delete", "\x1B[2J\x7F", kFffd + "[2J" + kFffd},
        {"C1 next line",
         "a\xC2\x85"
         "b",
         "a" + kFffd + "b"},
        {"C1 last", "\xC2\x9F", kFffd},
        {"line separator",
         "a\xE2\x80\xA8"
         "b",
         "a" + kFffd + "b"},
        {"paragraph separator", "\xE2\x80\xA9", kFffd},
        {"no-break space and en dash stay", "\xC2\xA0\xE2\x80\x93", "\xC2\xA0\xE2\x80\x93"},
        {"emoji stays", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a lead byte cut off at the end", "a\xC2", "a\xC2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(oneLine(c.text), c.line) << c.what;
    }
}

} // namespace
} // namespace zelk::core
