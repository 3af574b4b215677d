/*
 * Reads and writes the settings, held as members of one JSON store, except the cookie, which
 * belongs in the credential store. Readers mostly take an absent or ill-typed member as a default
 * rather than failing, and several come in two forms: one over an open store, one over the file
 * itself. writeSetting picks its check by key and turns an unfit value down before any change.
 * save is called directly only where an old copy of the cookie has to leave the file.
 */
#include "zelk/engine/settings.hpp"

#include "store_file.hpp"
#include "zelk/core/tools.hpp"

#include <algorithm>

namespace zelk::engine {

namespace {

// A member of another type counts as absent, so callers need only one fallback for both.
std::optional<std::string> textMember(const JsonStore& store, const char* key) {
    auto value = store.get(key);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

} // namespace

Stores openStores(StoreRegistry& registry) {
    // No page watches a cache key, and its snapshot is too large to copy for a change
    // nobody reads.
    return Stores{registry.open(kSettingsFile, true), registry.open(kCacheFile, false, false)};
}

std::string readCursorCookie(JsonStore& settings, CredentialStore& credentials) {
    auto stored = credentials.read();
    if (!stored) {
        // Without the credential store there is no cookie to be had: Cursor sync shows as
        // disabled rather than trusting a file.
        return "";
    }
    if (stored->has_value()) {
        return **stored;
    }
    // Only when the credential store holds no item: a cookie an older file still carries.
    // It is honoured, and moved into the credential store so it no longer sits in a file.
    std::optional<std::string> old = textMember(settings, kCursorCookieKey);
    if (!old) {
        return "";
    }
    // The order matters: the settings copy is removed only once the credential store has taken the
    // cookie. If that write fails, the member stays and a later call tries again; the cookie is
    // returned in either case.
    if (credentials.write(*old) && settings.remove(kCursorCookieKey)) {
        (void)settings.save(); // a failed save leaves it to the next write of the file
    }
    return *old;
}

// Not a pure read: through readCursorCookie it may move a cookie into the credential store and
// save the settings.
Settings readSettings(JsonStore& settings, CredentialStore& credentials) {
    Settings out;
    out.cursorCookie = readCursorCookie(settings, credentials);
    out.theme = textMember(settings, kThemeKey).value_or(kDefaultTheme);
    return out;
}

core::Budgets readBudgets(const JsonStore& settings) {
    return {core::budgetFromSetting(settings.get(kDailyBudgetKey)),
            core::budgetFromSetting(settings.get(kMonthlyBudgetKey))};
}

core::Budgets readBudgetsFromFile(const std::filesystem::path& settingsFile) {
    const core::Json file =
        readStoreFile(settingsFile, maxStoreFileBytes(settingsFile.filename().string())).value;
    // Gives an absent member the same shape as JsonStore::get, so that both budget readers pass
    // budgetFromSetting the same kind of input.
    const auto member = [&](const char* key) -> std::optional<core::Json> {
        auto found = file.find(key);
        if (found == file.end()) {
            return std::nullopt;
        }
        return *found;
    };
    return {core::budgetFromSetting(member(kDailyBudgetKey)),
            core::budgetFromSetting(member(kMonthlyBudgetKey))};
}

namespace {

// True unless the member is exactly false: absent, null or the text "false" all give true.
// readKeepDeletedLogs repeats this rule for an open store, so the two have to change together.
bool keepDeletedLogsOf(const core::Json& settings) {
    auto found = settings.find(kKeepDeletedLogsKey);
    return found == settings.end() || !found->is_boolean() || found->get<bool>();
}

} // namespace

bool readKeepDeletedLogs(const JsonStore& settings) {
    const auto value = settings.get(kKeepDeletedLogsKey);
    return !value || !value->is_boolean() || value->get<bool>();
}

bool readKeepDeletedLogsFromFile(const std::filesystem::path& settingsFile) {
    return keepDeletedLogsOf(
        readStoreFile(settingsFile, maxStoreFileBytes(settingsFile.filename().string())).value);
}

bool isBudgetKey(std::string_view key) {
    return key == kDailyBudgetKey || key == kMonthlyBudgetKey;
}

core::Result<void> writeSetting(JsonStore& settings, CredentialStore& credentials,
                                std::string_view key, const core::Json& value) {
    if (isBudgetKey(key)) {
        const std::string name(key);
        // Null clears a budget. Whether the member was there is not looked at, so clearing an
        // unset budget succeeds too.
        if (value.is_null()) {
            settings.remove(name);
            return {};
        }
        auto budget = core::checkBudget(value);
        if (!budget) {
            return core::Error{"cannot write setting " + name + ": " + budget.error().message};
        }
        settings.set(name, *budget);
        return {};
    }
    if (key == kKeepDeletedLogsKey) {
        if (!value.is_boolean()) {
            return core::Error{"cannot write setting keepDeletedLogs: the value is a " +
                               std::string(value.type_name()) + ", not true or false"};
        }
        settings.set(kKeepDeletedLogsKey, value);
        return {};
    }
    if (key == kThemeKey) {
        if (!value.is_string()) {
            return core::Error{"cannot write setting theme: the value is a " +
                               std::string(value.type_name()) + ", not a text"};
        }
        // Any text is accepted; whether a theme of that name exists is not checked here.
        settings.set(kThemeKey, value);
        return {};
    }
    if (key == kLeftOutToolsKey) {
        auto tools = core::checkLeftOutTools(value);
        if (!tools) {
            return core::Error{"cannot write setting leftOutTools: not a list of tools that keep "
                               "logs"};
        }
        // Written from the checked list rather than from the caller's JSON, so the member has the
        // form toJson gives it.
        settings.set(kLeftOutToolsKey, core::toJson(*tools));
        return {};
    }
    if (key == kCursorCookieKey) {
        // The value is a credential: no error below may quote it.
        if (!value.is_string()) {
            return core::Error{"cannot write setting cursorCookie: the value is a " +
                               std::string(value.type_name()) + ", not a text"};
        }
        // get_ref throws on another type, so the is_string check has to come first. The credential
        // is written before the old member is removed: if the write fails, the settings still hold
        // what they held.
        auto written = credentials.write(value.get_ref<const std::string&>());
        if (!written) {
            return core::Error{"cannot write setting cursorCookie: " + written.error().message};
        }
        if (settings.remove(kCursorCookieKey)) {
            // The credential store decides from now on; get the old copy off the disk now.
            auto saved = settings.save();
            // The new cookie is already stored at this point; the error tells only that the old
            // one may still be on disk.
            if (!saved) {
                return core::Error{"setting cursorCookie stored, but its old copy could not be "
                                   "removed from " +
                                   settings.path() + ": " + saved.error().message};
            }
        }
        return {};
    }
    // Added log folders have no branch above; they change through addLogFolder and
    // removeLogFolder.
    return core::Error{"cannot write setting " + std::string(key) + ": no such setting"};
}

core::AddedLogFolders readAddedLogFolders(const JsonStore& settings, std::string_view home) {
    return core::addedLogFoldersFromJson(settings.get(kExtraLogFoldersKey).value_or(nullptr), home);
}

core::AddedLogFolders readAddedLogFolders(const std::filesystem::path& settingsFile,
                                          std::string_view home) {
    const core::Json file =
        readStoreFile(settingsFile, maxStoreFileBytes(settingsFile.filename().string())).value;
    auto value = file.find(kExtraLogFoldersKey);
    return value == file.end() ? core::AddedLogFolders{}
                               : core::addedLogFoldersFromJson(*value, home);
}

std::vector<core::ToolId> readLeftOutTools(const JsonStore& settings) {
    return core::leftOutToolsFromJson(settings.get(kLeftOutToolsKey).value_or(nullptr));
}

std::vector<core::ToolId> readLeftOutTools(const std::filesystem::path& settingsFile) {
    const core::Json file =
        readStoreFile(settingsFile, maxStoreFileBytes(settingsFile.filename().string())).value;
    auto value = file.find(kLeftOutToolsKey);
    return value == file.end() ? std::vector<core::ToolId>{} : core::leftOutToolsFromJson(*value);
}

// Checks the tool, then the form of the path, then through isFolder that the folder exists, which
// is asked with the absolute path. Success returns that absolute path, also when the folder was
// listed already.
core::Result<std::string> addLogFolder(JsonStore& settings, std::string_view home,
                                       core::ToolId tool, std::string_view folder,
                                       const std::function<bool(const std::string&)>& isFolder) {
    const std::string label(core::toolOf(tool).label);
    if (core::toolOf(tool).logRoots.empty()) {
        return core::Error{"cannot add a log folder for " + label + ": its usage has no logs"};
    }
    auto path = core::absoluteFolder(folder, home);
    if (!path) {
        return core::Error{"cannot add \"" + std::string(folder) +
                           "\": a folder is named by its whole path, from \"/\" or \"~\""};
    }
    if (!isFolder(*path)) {
        return core::Error{"cannot add " + *path + ": there is no folder there"};
    }
    core::AddedLogFolders folders = readAddedLogFolders(settings, home);
    // Compares tool and path together: one folder may be listed for two tools, while a repeat for
    // the same tool leaves the settings untouched.
    if (std::find(folders.begin(), folders.end(), std::pair{tool, *path}) == folders.end()) {
        folders.emplace_back(tool, *path);
        settings.set(kExtraLogFoldersKey, core::toJson(folders));
    }
    return *path;
}

// Does not ask whether the folder exists, so one deleted from disk can still be taken off the
// list. Removing a folder that is not listed succeeds and sets nothing.
core::Result<void> removeLogFolder(JsonStore& settings, std::string_view home, core::ToolId tool,
                                   std::string_view folder) {
    auto path = core::absoluteFolder(folder, home);
    if (!path) {
        return core::Error{"cannot remove \"" + std::string(folder) + "\": not a folder's path"};
    }
    core::AddedLogFolders folders = readAddedLogFolders(settings, home);
    // std::remove only moves the kept pairs to the front: taking A out of A, B, A puts B first and
    // kept just past it, and the erase below drops the rest.
    const auto kept = std::remove(folders.begin(), folders.end(), std::pair{tool, *path});
    if (kept != folders.end()) {
        folders.erase(kept, folders.end());
        settings.set(kExtraLogFoldersKey, core::toJson(folders));
    }
    return {};
}

std::optional<UsageSnapshot> readCachedSnapshot(const JsonStore& cache) {
    auto value = cache.get(kDataKey);
    // An absent member, a null and, in usageSnapshotFromJson, anything that is not an object all
    // mean that there is no cached snapshot.
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    return usageSnapshotFromJson(*value);
}

} // namespace zelk::engine
