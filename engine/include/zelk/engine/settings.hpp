#pragma once
// The two store files, their keys and defaults, and the settings layer on top of the
// store facility and the credential store.

#include "zelk/core/budget.hpp"
#include "zelk/core/json.hpp"
#include "zelk/core/log_roots.hpp"
#include "zelk/core/result.hpp"
#include "zelk/engine/credential_store.hpp"
#include "zelk/engine/json_store.hpp"
#include "zelk/engine/snapshot.hpp"

#include <filesystem>
#include <functional>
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
// {"claude": [...], "codex": [...]}: log folders the user added, read besides the tools' own.
inline constexpr const char* kExtraLogFoldersKey = "extraLogFolders";
// ["gemini", ...]: tools whose logs are left out of every figure (core::leftOutToolsFromJson).
inline constexpr const char* kLeftOutToolsKey = "leftOutTools";
// Numbers of dollars; absent when there is no such budget.
inline constexpr const char* kDailyBudgetKey = "dailyBudgetUSD";
inline constexpr const char* kMonthlyBudgetKey = "monthlyBudgetUSD";
// true or false: the usage of log files that are gone is kept. Absent: true.
inline constexpr const char* kKeepDeletedLogsKey = "keepDeletedLogs";
// Cache keys.
inline constexpr const char* kScanStateKey = "scanState";
inline constexpr const char* kCursorDaysKey = "cursorDays";
inline constexpr const char* kCursorBillingKey = "cursorBilling";
inline constexpr const char* kCursorCompleteFromKey = "cursorCompleteFrom";
inline constexpr const char* kDataKey = "data";
// What budget alerts were sent in the current day and month (core::AlertLedger).
inline constexpr const char* kBudgetAlertsKey = "budgetAlerts";

inline constexpr const char* kDefaultTheme = "system";

struct Stores {
    std::shared_ptr<JsonStore> settings; // "settings.json", saved 100 ms after a change
    // "cache.json", saved only when asked and at exit; its changes tell no one.
    std::shared_ptr<JsonStore> cache;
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

// The two budgets; one that is absent, null or no valid budget reads as none.
core::Budgets readBudgets(const JsonStore& settings);

// The same from a "settings.json" on disk, read without opening a store (nothing is ever
// written back): for a command that must not write.
core::Budgets readBudgetsFromFile(const std::filesystem::path& settingsFile);

// Whether usage of deleted logs is kept: true unless the setting is false.
bool readKeepDeletedLogs(const JsonStore& settings);
// The same from the file itself, read without opening a store.
bool readKeepDeletedLogsFromFile(const std::filesystem::path& settingsFile);

// True for the settings keys that hold a budget.
bool isBudgetKey(std::string_view key);

// `theme` and `keepDeletedLogs` (true or false) go to "settings.json" (saved shortly after). A
// budget goes there too, as a number (core::checkBudget), and null removes it (no budget).
// `leftOutTools` takes a list of the ids of tools with logs, stored in table order.
// `cursorCookie` goes to the credential store, the empty text included; once that succeeded a
// `cursorCookie` member is removed from "settings.json", which is then written at once. Errors
// name the key, never the cookie. Any other key, or a value of the wrong kind, is refused.
core::Result<void> writeSetting(JsonStore& settings, CredentialStore& credentials,
                                std::string_view key, const core::Json& value);

// The folders of `extraLogFolders`, leniently (see addedLogFoldersFromJson).
core::AddedLogFolders readAddedLogFolders(const JsonStore& settings, std::string_view home);
// The same from the file itself, for a reader that must not keep the store open (a store
// is written back when its registry closes).
core::AddedLogFolders readAddedLogFolders(const std::filesystem::path& settingsFile,
                                          std::string_view home);

// The tools left out, leniently; the second from the file itself, as readAddedLogFolders.
std::vector<core::ToolId> readLeftOutTools(const JsonStore& settings);
std::vector<core::ToolId> readLeftOutTools(const std::filesystem::path& settingsFile);

// Adds `folder` ("~" for the home folder allowed) to the tool's added folders. Refused, with
// the reason: a tool without logs, a path that is not absolute, a path where no folder is
// (`isFolder` says). Adding a folder already there changes nothing. Answers the normal form.
core::Result<std::string> addLogFolder(JsonStore& settings, std::string_view home,
                                       core::ToolId tool, std::string_view folder,
                                       const std::function<bool(const std::string&)>& isFolder);
// Removes it (compared in normal form); removing a folder not there changes nothing.
core::Result<void> removeLogFolder(JsonStore& settings, std::string_view home, core::ToolId tool,
                                   std::string_view folder);

// The value under `data`; none when absent, null or not an object.
std::optional<UsageSnapshot> readCachedSnapshot(const JsonStore& cache);

} // namespace zelk::engine
