/*
 * Downloads an account's usage events page by page with a session cookie and sums them by local
 * day and model. fetchCursorUsage drives the run: it asks for the teams first, because the team id
 * goes into each usage request, then reads the usage pages in turn, and asks for the billing
 * summary last. Each answer passes through judge, which turns transport result, status code and
 * body into a failure status or a JSON value to read. The field readers accept a number or its
 * text, converted as JavaScript would. Exceptions thrown during the run become an Error result.
 */
#include "zelk/core/cursor_client.hpp"

#include "zelk/core/date_key.hpp"
#include "zelk/core/json.hpp"
#include "zelk/core/utf8.hpp"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <locale.h>
#include <optional>
#include <stdlib.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

namespace zelk::core {

namespace {

// Both toText and cursorStatusFromText walk this one table, so a status and its text are added or
// renamed here together. A status missing from it would turn into an empty text.
constexpr std::pair<CursorStatus, std::string_view> kStatusTexts[] = {
    {CursorStatus::Ok, "ok"},           {CursorStatus::Unauthorized, "unauthorized"},
    {CursorStatus::Blocked, "blocked"}, {CursorStatus::Unsupported, "unsupported"},
    {CursorStatus::Error, "error"},     {CursorStatus::Disabled, "disabled"},
};

constexpr const char* kUsagePath = "/api/dashboard/get-filtered-usage-events";
constexpr const char* kTeamsPath = "/api/dashboard/teams";
constexpr const char* kSummaryPath = "/api/usage-summary";
constexpr const char* kCookieName = "WorkosCursorSessionToken";
// Sent with each usage request and also compared with the number of events received: a page
// holding fewer than this is taken as the last one.
constexpr int kPageSize = 300;
// Bounds the page loop. At 300 events a page, 40 pages cover 12,000 events; when more remain, the
// result's completeFrom tells which days are whole.
constexpr int kMaxPages = 40;
// A double on purpose: 30 days are 2,592,000,000 ms, which would overflow a 32-bit int when
// multiplied by `sinceDays`.
constexpr double kDayMs = 86'400'000;
// Beyond this no calendar date exists for an instant.
constexpr double kMaxInstantMs = 8.64e15;

// The characters JavaScript strips from both ends of a text. They include the no-break space and
// the byte order mark, so the test needs decoded code points, not single bytes.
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

// Strips white space from both ends without copying: the result is a view into `text` and lives no
// longer than it. Malformed UTF-8 counts as content and stops the trimming on that side.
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
        // Bytes of the form 10xxxxxx continue a sequence. For a trailing U+3000 (E3 80 80) this
        // walks from the last byte back over two of them to E3. The limit of four bytes is the
        // longest UTF-8 sequence.
        while (start > begin && (static_cast<unsigned char>(text[start]) >> 6) == 0x2 &&
               end - start < 4) {
            --start;
        }
        // The decoded sequence must end exactly at `end`; otherwise the tail holds stray
        // continuation bytes, which are content and not white space.
        const Utf8Step step = decodeUtf8At(text, start);
        if (!step.valid || start + step.length != end || !isJsSpace(step.codePoint)) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

// Reads the digits after a 0x, 0o or 0b prefix: "1F" in radix 16 gives 1 * 16 + 15 = 31.
// Accumulating in a double lets long texts lose precision instead of overflowing an integer.
std::optional<double> parseRadix(std::string_view digits, int radix) {
    if (digits.empty()) {
        return std::nullopt;
    }
    double value = 0;
    for (char c : digits) {
        // Letters count from 10 up and anything else becomes 99, above the radixes used here, so a
        // single comparison refuses both foreign characters and digits too large for the radix.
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
        // Setting bit 0x20 lowers an ASCII letter, so "0X1F" is read like "0x1F". A signed "-0x1F"
        // does not reach this branch and is refused by the decimal scan, as in JavaScript.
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
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." alone is refused.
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
    // Leftover characters make the whole text no number: "12px" gives none, not 12.
    if (i != body.size()) {
        return std::nullopt;
    }
    // Correctly rounded like from_chars, which Apple's C++ library lacks for doubles; the C
    // locale keeps "." the point. Overflow gives infinity and underflow 0, as in JavaScript.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (cLocale == locale_t{}) {
        return std::nullopt;
    }
    // strtod_l needs a terminated string, and `body` is a view that may end in the middle of a
    // longer text.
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

// A count or an amount: a number or a text of one; anything else, or no finite number, is 0.
double amountField(const Json& object, const char* name) {
    // A missing member counts as 0 as well. Infinity and NaN have to be dropped here because one
    // of them would stick in the running totals of addEvent.
    auto it = object.find(name);
    if (it == object.end()) {
        return 0.0;
    }
    auto value = numberOrText(*it);
    return value && std::isfinite(*value) ? *value : 0.0;
}

// Errored and aborted requests carry their tokens and an API-rate price, but cost nothing.
bool isUncharged(const Json& event) {
    constexpr std::string_view suffix = "_NOT_CHARGED";
    auto kind = event.find("kind");
    if (kind == event.end() || !kind->is_string()) {
        return false;
    }
    const auto& text = kind->get_ref<const std::string&>();
    return text.size() >= suffix.size() && text.ends_with(suffix);
}

// Adds one event; gives its instant when it was counted.
std::optional<double> addEvent(const Json& event, DayModelUsage& days) {
    // An event without a usable timestamp is skipped whole, since there is no day to book it
    // under; the caller then also leaves it out of the search for the oldest instant.
    if (!event.is_object()) {
        return std::nullopt;
    }
    auto stamp = event.find("timestamp");
    if (stamp == event.end()) {
        return std::nullopt;
    }
    auto time = numberOrText(*stamp);
    // The test for 0 also catches an empty or blank text, which numberOrText reads as 0 and which
    // would otherwise land on the day of the epoch.
    if (!time || *time == 0 || !std::isfinite(*time) || std::fabs(*time) > kMaxInstantMs) {
        return std::nullopt;
    }
    std::string model = "cursor";
    auto modelMember = event.find("model");
    if (modelMember != event.end() && modelMember->is_string() &&
        !modelMember->get_ref<const std::string&>().empty()) {
        model = modelMember->get<std::string>();
    }
    // Day and model entries are created before the token usage is looked at, so an event without
    // usage still shows its model on that day with the totals it already had.
    auto& modelUsage = days[toDateKey(*time)];
    auto [slot, inserted] = modelUsage.try_emplace(model, emptyTotals());
    UsageTotals& totals = slot->second;
    auto usage = event.find("tokenUsage");
    if (usage == event.end() || !usage->is_object()) {
        return time;
    }
    totals.inputTokens += amountField(*usage, "inputTokens");
    totals.outputTokens += amountField(*usage, "outputTokens");
    totals.cacheWriteTokens += amountField(*usage, "cacheWriteTokens");
    totals.cacheReadTokens += amountField(*usage, "cacheReadTokens");
    // `requestsCosts` and `usageBasedCosts` are request units and display text, not money.
    if (!isUncharged(event)) {
        // The amount is in cents and the total in dollars: 250 adds 2.5.
        totals.costUSD += amountField(*usage, "totalCents") / 100;
    }
    return time;
}

// The page's events; none when the answer holds no list at all.
const Json* eventList(const Json& body) {
    for (const char* name : {"usageEventsDisplay", "usageEvents"}) {
        auto it = body.find(name);
        if (it != body.end() && !it->is_null()) {
            // The first member that is present and not null decides. If it is no array the answer
            // counts as having no list, even when the second name would hold one. The pointer
            // refers into `body`, which must outlive it.
            return it->is_array() ? &*it : nullptr;
        }
    }
    return nullptr;
}

// The two instants are epoch milliseconds and go out as quoted text, whereas team id, page and
// page size are plain numbers. Only integers are inserted, so nothing needs escaping.
std::string requestBody(std::int64_t teamId, std::int64_t start, std::int64_t end, int page) {
    // Member order is part of the request, so the text is composed by hand.
    return "{\"teamId\":" + std::to_string(teamId) + ",\"startDate\":\"" + std::to_string(start) +
           "\",\"endDate\":\"" + std::to_string(end) + "\",\"page\":" + std::to_string(page) +
           ",\"pageSize\":" + std::to_string(kPageSize) + "}";
}

// Brings spellings such as "NOT_AUTHENTICATED" and "not-authenticated" to the one form "not
// authenticated" that the caller searches for.
std::string lowerWords(std::string text) {
    for (char& c : text) {
        c = c == '_' || c == '-' ? ' '
                                 : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// {"error":"not_authenticated"} and its kin: the cookie itself was refused.
bool saysNotAuthenticated(const Json& body) {
    if (!body.is_object()) {
        return false;
    }
    // Collects pointers to candidate texts, at the top level and one object deeper, as in
    // {"error":{"code":"unauthenticated"}}. They point into `body`; members that are no text are
    // passed over in the loop below.
    std::vector<const Json*> texts;
    for (const char* name : {"error", "message", "code"}) {
        if (auto it = body.find(name); it != body.end()) {
            texts.push_back(&*it);
            if (it->is_object()) {
                for (const char* inner : {"message", "code"}) {
                    if (auto deep = it->find(inner); deep != it->end()) {
                        texts.push_back(&*deep);
                    }
                }
            }
        }
    }
    for (const Json* text : texts) {
        if (text->is_string()) {
            const std::string words = lowerWords(text->get<std::string>());
            if (words.find("not authenticated") != std::string::npos ||
                words.find("unauthenticated") != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

// A web page where JSON was asked for: a bot check or an interstitial, not a verdict on the
// cookie.
bool looksLikeWebPage(std::string_view body) {
    const std::string_view text = trimJs(body);
    return !text.empty() && text.front() == '<';
}

// What one answer says: a failure status, or the JSON body to read.
struct Judged {
    // Empty when the answer is usable; `body` is then parsed JSON, though not necessarily an
    // object, so callers still check its type.
    std::optional<CursorStatus> failure;
    // Tells a service that replied with an error from one that could not be reached at all: both
    // have the status Error, but the teams step treats them differently.
    bool answered = false;
    bool backOff = false;
    Json body;
};

// The order of the checks matters. A refused cookie is recognised first, even under status 200
// when the JSON says so; then a web page in place of JSON; whatever remains outside 200 to 299, or
// is not JSON, is a plain Error.
Judged judge(const Result<HttpResponse>& response) {
    Judged judged;
    if (!response) {
        judged.failure = CursorStatus::Error;
        return judged;
    }
    judged.answered = true;
    const int status = response->status;
    // Set for "too many requests" and server errors, independently of the failure status chosen
    // below, so a web page sent with status 503 is Blocked and asks for a back-off too.
    judged.backOff = status == 429 || (status >= 500 && status <= 599);
    // The fetch caps the size; the depth is checked here.
    auto parsed =
        parseBoundedJson(decodeUtf8(response->body), {std::numeric_limits<std::size_t>::max()});
    // A discarded value stands for "not JSON". It differs from a JSON null, which parses properly
    // and must not be mistaken for a web page.
    judged.body = parsed ? std::move(parsed).value() : Json(Json::value_t::discarded);
    const bool json = !judged.body.is_discarded();
    if (status == 401 || (json && saysNotAuthenticated(judged.body))) {
        judged.failure = CursorStatus::Unauthorized;
    } else if (!json && looksLikeWebPage(response->body)) {
        judged.failure = CursorStatus::Blocked;
    } else if (status < 200 || status > 299 || !json) {
        // 403 "Invalid origin" included: the request's shape, not the user's cookie.
        judged.failure = CursorStatus::Error;
    }
    return judged;
}

// The first team's id, or 0 for a personal account ({} or an empty list).
std::int64_t firstTeamId(const Json& body) {
    auto teams = body.find("teams");
    if (teams == body.end() || !teams->is_array()) {
        return 0;
    }
    for (const auto& team : *teams) {
        if (!team.is_object()) {
            continue;
        }
        auto id = team.find("id");
        if (id == team.end()) {
            continue;
        }
        auto value = numberOrText(*id);
        // Accepts positive whole numbers only. Below 9e15 a double still holds each integer
        // exactly, so the cast neither rounds nor overflows. A team whose id fails the test is
        // passed over for the next one.
        if (value && *value > 0 && *value < 9e15 && std::floor(*value) == *value) {
            return static_cast<std::int64_t>(*value);
        }
    }
    return 0;
}

std::string memberText(const Json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end()) {
        return {};
    }
    if (it->is_string()) {
        return it->get<std::string>();
    }
    // Whole numbers are kept as their decimal text. Fractions, booleans, null and nested values
    // fall through and give the empty text, the same as a missing member.
    if (it->is_number_integer()) {
        return std::to_string(it->get<std::int64_t>());
    }
    return {};
}

// `used` of the first `onDemand` found under the individual usage, then the team's.
std::optional<double> onDemandCents(const Json& body) {
    for (const char* owner : {"individualUsage", "teamUsage"}) {
        auto usage = body.find(owner);
        if (usage == body.end() || !usage->is_object()) {
            continue;
        }
        auto onDemand = usage->find("onDemand");
        if (onDemand == usage->end() || !onDemand->is_object()) {
            continue;
        }
        auto used = onDemand->find("used");
        // A missing, null or unreadable amount does not end the search: the team's figure is tried
        // next. A 0 is a valid amount and does end it.
        if (used == onDemand->end() || used->is_null()) {
            continue;
        }
        if (auto value = numberOrText(*used); value && std::isfinite(*value)) {
            return *value;
        }
    }
    return std::nullopt;
}

CursorBilling billingFrom(const Json& body) {
    return CursorBilling{memberText(body, "billingCycleStart"), memberText(body, "billingCycleEnd"),
                         onDemandCents(body)};
}

std::vector<std::string> memberNamesOf(const Json& body) {
    // Names only, and cut short: the line must stay one line and say nothing of the values.
    constexpr std::size_t kMaxNames = 24;
    constexpr std::size_t kMaxNameBytes = 48;
    std::vector<std::string> names;
    if (!body.is_object()) {
        return names;
    }
    for (const auto& item : body.items()) {
        if (names.size() == kMaxNames) {
            // Marks the cut: an object with 30 members gives 24 names and this sign.
            names.emplace_back("…");
            break;
        }
        std::string name;
        for (char c : item.key()) {
            if (name.size() == kMaxNameBytes) {
                break;
            }
            name += c >= 0x20 && c < 0x7F ? c : '?';
        }
        names.push_back(std::move(name));
    }
    return names;
}

// The key of the day after `date` (YYYY-MM-DD).
DateKey nextDay(const DateKey& date) {
    int y = 0;
    unsigned m = 0;
    unsigned d = 0;
    // A text that is no date, such as the key for an invalid instant, comes back unchanged.
    if (std::sscanf(date.c_str(), "%d-%u-%u", &y, &m, &d) != 3) {
        return date;
    }
    using namespace std::chrono;
    // Going through a day count carries over month and year ends: 2024-02-28 gives 2024-02-29, and
    // 2023-12-31 gives 2024-01-01.
    const year_month_day next{sys_days{year{y} / month{m} / day{d}} + days{1}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(next.year()),
                  static_cast<unsigned>(next.month()), static_cast<unsigned>(next.day()));
    return text;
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

// Runs strictly one request at a time. Usage is handed over only after the page loop ends without
// a failure; an error on a later page drops the days summed so far, so a partial sum is not
// reported as a full one.
CursorFetchResult fetchCursorUsage(std::string_view cookie, const HttpFetch& fetch,
                                   const Clock& clock, int sinceDays, std::string_view origin,
                                   const CursorPause& pause) {
    CursorFetchResult result{CursorStatus::Error, {}};
    try {
        // Paths begin with a slash, so trailing ones on the origin would double it. The Origin
        // header is built from the shortened text as well.
        while (!origin.empty() && origin.back() == '/') {
            origin.remove_suffix(1);
        }
        // Trimming comes before the check below, so a line break pasted after the cookie is
        // harmless while one inside it ends the run.
        const std::string token = trimCookie(cookie);
        // No header may carry a line break; refuse before anything is sent.
        if (token.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            return result;
        }
        const auto end = static_cast<std::int64_t>(std::floor(clock()));
        // The window is fixed once, before the first request, so all pages ask for the same span
        // even if reading them takes a while.
        const auto start = end - static_cast<std::int64_t>(sinceDays * kDayMs);

        HttpRequest request;
        request.headers = {
            {"Content-Type", "application/json"},
            {"Cookie", std::string(kCookieName) + "=" + token},
            {"Origin", std::string(origin)},
            {"Referer", std::string(origin) + "/dashboard"},
        };
        bool first = true;
        // One request object is reused: the headers stay and only method, address and body change.
        // The gap is waited before each request except the first, through `pause` when the caller
        // supplied one, otherwise by sleeping on this thread.
        const auto send = [&](const char* method, const char* path, std::string body) {
            if (!first) {
                if (pause) {
                    pause(kCursorRequestGap);
                } else {
                    std::this_thread::sleep_for(kCursorRequestGap);
                }
            }
            first = false;
            request.method = method;
            request.url = std::string(origin) + path;
            request.body = std::move(body);
            return judge(fetch(request));
        };
        // Must be called only with a Judged that has a failure, since it reads the optional
        // unchecked.
        const auto fail = [&](const Judged& judged) {
            result.status = *judged.failure;
            result.backOff = judged.backOff;
            return result;
        };

        // A teams answer that says nothing of the cookie or the service's load leaves a
        // personal account: the events answer decides.
        Judged teams = send("POST", kTeamsPath, "{}");
        if (teams.failure &&
            (!teams.answered || teams.backOff || *teams.failure == CursorStatus::Unauthorized ||
             *teams.failure == CursorStatus::Blocked)) {
            return fail(teams);
        }
        const std::int64_t teamId =
            teams.failure || !teams.body.is_object() ? 0 : firstTeamId(teams.body);

        // Kept apart from `result` until the pages are read, so the early returns below carry no
        // usage.
        DayModelUsage days;
        std::optional<double> oldest;
        bool capped = false;
        for (int page = 1; page <= kMaxPages; ++page) {
            Judged answer = send("POST", kUsagePath, requestBody(teamId, start, end, page));
            if (answer.failure) {
                return fail(answer);
            }
            const Json& body = answer.body;
            // An error member can come with a success status, which judge lets through, so it is
            // tested before the event list is looked for.
            if (body.is_object() && body.contains("error") && !body["error"].is_null()) {
                result.status = CursorStatus::Error;
                return result;
            }
            const Json* events = body.is_object() ? eventList(body) : nullptr;
            if (events == nullptr) {
                // An account whose usage this endpoint does not list: never a silent $0.
                result.status = CursorStatus::Unsupported;
                result.memberNames = memberNamesOf(body);
                break;
            }
            for (const auto& event : *events) {
                // Tracks the smallest instant counted, not the last one seen, so the order of
                // events within a page does not matter here.
                if (auto time = addEvent(event, days); time && (!oldest || *time < *oldest)) {
                    oldest = time;
                }
            }
            double total = 0;
            if (auto member = body.find("totalUsageEventsCount");
                member != body.end() && !member->is_null()) {
                // A count that is no number never stops the loop by itself.
                total = numberOrText(*member).value_or(std::numeric_limits<double>::quiet_NaN());
            }
            const bool full = events->size() >= static_cast<std::size_t>(kPageSize);
            // The negation makes a NaN total mean "more", because comparisons with NaN are false.
            // With a total of 650, page 2 goes on (600 is less) and page 3 stops (900 is enough).
            const bool more = !(static_cast<double>(page) * kPageSize >= total);
            if (!full || !more) {
                break;
            }
            // Reached only after a full page with more announced, so it becomes true just when the
            // page limit, not the end of the data, stops the loop.
            capped = page == kMaxPages;
        }
        if (result.status != CursorStatus::Unsupported) {
            // `status` has been Error since the start; leaving the loop without Unsupported is
            // what makes the run a success.
            result.status = CursorStatus::Ok;
            result.days = std::move(days);
            if (capped && oldest) {
                // The newest events come first, so the oldest day read may be cut.
                result.completeFrom = nextDay(toDateKey(*oldest));
            }
        }

        // Asked for even when the usage was Unsupported. Its failure leaves the status and the
        // usage as they are; the billing is then simply not set.
        Judged summary = send("GET", kSummaryPath, "");
        if (!summary.failure && summary.body.is_object()) {
            result.billing = billingFrom(summary.body);
        }
        return result;
    } catch (...) {
        // Starts from a fresh result, so nothing half filled before the exception reaches the
        // caller.
        CursorFetchResult failed{CursorStatus::Error, {}};
        return failed;
    }
}

// Empty texts and a missing amount are left out, and cursorBillingFromJson reads the absent
// members back as the same empty values.
Json toJson(const CursorBilling& billing) {
    Json json = Json::object();
    if (!billing.cycleStart.empty()) {
        json["cycleStart"] = billing.cycleStart;
    }
    if (!billing.cycleEnd.empty()) {
        json["cycleEnd"] = billing.cycleEnd;
    }
    if (billing.onDemandCents) {
        json["onDemandCents"] = *billing.onDemandCents;
    }
    return json;
}

std::optional<CursorBilling> cursorBillingFromJson(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    CursorBilling billing{memberText(value, "cycleStart"), memberText(value, "cycleEnd"),
                          std::nullopt};
    // Stricter than the reading of the service's answer: toJson writes a number here, so a text is
    // ignored.
    if (auto cents = value.find("onDemandCents"); cents != value.end() && cents->is_number()) {
        billing.onDemandCents = cents->get<double>();
    }
    return billing;
}

} // namespace zelk::core
