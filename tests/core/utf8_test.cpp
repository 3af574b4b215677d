/*
 * Checks that three readings of a byte string, stepping with decodeUtf8At, converting with
 * decodeUtf8 and the yes-or-no isValidUtf8, follow the same UTF-8 rules. A written table fixes the
 * expected results, then generated sequences compare the three with one another, with encode as an
 * independent check on the valid steps. The remaining tests cover a long text and oneLine, which
 * puts U+FFFD in place of control and line-breaking characters. The tests share no changing state,
 * so their order does not matter.
 */
#include "zelk/core/utf8.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace zelk::core {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

// The code points that stepping through `bytes` yields, U+FFFD for each ill-formed part.
std::u32string stepThrough(std::string_view bytes) {
    std::u32string points;
    // The index moves only by the length of each step, so the loop ends only if a step covers at
    // least one byte; the expectation inside records a zero length.
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = decodeUtf8At(bytes, i);
        EXPECT_GE(step.length, 1u);
        points += step.codePoint;
        i += step.length;
    }
    return points;
}

// Picks the shortest form by range, without checking for surrogates or values above U+10FFFF, so
// callers pass only code points from valid steps. U+20AC is below 0x10000 and takes three bytes:
// 0xE0|0x2 = E2, 0x80|0x02 = 82, 0x80|0x2C = AC.
std::string encode(char32_t point) {
    std::string out;
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
    return out;
}

TEST(Utf8, OneSetOfRules) {
    // One U+FFFD stands for each maximal ill-formed part, not for each byte. In E2 82 z the first
    // two bytes are a good start cut short, so they give one replacement; in E0 80 AF the 80 may
    // not follow E0, so the three bytes give three. The text and steps columns differ only where a
    // BOM leads.
    const struct {
        const char* what;
        // Rows with a NUL pass the length 3, because building the string from the bare literal
        // would stop at the NUL and keep only "a".
        std::string bytes;
        std::string text;     // decodeUtf8
        std::u32string steps; // decodeUtf8At from the first byte on
        bool valid;           // isValidUtf8
    } cases[] = {
        {"empty", "", "", U"", true},
        {"ascii", "{\"a\":1}\n", "{\"a\":1}\n", U"{\"a\":1}\n", true},
        {"valid multi-byte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u00E9\u20AC\U0001F600", true},
        {"the highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", U"\U0010FFFF", true},
        {"either side of the surrogates", "\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80",
         U"\uD7FF\uE000", true},
        {"leading BOM dropped", "\xEF\xBB\xBFok", "ok", U"\uFEFFok", true},
        {"only the leading BOM", "\xEF\xBB\xBF\xEF\xBB\xBF", "\xEF\xBB\xBF", U"\uFEFF\uFEFF", true},
        {"nul is kept", std::string("a\0b", 3), std::string("a\0b", 3), std::u32string(U"a\0b", 3),
         true},
        {"lone continuation", "a\x80z", "a" + kFffd + "z", U"a\uFFFDz", false},
        {"two continuations, two replacements", "\x80\xBF", kFffd + kFffd, U"\uFFFD\uFFFD", false},
        {"truncated three-byte sequence is one maximal subpart", "\xE2\x82z", kFffd + "z",
         U"\uFFFDz", false},
        {"truncated four-byte at the end", "x\xF0\x9F\x98", "x" + kFffd, U"x\uFFFD", false},
        {"overlong two-byte lead", "\xC0\xAF", kFffd + kFffd, U"\uFFFD\uFFFD", false},
        {"overlong space", "\xC0\xA0", kFffd + kFffd, U"\uFFFD\uFFFD", false},
        {"overlong three-byte", "\xE0\x80\xAF", kFffd + kFffd + kFffd, U"\uFFFD\uFFFD\uFFFD",
         false},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", kFffd + kFffd + kFffd + kFffd,
         U"\uFFFD\uFFFD\uFFFD\uFFFD", false},
        {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd, U"\uFFFD\uFFFD\uFFFD", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd,
         U"\uFFFD\uFFFD\uFFFD\uFFFD", false},
        {"invalid lead bytes", "\xF5\xFF", kFffd + kFffd, U"\uFFFD\uFFFD", false},
        {"the breaking byte is read again", "\xE2\x82\xC3\xA9", kFffd + "\xC3\xA9", U"\uFFFD\u00E9",
         false},
    };
    for (const auto& c : cases) {
        // Names the row in any failure below, including one raised inside stepThrough.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeUtf8(c.bytes), c.text);
        EXPECT_EQ(stepThrough(c.bytes), c.steps);
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
    }
}

TEST(Utf8, StepsAndTheFastValidatorAgreeOnEveryBoundarySequence) {
    // Bytes at the edges of every range the rules draw, in all sequences of one to four.
    const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                   0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                   0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    // The empty string is the seed: the first round extends it to 25 one-byte sequences, and the
    // fourth reaches 25^4 = 390625.
    std::vector<std::string> sequences = {""};
    std::size_t disagreements = 0;
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::string> longer;
        for (const std::string& prefix : sequences) {
            for (const unsigned char edge : edges) {
                longer.push_back(prefix + static_cast<char>(edge));
            }
        }
        // Only the sequences of the current length are kept, so the shorter ones are not checked
        // again in later rounds.
        sequences = std::move(longer);
        for (const std::string& bytes : sequences) {
            bool allValid = true;
            std::string reencoded;
            for (std::size_t i = 0; i < bytes.size();) {
                const Utf8Step step = decodeUtf8At(bytes, i);
                // The flag is needed because a correctly encoded U+FFFD and an ill-formed part
                // give the same code point.
                allValid = allValid && step.valid;
                if (step.valid) {
                    // A valid step is the shortest form of its code point.
                    EXPECT_EQ(encode(step.codePoint), bytes.substr(i, step.length));
                    reencoded += bytes.substr(i, step.length);
                } else {
                    EXPECT_EQ(step.codePoint, kReplacementCharacter);
                    reencoded += kFffd;
                }
                i += step.length;
            }
            if (allValid != isValidUtf8(bytes)) {
                ADD_FAILURE() << "validators disagree on " << ::testing::PrintToString(bytes);
                // ADD_FAILURE does not stop the test, so this ends it at the eleventh disagreement
                // instead of flooding the output.
                if (++disagreements > 10) {
                    return;
                }
            }
            if (!bytes.starts_with("\xEF\xBB\xBF")) {
                EXPECT_EQ(decodeUtf8(bytes), reencoded);
            }
        }
    }
}

// Each round adds 8 bytes, é taking two of them, for 80000 in all. With a BOM in front, only those
// three bytes may go.
TEST(Utf8, LargeValidTextUnchanged) {
    std::string text;
    for (int i = 0; i < 10000; ++i) {
        text += "line \xC3\xA9 ";
    }
    EXPECT_EQ(decodeUtf8(text), text);
    EXPECT_EQ(decodeUtf8("\xEF\xBB\xBF" + text), text);
}

TEST(OneLine, EveryCharacterThatCouldEndALineIsReplaced) {
    // A character becomes one U+FFFD however many bytes it had: C2 85 is two bytes and one
    // replacement. A lead byte cut off at the end passes through unchanged, as oneLine does not
    // repair ill-formed text. Some literals are split before "b" because b is a hex digit and
    // would otherwise be read as part of the \x escape.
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
