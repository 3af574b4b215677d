#pragma once
// The program's own bridge commands: show_dashboard, set_tray_title, hide_popover.

#include "shell/shell_context.hpp"

#include <nlohmann/json.hpp>
#include <string_view>

namespace zelk::shell {

// True for exactly the three names; any other name is not the program's.
bool isNativeCommand(std::string_view command);

// Runs one command on the main thread. Answers null when it ran; an error, with nothing
// changed, for a name that is not one of the three, arguments that are not an object, or
// a missing or non-text `title`.
platform::Result<nlohmann::json> runNativeCommand(ShellContext& context, std::string_view command,
                                                  const nlohmann::json& args);

} // namespace zelk::shell
