/*
 * Turns the bytes of an HTTP/1.x request head into a RequestHead, or into a HeadRefusal with a
 * status code and a reason. requestHeadLength finds where a head ends, and the bytes up to there
 * are what parseRequestHead accepts. The parser splits the head into lines, takes the request line
 * apart, stores the header fields, and only then derives body length and keep-alive from them. The
 * first rule broken ends the parse, so a RequestHead comes back only when every check has passed.
 */
#include "zelk/platform/web/request_head.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zelk::platform::web {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The cast matters: isalnum is undefined for negative values, which a plain char above 0x7F can
// have. A NUL is refused too, because the string_view leaves out the literal's terminator.
bool isTokenChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// Visible characters, spaces and tabs, and bytes above 0x7F; no other control character.
bool isFieldValue(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t') || c == 0x7F;
    });
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// None when a "%" is not followed by two hex digits.
std::optional<std::string> percentDecoded(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: "%41" has size 3 and passes at i = 0, while
            // "%4" has size 2 and is refused.
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            // For "%2F" this is 2 * 16 + 15 = 47, the character "/". The decoded byte is not
            // looked at again, so "%2B" stays a plus even when plusIsSpace is set, and "%2541"
            // gives "%41".
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += plusIsSpace && c == '+' ? ' ' : c;
        }
    }
    return out;
}

// Looks for one item in a comma-separated list, ignoring case and surrounding blanks: "Upgrade,
// Close" contains "close". Only the list's items are lowered, so token must be given in lower
// case. Whole items are compared, so "closed" does not match.
bool hasToken(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const auto comma = list.find(',');
        const std::string_view item = trimmed(list.substr(0, comma));
        if (lower(item) == token) {
            return true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        list.remove_prefix(comma + 1);
    }
    return false;
}

HeadRefusal bad(std::string reason) {
    return HeadRefusal{400, std::move(reason)};
}

} // namespace

// Names are stored in lower case and compared exactly, so name must be lower case. The pointer
// refers into fields and is invalid once that container changes; null means the field is absent.
const std::string* RequestHead::field(std::string_view name) const {
    for (const auto& [key, value] : fields) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

// The first match wins when a name is repeated, and unlike field names these are case-sensitive. A
// parameter given without a value yields an empty string, not null.
const std::string* RequestHead::param(std::string_view name) const {
    for (const auto& [key, value] : query) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

// None means the empty line has not arrived yet. The length counts that empty line: for "GET /
// HTTP/1.1", "Host: a" and the empty line the match is at 23 and the result is 27, so a prefix of
// this length passes parseRequestHead's first check.
std::optional<std::size_t> requestHeadLength(std::string_view bytes) {
    const auto end = bytes.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return end + 4;
}

std::variant<RequestHead, HeadRefusal> parseRequestHead(std::string_view head) {
    if (!head.ends_with("\r\n\r\n")) {
        return bad("incomplete request head");
    }
    head.remove_suffix(2); // the empty line; every line left ends in CRLF
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < head.size();) {
        // The search cannot fail, since the remaining text ends in CRLF and start is still before
        // its end.
        const auto end = head.find(kLineEnd, start);
        const std::string_view line = head.substr(start, end - start);
        // A lone CR or LF is refused, so that no other reader of these bytes could see a line
        // break where this parser sees none.
        if (line.find('\n') != std::string_view::npos ||
            line.find('\r') != std::string_view::npos) {
            return bad("a line of the request head does not end in CRLF");
        }
        lines.push_back(line);
        start = end + kLineEnd.size();
    }
    if (lines.empty()) {
        return bad("no request line");
    }

    RequestHead request;
    // METHOD SP target SP HTTP/1.x
    const std::string_view requestLine = lines.front();
    // Splitting at the first and last space leaves extra spaces inside the target, where the
    // character check below refuses them: "GET /a b HTTP/1.1" gives the target "/a b".
    const auto firstSpace = requestLine.find(' ');
    const auto lastSpace = requestLine.rfind(' ');
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace) {
        return bad("malformed request line");
    }
    request.method = std::string(requestLine.substr(0, firstSpace));
    const std::string_view target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = requestLine.substr(lastSpace + 1);
    if (!isToken(request.method)) {
        return bad("malformed method");
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        if (!version.starts_with("HTTP/")) {
            return bad("malformed request line");
        }
        return HeadRefusal{505, "only HTTP/1.1 is served"};
    }
    if (target.empty() || target.front() != '/' ||
        std::any_of(target.begin(), target.end(), [](char ch) {
            const auto c = static_cast<unsigned char>(ch);
            return c <= 0x20 || c >= 0x7F;
        })) {
        return bad("malformed request target");
    }
    const auto question = target.find('?');
    // The target is split at "?" before decoding, so "/a%3Fb" is the path "/a?b" with no query.
    // Decoding follows the character check, so path can hold bytes the raw target cannot, such as
    // a space from "%20". A plus stays a plus here.
    auto path = percentDecoded(target.substr(0, question), false);
    if (!path) {
        return bad("malformed request target");
    }
    request.path = std::move(*path);
    if (question != std::string_view::npos) {
        std::string_view query = target.substr(question + 1);
        const auto hash = query.find('#');
        query = query.substr(0, hash);
        while (!query.empty()) {
            // Pairs are split before they are decoded, so an escaped separator remains data:
            // "a=1&b=x%26y" gives ("a", "1") and ("b", "x&y"). Empty pairs, as in "a=1&&b=2", are
            // skipped.
            const auto amp = query.find('&');
            const std::string_view pair = query.substr(0, amp);
            if (!pair.empty()) {
                const auto equals = pair.find('=');
                auto name = percentDecoded(pair.substr(0, equals), true);
                auto value = percentDecoded(
                    equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1),
                    true);
                if (!name || !value) {
                    return bad("malformed request target");
                }
                request.query.emplace_back(std::move(*name), std::move(*value));
            }
            if (amp == std::string_view::npos) {
                break;
            }
            query.remove_prefix(amp + 1);
        }
    }

    if (lines.size() - 1 > kMaxHeaderFields) {
        return HeadRefusal{431, "too many header fields"};
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        // A leading blank would continue the previous field's value. An empty line here means that
        // head held an earlier empty line, so two heads passed together are refused.
        if (line.empty() || line.front() == ' ' || line.front() == '\t') {
            return bad("folded or empty header field");
        }
        const auto colon = line.find(':');
        // A blank before the colon is refused as well, because a space is not a token character:
        // "Host : a" fails.
        if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) {
            return bad("malformed header field");
        }
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (!isFieldValue(value)) {
            return bad("control character in a header field");
        }
        request.fields.emplace_back(lower(line.substr(0, colon)), std::string(value));
    }

    const auto count = [&](std::string_view name) {
        return std::count_if(request.fields.begin(), request.fields.end(),
                             [&](const auto& field) { return field.first == name; });
    };
    // Two Hosts or Origins would let one be checked and the other believed.
    if (count("host") != 1) {
        return bad(count("host") == 0 ? "no Host" : "more than one Host");
    }
    if (count("origin") > 1) {
        return bad("more than one Origin");
    }
    if (count("content-length") > 1) {
        return bad("more than one Content-Length");
    }
    request.hasTransferEncoding = count("transfer-encoding") > 0;
    if (const std::string* length = request.field("content-length")) {
        if (request.hasTransferEncoding) {
            return bad("both Content-Length and Transfer-Encoding");
        }
        std::size_t value = 0;
        // from_chars takes no plus sign or leading blank and reports overflow through error. The
        // end check catches trailing text: "12a" parses as 12 but stops before the "a".
        const auto [end, error] =
            std::from_chars(length->data(), length->data() + length->size(), value);
        if (length->empty() || error != std::errc() || end != length->data() + length->size()) {
            return bad("malformed Content-Length");
        }
        request.contentLength = value;
    }
    // "Content-Length: 0" counts as having no body.
    request.hasBody = request.contentLength > 0 || request.hasTransferEncoding;

    const std::string* connection = request.field("connection");
    // HTTP/1.1 connections persist unless the client says "close"; HTTP/1.0 ones end unless it
    // asks for "keep-alive".
    if (version == "HTTP/1.1") {
        request.keepAlive = connection == nullptr || !hasToken(*connection, "close");
    } else {
        request.keepAlive = connection != nullptr && hasToken(*connection, "keep-alive");
    }
    return request;
}

} // namespace zelk::platform::web
