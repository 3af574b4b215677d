#pragma once
// Billed Cursor usage of the last days, fetched with the user's session cookie.

#include <string>
#include <string_view>

#include "zelk/core/http.hpp"
#include "zelk/core/usage.hpp"

namespace zelk::core {

// "ok", "unauthorized", "error" or "disabled" (only the refresh engine sets "disabled").
using CursorStatus = std::string;

struct CursorFetchResult {
    CursorStatus status;
    DayModelUsage days;
};

CursorFetchResult fetchCursorUsage(std::string_view cookie, const HttpFetch& fetch,
                                   const Clock& clock, int sinceDays = 95);

} // namespace zelk::core
