#pragma once
// Cursor usage of the last days, fetched with the user's session cookie: the events priced at
// API rates, and the billing cycle's on-demand spend.

#include "zelk/core/endpoints.hpp"
#include "zelk/core/http.hpp"
#include "zelk/core/json.hpp"
#include "zelk/core/usage.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::core {

// Only the refresh engine sets Disabled (no cookie).
enum class CursorStatus : std::uint8_t { Ok, Unauthorized, Blocked, Unsupported, Error, Disabled };

// "ok", "unauthorized", "blocked", "unsupported", "error", "disabled": the stored and sent
// forms.
std::string_view toText(CursorStatus status);
// None for any other text.
std::optional<CursorStatus> cursorStatusFromText(std::string_view text);

// The billing cycle as the usage summary gives it. Every member may be missing.
struct CursorBilling {
    std::string cycleStart; // as the service writes it; empty when not given
    std::string cycleEnd;
    std::optional<double> onDemandCents; // spent beyond the plan this cycle

    bool operator==(const CursorBilling&) const = default;
};

struct CursorFetchResult {
    CursorStatus status;
    // With Ok: every event read, costed at API rates. Otherwise no caller uses it.
    DayModelUsage days;
    // With Ok, when the window held more events than one fetch reads: the first day whose
    // figures are whole. None when nothing is missing.
    std::optional<DateKey> completeFrom = std::nullopt;
    // The service asked to slow down (429) or failed on its side (5xx).
    bool backOff = false;
    // With Unsupported: the top-level member names of the answer, never its values.
    std::vector<std::string> memberNames = {};
    // None when the summary could not be had; kept apart from the status.
    std::optional<CursorBilling> billing = std::nullopt;
};

// Waits between two requests of one fetch.
using CursorPause = std::function<void(std::chrono::milliseconds)>;
inline constexpr std::chrono::milliseconds kCursorRequestGap{250};

// `origin` serves for the request URLs and the Origin and Referer headers; only tests point it
// elsewhere. `pause` sleeps when not given.
CursorFetchResult fetchCursorUsage(std::string_view cookie, const HttpFetch& fetch,
                                   const Clock& clock, int sinceDays = 95,
                                   std::string_view origin = kCursorOrigin,
                                   const CursorPause& pause = {});

// The cookie as it is sent: white space removed from both ends as JavaScript's trim does
// (Unicode spaces, line terminators and U+FEFF included).
std::string trimCookie(std::string_view cookie);

// {"cycleEnd", "cycleStart", "onDemandCents"}, each only when known; and back, leniently.
Json toJson(const CursorBilling& billing);
std::optional<CursorBilling> cursorBillingFromJson(const Json& value);

} // namespace zelk::core
