#include "zelk/core/cursor_client.hpp"

#include "zelk/core/date_key.hpp"
#include "zelk/core/json.hpp"
#include "zelk/core/utf8.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <locale.h>
#include <optional>
#include <stdlib.h>
#include <string>
#include <utility>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

namespace zelk::core {

namespace {

constexpr std::pair<CursorStatus, std::string_view> kStatusTexts[] = {
    {CursorStatus::Ok, "ok"},
    {CursorStatus::Unauthorized, "unauthorized"},
    {CursorStatus::Error, "error"},
    {CursorStatus::Disabled, "disabled"},
};

constexpr const char* kUsagePath = "/api/dashboard/get-filtered-usage-events";
constexpr const char* kCookieName = "WorkosCursorSessionToken";
constexpr int kPageSize = 300;
constexpr int kMaxPages = 40;
constexpr double kDayMs = 86'400'000;
// Beyond this no calendar date exists for an instant.
constexpr double kMaxInstantMs = 8.64e15;

bool isJsSpace(char32_t c) {
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trimJs(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Utf8Step step = decodeUtf8At(text, begin);
        if (!step.valid || !isJsSpace(step.codePoint)) {
            break;
        }
        begin += step.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last sequence.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) >> 6) == 0x2 &&
               end - start < 4) {
            --start;
        }
        const Utf8Step step = decodeUtf8At(text, start);
        if (!step.valid || start + step.length != end || !isJsSpace(step.codePoint)) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::optional<double> parseRadix(std::string_view digits, int radix) {
    if (digits.empty()) {
        return std::nullopt;
    }
    double value = 0;
    for (char c : digits) {
        int d = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'z') ? c - 'a' + 10
                : (c >= 'A' && c <= 'Z') ? c - 'A' + 10
                                         : 99;
        if (d >= radix) {
            return std::nullopt;
        }
        value = value * radix + d;
    }
    return value;
}

// A text converted the way JavaScript's Number() does: surrounding white space ignored,
// the empty text is 0, anything that is no numeric literal is no number.
std::optional<double> numberFromText(std::string_view raw) {
    std::string_view text = trimJs(raw);
    if (text.empty()) {
        return 0.0;
    }
    if (text.size() > 2 && text[0] == '0') {
        char kind = static_cast<char>(text[1] | 0x20);
        if (kind == 'x') {
            return parseRadix(text.substr(2), 16);
        }
        if (kind == 'o') {
            return parseRadix(text.substr(2), 8);
        }
        if (kind == 'b') {
            return parseRadix(text.substr(2), 2);
        }
    }
    double sign = 1;
    std::string_view body = text;
    if (body.front() == '+' || body.front() == '-') {
        sign = body.front() == '-' ? -1 : 1;
        body.remove_prefix(1);
    }
    if (body == "Infinity") {
        return sign * std::numeric_limits<double>::infinity();
    }
    // Only digits, one point and an exponent; strtod alone would also take "inf", "nan", hex.
    std::size_t i = 0;
    std::size_t mantissaDigits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') {
        ++i;
        ++mantissaDigits;
    }
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') {
            ++i;
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0) {
        return std::nullopt;
    }
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
            ++i;
        }
        std::size_t expDigits = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0) {
            return std::nullopt;
        }
    }
    if (i != body.size()) {
        return std::nullopt;
    }
    // Correctly rounded like from_chars, which Apple's C++ library lacks for doubles; the C
    // locale keeps "." the point. Overflow gives infinity and underflow 0, as in JavaScript.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (cLocale == locale_t{}) {
        return std::nullopt;
    }
    const std::string digits(body);
    const double value = strtod_l(digits.c_str(), nullptr, cLocale);
    return sign * value;
}

// A number, or a text read as one; none for anything else.
std::optional<double> numberOrText(const Json& value) {
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_string()) {
        return numberFromText(value.get_ref<const std::string&>());
    }
    return std::nullopt;
}

double tokenField(const Json& usage, const char* name) {
    auto it = usage.find(name);
    return it != usage.end() && it->is_number() ? it->get<double>() : 0.0;
}

void addEvent(const Json& event, DayModelUsage& days) {
    if (!event.is_object()) {
        return;
    }
    auto stamp = event.find("timestamp");
    if (stamp == event.end()) {
        return;
    }
    auto time = numberOrText(*stamp);
    if (!time || *time == 0 || !std::isfinite(*time) || std::fabs(*time) > kMaxInstantMs) {
        return;
    }
    std::string model = "cursor";
    auto modelMember = event.find("model");
    if (modelMember != event.end() && modelMember->is_string() &&
        !modelMember->get_ref<const std::string&>().empty()) {
        model = modelMember->get<std::string>();
    }
    auto& modelUsage = days[toDateKey(*time)];
    auto [slot, inserted] = modelUsage.try_emplace(model, emptyTotals());
    UsageTotals& totals = slot->second;
    auto usage = event.find("tokenUsage");
    if (usage == event.end() || !usage->is_object()) {
        return;
    }
    totals.inputTokens += tokenField(*usage, "inputTokens");
    totals.outputTokens += tokenField(*usage, "outputTokens");
    totals.cacheWriteTokens += tokenField(*usage, "cacheWriteTokens");
    totals.cacheReadTokens += tokenField(*usage, "cacheReadTokens");
    totals.costUSD += tokenField(*usage, "totalCents") / 100;
}

const Json* eventList(const Json& body) {
    for (const char* name : {"usageEventsDisplay", "usageEvents"}) {
        auto it = body.find(name);
        if (it != body.end() && !it->is_null()) {
            return &*it;
        }
    }
    return nullptr;
}

std::string requestBody(std::int64_t start, std::int64_t end, int page) {
    // Member order is part of the request, so the text is composed by hand.
    return "{\"teamId\":0,\"startDate\":\"" + std::to_string(start) + "\",\"endDate\":\"" +
           std::to_string(end) + "\",\"page\":" + std::to_string(page) +
           ",\"pageSize\":" + std::to_string(kPageSize) + "}";
}

} // namespace

std::string_view toText(CursorStatus status) {
    for (const auto& [value, text] : kStatusTexts) {
        if (value == status) {
            return text;
        }
    }
    return {};
}

std::optional<CursorStatus> cursorStatusFromText(std::string_view text) {
    for (const auto& [value, name] : kStatusTexts) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

std::string trimCookie(std::string_view cookie) {
    return std::string(trimJs(cookie));
}

CursorFetchResult fetchCursorUsage(std::string_view cookie, const HttpFetch& fetch,
                                   const Clock& clock, int sinceDays, std::string_view origin) {
    CursorFetchResult result{CursorStatus::Error, {}};
    try {
        while (!origin.empty() && origin.back() == '/') {
            origin.remove_suffix(1);
        }
        const std::string token = trimCookie(cookie);
        // No header may carry a line break; refuse before anything is sent.
        if (token.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            return result;
        }
        const auto end = static_cast<std::int64_t>(std::floor(clock()));
        const auto start = end - static_cast<std::int64_t>(sinceDays * kDayMs);

        HttpRequest request;
        request.method = "POST";
        request.url = std::string(origin) + kUsagePath;
        request.headers = {
            {"Content-Type", "application/json"},
            {"Cookie", std::string(kCookieName) + "=" + token},
            {"Origin", std::string(origin)},
            {"Referer", std::string(origin) + "/dashboard"},
        };

        DayModelUsage days;
        for (int page = 1; page <= kMaxPages; ++page) {
            request.body = requestBody(start, end, page);
            auto response = fetch(request);
            if (!response) {
                return result; // Error
            }
            if (response->status == 401 || response->status == 403) {
                result.status = CursorStatus::Unauthorized;
                return result;
            }
            if (response->status < 200 || response->status > 299) {
                return result; // Error
            }
            Json body = Json::parse(decodeUtf8(response->body), nullptr, false);
            if (body.is_discarded() || !body.is_object()) {
                result.status = CursorStatus::Unauthorized;
                return result;
            }
            std::size_t count = 0;
            if (const Json* events = eventList(body); events && events->is_array()) {
                count = events->size();
                for (const auto& event : *events) {
                    addEvent(event, days);
                }
            }
            double total = 0;
            if (auto member = body.find("totalUsageEventsCount");
                member != body.end() && !member->is_null()) {
                // A count that is no number never stops the loop by itself.
                total = numberOrText(*member).value_or(std::numeric_limits<double>::quiet_NaN());
            }
            if (count < static_cast<std::size_t>(kPageSize) ||
                static_cast<double>(page) * kPageSize >= total) {
                break;
            }
        }
        result.status = CursorStatus::Ok;
        result.days = std::move(days);
        return result;
    } catch (...) {
        result.status = CursorStatus::Error;
        result.days.clear();
        return result;
    }
}

} // namespace zelk::core
