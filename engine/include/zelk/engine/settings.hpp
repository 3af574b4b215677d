#pragma once
// The two store files, their keys and defaults, and the settings layer on top of the
// store facility and the credential store.

#include "zelk/core/json.hpp"
#include "zelk/core/result.hpp"
#include "zelk/engine/credential_store.hpp"
#include "zelk/engine/json_store.hpp"
#include "zelk/engine/snapshot.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::engine {

inline constexpr const char* kSettingsFile = "settings.json";
inline constexpr const char* kCacheFile = "cache.json";

// Settings keys.
inline constexpr const char* kCursorCookieKey = "cursorCookie";
inline constexpr const char* kThemeKey = "theme";
// Cache keys.
inline constexpr const char* kScanStateKey = "scanState";
inline constexpr const char* kCursorDaysKey = "cursorDays";
inline constexpr const char* kCursorBillingKey = "cursorBilling";
inline constexpr const char* kCursorCompleteFromKey = "cursorCompleteFrom";
inline constexpr const char* kDataKey = "data";

inline constexpr const char* kDefaultTheme = "system";

struct Stores {
    std::shared_ptr<JsonStore> settings; // "settings.json", saved 100 ms after a change
    std::shared_ptr<JsonStore> cache;    // "cache.json", saved only when asked and at exit
};

struct Settings {
    std::string cursorCookie; // empty: no cookie, Cursor sync disabled
    std::string theme = kDefaultTheme;

    bool operator==(const Settings&) const = default;
};

Stores openStores(StoreRegistry& registry);

// The credential store's item; a `cursorCookie` member of "settings.json" only when the
// credential store holds no item (it is then moved into the credential store and out of the
// file); the empty text when the credential store cannot be reached or nothing is set.
std::string readCursorCookie(JsonStore& settings, CredentialStore& credentials);

// Each setting with its default when absent, null or not a text.
Settings readSettings(JsonStore& settings, CredentialStore& credentials);

// `theme` goes to "settings.json" (saved shortly after). `cursorCookie` goes to the
// credential store, the empty text included; once that succeeded a `cursorCookie` member
// is removed from "settings.json", which is then written at once. Errors name the key,
// never the cookie. Any other key, or a value that is not a text, is refused.
core::Result<void> writeSetting(JsonStore& settings, CredentialStore& credentials,
                                std::string_view key, const core::Json& value);

// The value under `data`; none when absent, null or not an object.
std::optional<UsageSnapshot> readCachedSnapshot(const JsonStore& cache);

} // namespace zelk::engine
