#pragma once
// Launch at login: a LaunchAgent property list on macOS, an XDG autostart entry on Linux.
// "Enabled" is nothing but the existence of that file.

#include "zelk/core/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::shell {

enum class LoginItemMode {
    LaunchAgent,  // ~/Library/LaunchAgents/Zelk.plist
    XdgAutostart, // $XDG_CONFIG_HOME/autostart/zelk.desktop (default ~/.config/autostart)
};

struct LoginItemConfig {
    LoginItemMode mode = LoginItemMode::LaunchAgent;
    std::string name = "Zelk";
    std::filesystem::path home;
    std::string programPath; // absolute, symbolic links resolved, taken at start-up
    // XdgAutostart only: the environment's value; ignored unless absolute.
    std::optional<std::string> xdgConfigHome;
};

// What the launch-at-login switch says when the program cannot be started at login from
// where it runs.
inline constexpr const char* kMoveToApplications = "Move Zelk to Applications to start it at login";

class LoginItem {
public:
    explicit LoginItem(LoginItemConfig config);

    const std::filesystem::path& entryPath() const { return entryPath_; }
    // True when anything exists at the entry's path; false also when it cannot be examined.
    bool isEnabled() const;
    // Why enable refuses whatever the disk holds (kMoveToApplications for a launch agent of
    // a translocated copy); none when it may write.
    std::optional<std::string> refusal() const;
    // Writes (or rewrites) the entry for the program path; writes nothing when refused.
    core::Result<void> enable() const;
    // Removes the entry; succeeds when there is none.
    core::Result<void> disable() const;

private:
    LoginItemConfig config_;
    std::filesystem::path folder_;
    std::filesystem::path entryPath_;
};

LoginItemMode defaultLoginItemMode();

// The running executable's canonical path.
core::Result<std::string> currentProgramPath();

// True for the path of an application that macOS runs translocated: a copy started from a
// quarantined download runs from a randomised folder (".../AppTranslocation/<id>/d/Zelk.app")
// that is gone once the copy quits.
bool isTranslocatedPath(std::string_view programPath);

std::string escapeXml(std::string_view text);
// The twelve-line property list, no final line feed.
std::string launchAgentText(std::string_view name, const std::vector<std::string>& arguments);

// One Exec argument: double-quoted with ", `, $ and \ escaped, % doubled, then escaped as a
// desktop-entry string value.
std::string quoteExecArgument(std::string_view argument);
std::string autostartEntryText(std::string_view name, std::string_view programPath);

} // namespace zelk::shell
