#pragma once
// `zelk` without a command: the menu-bar application. Opens the stores, starts the shell on
// the desktop backend (the web backend where there is none), the command bridge and the
// refresh engine, and runs until quit, SIGINT or SIGTERM; then stops the engine (a running
// pass finishes) and the shell's worker, and writes every store. When a macOS session ends
// the same is done before AppKit ends the process.
//
// With the web backend, standard output carries one line each: "popover <address>",
// "dashboard <address>", then "title <text>" whenever the menu-bar title changes.

#include <ostream>
#include <string_view>
#include <vector>

namespace zelk::app {

// `args`: "--port N" fixes the web backend's port (default: a free one); "--web" uses the
// web backend even where a desktop is available. Returns the process exit status.
int runDesktop(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err);

} // namespace zelk::app
