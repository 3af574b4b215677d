#pragma once
// Where the two programs of an installation sit relative to each other. `zelk` answers the
// terminal commands with the core alone, so that `zelk report` starts without loading a
// desktop toolkit; the menu-bar application is a program of its own, `zelk-app`, which
// `zelk` without a command becomes (exec, same process). Installed, the application sits in
// the private program folder (libexec/zelk); in a build folder, beside `zelk`.

#include "zelk/core/result.hpp"

#include <string>
#include <vector>

namespace zelk::app {

inline constexpr const char* kAppProgramName = "zelk-app";
inline constexpr const char* kCommandProgramName = "zelk";

// The absolute path of the running program (links resolved).
core::Result<std::string> runningProgramPath();

// The places to look for the application, first match wins: the installed place relative to
// `commandPath`, then beside it.
std::vector<std::string> appProgramCandidates(const std::string& commandPath);

// The `zelk` command belonging to the application at `appPath` (beside it, then the
// installed place), or `appPath` itself when neither exists: what a login item starts.
std::string commandProgramFor(const std::string& appPath);

} // namespace zelk::app
