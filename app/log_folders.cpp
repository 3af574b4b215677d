#include "log_folders.hpp"

#include "zelk/core/tools.hpp"
#include "zelk/engine/settings.hpp"

#include <algorithm>
#include <cstdlib>

namespace zelk::app {

std::vector<core::LogRoot> currentLogRoots(std::string_view home,
                                           const core::AddedLogFolders& added) {
    core::LogRootInputs inputs{std::string(home), {}, added};
    for (const std::string_view name : core::logRootVariables()) {
        if (const char* value = std::getenv(std::string(name).c_str())) {
            inputs.variables.emplace(std::string(name), value);
        }
    }
    return core::discoverLogRoots(inputs);
}

std::string describeRoot(const core::LogRootReport& report) {
    switch (report.state) {
    case core::LogRootState::Missing:
        return "not found";
    case core::LogRootState::Unreadable:
        return "cannot be read";
    case core::LogRootState::Found:
        break;
    }
    if (report.files == 0) {
        return "found, no log files";
    }
    return "found, " + std::to_string(report.files) +
           (report.files == 1 ? " log file" : " log files");
}

std::string rootLine(const core::LogRootReport& report, std::string_view home) {
    std::string line(core::toolOf(report.root.tool).label);
    line += ": " + core::withTilde(report.root.path, home);
    if (report.root.origin == core::LogRootOrigin::Added) {
        line += " (added)";
    }
    return line + ": " + describeRoot(report);
}

LogFolderBoard::LogFolderBoard(std::string home, std::shared_ptr<engine::JsonStore> settings)
    : home_(std::move(home)), settings_(std::move(settings)) {}

std::vector<core::LogRoot> LogFolderBoard::allRoots() const {
    return currentLogRoots(home_, settings_ ? engine::readAddedLogFolders(*settings_, home_)
                                            : core::AddedLogFolders{});
}

std::vector<core::LogRoot> LogFolderBoard::roots() const {
    return core::withoutTools(allRoots(), settings_ ? engine::readLeftOutTools(*settings_)
                                                    : std::vector<core::ToolId>{});
}

void LogFolderBoard::record(std::vector<core::LogRootReport> reports) {
    std::lock_guard lock(mutex_);
    latest_ = std::move(reports);
}

namespace {

const char* stateText(core::LogRootState state) {
    switch (state) {
    case core::LogRootState::Found:
        return "found";
    case core::LogRootState::Unreadable:
        return "unreadable";
    case core::LogRootState::Missing:
        break;
    }
    return "missing";
}

} // namespace

core::Json LogFolderBoard::toJson() const {
    std::vector<core::LogRootReport> latest;
    {
        std::lock_guard lock(mutex_);
        latest = latest_;
    }
    core::Json out = core::Json::object();
    for (const core::Tool& tool : core::allTools()) {
        if (!tool.logRoots.empty()) {
            out[std::string(tool.text)] = core::Json::array();
        }
    }
    const auto leftOut =
        settings_ ? engine::readLeftOutTools(*settings_) : std::vector<core::ToolId>{};
    for (const core::LogRoot& root : allRoots()) {
        core::Json entry = {
            {"added", root.origin == core::LogRootOrigin::Added},
            {"label", core::withTilde(root.path, home_)},
            {"path", root.path},
            {"state", "pending"},
            {"files", nullptr},
        };
        for (const auto& report : latest) {
            if (report.root.tool == root.tool && report.root.path == root.path) {
                entry["state"] = stateText(report.state);
                entry["files"] = report.files;
            }
        }
        if (std::find(leftOut.begin(), leftOut.end(), root.tool) != leftOut.end()) {
            entry["state"] = "off";
            entry["files"] = nullptr;
        }
        out[std::string(core::toText(root.tool))].push_back(std::move(entry));
    }
    return out;
}

std::vector<std::pair<std::string, std::vector<std::string>>> LogFolderBoard::searched() const {
    std::vector<std::pair<std::string, std::vector<std::string>>> folders;
    for (const core::LogRoot& root : roots()) {
        const std::string tool(core::toText(root.tool));
        if (folders.empty() || folders.back().first != tool) {
            folders.emplace_back(tool, std::vector<std::string>{});
        }
        folders.back().second.push_back(core::withTilde(root.path, home_));
    }
    return folders;
}

} // namespace zelk::app
