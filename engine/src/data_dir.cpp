#include "zelk/engine/json_store.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace zelk::engine {

namespace {

constexpr const char* kBundleId = "dev.vantor.zelk";

core::Result<std::filesystem::path> homeDir() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        return std::filesystem::path(home);
    }
    // Services started without a login environment still have a passwd entry.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
        return std::filesystem::path(found->pw_dir);
    }
    return core::Error{"cannot find the home directory: HOME is not set and user " +
                       std::to_string(::getuid()) + " has no passwd entry"};
}

} // namespace

core::Result<std::filesystem::path> defaultDataDir() {
    auto home = homeDir();
    if (!home) {
        return home.error();
    }
#if defined(__APPLE__)
    return *home / "Library" / "Application Support" / kBundleId;
#else
    // A relative XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
        return std::filesystem::path(xdg) / kBundleId;
    }
    return *home / ".local" / "share" / kBundleId;
#endif
}

} // namespace zelk::engine
