#pragma once
// Billed Cursor usage of the last days, fetched with the user's session cookie.

#include "zelk/core/endpoints.hpp"
#include "zelk/core/http.hpp"
#include "zelk/core/usage.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::core {

// Only the refresh engine sets Disabled (no cookie).
enum class CursorStatus : std::uint8_t { Ok, Unauthorized, Error, Disabled };

// "ok", "unauthorized", "error", "disabled": the stored and sent forms.
std::string_view toText(CursorStatus status);
// None for any other text.
std::optional<CursorStatus> cursorStatusFromText(std::string_view text);

struct CursorFetchResult {
    CursorStatus status;
    DayModelUsage days;
};

// `origin` serves for the request URL and the Origin and Referer headers; only tests
// point it elsewhere.
CursorFetchResult fetchCursorUsage(std::string_view cookie, const HttpFetch& fetch,
                                   const Clock& clock, int sinceDays = 95,
                                   std::string_view origin = kCursorOrigin);

// The cookie as it is sent: white space removed from both ends as JavaScript's trim does
// (Unicode spaces, line terminators and U+FEFF included).
std::string trimCookie(std::string_view cookie);

} // namespace zelk::core
