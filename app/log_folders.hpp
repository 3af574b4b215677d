#pragma once
// The log roots of this process (its environment, its home folder and the folders the user
// added), and the words that describe what a pass found at each.

#include "zelk/core/json.hpp"
#include "zelk/core/log_roots.hpp"
#include "zelk/core/scanner.hpp"
#include "zelk/engine/json_store.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::app {

// The tools' variables are read from this process's environment. An application started
// at login sees the environment of the session, not of the user's shell: the added folders
// of the settings are what does not depend on how Zelk was started.
std::vector<core::LogRoot> currentLogRoots(std::string_view home,
                                           const core::AddedLogFolders& added);

// "found, 12 log files", "found, no log files", "not found", "cannot be read".
std::string describeRoot(const core::LogRootReport& report);

// One line: the tool's label, the folder ("~" for the home folder), what was found.
std::string rootLine(const core::LogRootReport& report, std::string_view home);

// The roots a pass reads, worked out afresh for every pass (a folder added in the settings is
// read by the next one), and what the latest pass found there. The refresh engine's thread
// records, the bridge reads.
class LogFolderBoard {
public:
    LogFolderBoard(std::string home, std::shared_ptr<engine::JsonStore> settings);

    // The roots of the tools not left out in the settings: those a pass reads.
    std::vector<core::LogRoot> roots() const;
    void record(std::vector<core::LogRootReport> reports);

    // Per tool with logs, in table order: {"claude": [{"added", "files", "label", "path",
    // "state"}], ...}; "state" is "found", "missing", "unreadable", "off" for the roots of a
    // tool left out, or "pending" (with "files" null) for a root no pass has read yet.
    core::Json toJson() const;
    // The folders per tool with "~" for the home folder, as the page names them.
    std::vector<std::pair<std::string, std::vector<std::string>>> searched() const;

    const std::string& home() const { return home_; }

private:
    std::vector<core::LogRoot> allRoots() const;

    std::string home_;
    std::shared_ptr<engine::JsonStore> settings_;
    mutable std::mutex mutex_;
    std::vector<core::LogRootReport> latest_;
};

} // namespace zelk::app
