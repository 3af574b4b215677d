// Entry point of `zelk`: hands each mode to its own file. The menu-bar application runs in
// this process where it is linked in (macOS), else it is `zelk-app`, which this process
// becomes, so that the terminal commands start without loading a desktop toolkit.

#if ZELK_APP_IN_PROCESS
#include "desktop.hpp"
#else
#include "program_paths.hpp"
#endif
#include "report.hpp"
#include "report_heap.hpp"
#include "report_view.hpp"
#include "version.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if !ZELK_APP_IN_PROCESS
#include <unistd.h>
#endif

namespace {

constexpr const char* kUsage = "usage: zelk [--web] [--port N]\n"
                               "       zelk report [options]\n"
                               "       zelk --version | --help\n";

// One line per command and option, the report's options from their own table.
std::string help() {
    using Lines = std::vector<std::pair<std::string, std::string>>;
    const Lines commands = {
        {"zelk", "run in the menu bar or tray (without a desktop: the page in a browser)"},
        {"zelk report", "print today's cost, this month's, each tool's and the last 14 days"},
        {"zelk --version", "print the version and the commit it was built from"},
        {"zelk --help", "print this help"}};
    const Lines options = {
        {"--web", "serve the page to a browser on 127.0.0.1 even where a desktop runs"},
        {"--port N", "serve it on port N (default: a free port)"}};
    const Lines reportOptions = zelk::app::reportOptionHelp();

    std::size_t width = 0;
    for (const Lines* lines : {&commands, &options, &reportOptions}) {
        for (const auto& [name, text] : *lines) {
            width = std::max(width, name.size());
        }
    }
    auto section = [width](std::string title, const Lines& lines) {
        for (const auto& [name, text] : lines) {
            title += "  " + name + std::string(width + 2 - name.size(), ' ') + text + "\n";
        }
        return title;
    };
    return "Zelk shows what your AI coding assistants cost.\n\n" +
           section("Commands:\n", commands) + "\n" + section("Options of zelk:\n", options) + "\n" +
           section("Options of zelk report (a table over a range of days):\n", reportOptions);
}

#if !ZELK_APP_IN_PROCESS
// Replaces this process with the application, same arguments; returns only on failure.
int startApp(char** argv) {
    auto self = zelk::app::runningProgramPath();
    if (!self) {
        std::cerr << "zelk: cannot start the application: " << self.error().message << "\n";
        return 1;
    }
    std::string tried;
    int failure = ENOENT;
    for (const std::string& candidate : zelk::app::appProgramCandidates(*self)) {
        ::execv(candidate.c_str(), argv);
        if (failure == ENOENT) {
            failure = errno; // the first reason that is more than absence
        }
        tried += tried.empty() ? candidate : ", " + candidate;
    }
    std::cerr << "zelk: cannot start the application (" << tried << "): " << std::strerror(failure)
              << "\n";
    return 1;
}
#endif

} // namespace

int main(int argc, char** argv) {
    // On the first launch of a downloaded copy, macOS may pass "-psn_0_NNNN" (the process's
    // old serial number); it is none of Zelk's arguments.
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!arg.starts_with("-psn_")) {
            args.push_back(arg);
        }
    }
    if (args.empty() || args[0].starts_with("--port") || args[0] == "--web") {
#if ZELK_APP_IN_PROCESS
        return zelk::app::runDesktop(args, std::cout, std::cerr);
#else
        return startApp(argv);
#endif
    }
    if (args[0] == "report") {
        zelk::app::restartWithReportHeap(argv);
        return zelk::app::runReport({args.begin() + 1, args.end()}, std::cout, std::cerr);
    }
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << help();
        return 0;
    }
    if (args[0] == "--version") {
        std::cout << "zelk " << zelk::app::kVersion << " (commit " << zelk::app::kCommit << ")\n";
        return 0;
    }
    std::cerr << "zelk: unknown command \"" << args[0] << "\"\n"
              << kUsage << "Run \"zelk --help\" for the commands and options.\n";
    return 2;
}
