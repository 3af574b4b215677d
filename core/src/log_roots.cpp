/*
 * Works out which folders to look in for the logs of each tool, and converts the related settings
 * to and from JSON. For one tool, discoverLogRoots gathers roots from a home folder named by a
 * variable, then from defaults under the user's home, then from added folders. Variable values and
 * added folders pass through absoluteFolder first, so duplicates are found by comparing plain
 * text. The JSON readers walk the tool table rather than the input, which gives their results
 * table order and drops unknown names. Nothing here checks that a folder exists.
 */
#include "zelk/core/log_roots.hpp"

#include "zelk/core/file_access.hpp"
#include "zelk/core/tools.hpp"

#include <algorithm>

namespace zelk::core {

namespace {

// Adds a slash only where the folder lacks one, so "/" and "logs" give "/logs" rather than
// "//logs".
std::string joined(std::string_view folder, std::string_view below) {
    std::string path(folder);
    if (!path.ends_with('/')) {
        path += '/';
    }
    path += below;
    return path;
}

// "/a/b" gives "/a". A path directly under the root, or one without a slash, gives "/" instead of
// an empty string.
std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

} // namespace

// Expands a leading "~" only when it stands alone or before a slash: with home "/home/u", "~/x"
// becomes "/home/u/x", while "~x" stays as it is and is refused as relative. An embedded NUL is
// refused too, since C file calls would cut the path there.
std::optional<std::string> absoluteFolder(std::string_view text, std::string_view home) {
    std::string full;
    if (text == "~" || text.starts_with("~/")) {
        full = std::string(home) + std::string(text.substr(1));
    } else {
        full = std::string(text);
    }
    if (!full.starts_with('/') || full.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return lexicallyNormal(full);
}

std::string withTilde(std::string_view path, std::string_view home) {
    // A home of "/" is left out, as it is a prefix of every absolute path.
    if (home.size() > 1 && path.starts_with(home)) {
        if (path.size() == home.size()) {
            return "~";
        }
        // The prefix must end at a folder boundary: with home "/home/u", "/home/u/x" becomes "~/x"
        // but "/home/user2" stays whole.
        if (path[home.size()] == '/') {
            return "~" + std::string(path.substr(home.size()));
        }
    }
    return std::string(path);
}

std::vector<std::string_view> logRootVariables() {
    std::vector<std::string_view> names;
    for (const Tool& tool : allTools()) {
        // Tools may share a variable; it is listed once, at its first place in the table.
        if (!tool.homeVariable.empty() &&
            std::find(names.begin(), names.end(), tool.homeVariable) == names.end()) {
            names.push_back(tool.homeVariable);
        }
    }
    return names;
}

std::vector<LogRoot> discoverLogRoots(const LogRootInputs& inputs) {
    // Without an absolute home, the variable and default sources are both skipped, leaving only
    // the added folders.
    const auto home = absoluteFolder(inputs.home, inputs.home);
    std::vector<LogRoot> roots;
    // The first origin to bring a path keeps it, so Variable wins over Default and Default over
    // Added. The same path under two tools stays as two roots.
    auto add = [&roots](ToolId tool, std::string path, LogRootOrigin origin, std::string grant) {
        const bool known = std::any_of(roots.begin(), roots.end(), [&](const LogRoot& root) {
            return root.tool == tool && root.path == path;
        });
        if (!known) {
            roots.push_back({tool, std::move(path), origin, std::move(grant)});
        }
    };
    for (const Tool& tool : allTools()) {
        if (tool.logRoots.empty()) {
            continue;
        }
        std::optional<std::string> variableHome;
        if (!tool.homeVariable.empty() && home) {
            if (auto value = inputs.variables.find(tool.homeVariable);
                value != inputs.variables.end() && !value->second.empty()) {
                // A relative value yields nothing here, so the tool falls back to its defaults as
                // if the variable were unset.
                variableHome = absoluteFolder(value->second, *home);
            }
        }
        if (variableHome) {
            for (const std::string_view below : tool.logFoldersInHome) {
                std::string path = joined(*variableHome, below);
                add(tool.id, path, LogRootOrigin::Variable, path);
            }
        }
        const bool variableSet = variableHome.has_value();
        if (home && (!variableSet || tool.defaultRootsBesideVariable)) {
            for (const std::string_view below : tool.logRoots) {
                std::string path = joined(*home, below);
                // Must come before path is moved below. With grantsToolFolder, a root
                // "/home/u/.t/logs" is granted as "/home/u/.t"; otherwise the grant is the root
                // itself.
                std::string grant = tool.grantsToolFolder ? parentOf(path) : path;
                add(tool.id, std::move(path), LogRootOrigin::Default, std::move(grant));
            }
        }
        for (const auto& [id, folder] : inputs.added) {
            if (id != tool.id) {
                continue;
            }
            if (auto path = absoluteFolder(folder, home.value_or(""))) {
                add(tool.id, *path, LogRootOrigin::Added, *path);
            }
        }
    }
    return roots;
}

// The lenient reader: entries that are not strings, are unknown or name a tool without log roots
// are ignored. Repeated names collapse, since each tool is tested once.
std::vector<ToolId> leftOutToolsFromJson(const Json& value) {
    std::vector<ToolId> tools;
    if (!value.is_array()) {
        return tools;
    }
    for (const Tool& tool : allTools()) {
        const bool named = std::any_of(value.begin(), value.end(), [&](const Json& entry) {
            return entry.is_string() && entry.get_ref<const std::string&>() == tool.text;
        });
        if (named && !tool.logRoots.empty()) {
            tools.push_back(tool.id);
        }
    }
    return tools;
}

// The strict counterpart: one bad entry refuses the whole list. An empty array is valid and gives
// an empty list, which differs from nullopt.
std::optional<std::vector<ToolId>> checkLeftOutTools(const Json& value) {
    if (!value.is_array()) {
        return std::nullopt;
    }
    for (const Json& entry : value) {
        if (!entry.is_string()) {
            return std::nullopt;
        }
        const auto id = toolIdFromText(entry.get_ref<const std::string&>());
        if (!id || toolOf(*id).logRoots.empty()) {
            return std::nullopt;
        }
    }
    return leftOutToolsFromJson(value);
}

Json toJson(const std::vector<ToolId>& tools) {
    // Starts as an explicit array so that an empty list is written as [] and not null.
    Json out = Json::array();
    for (const ToolId tool : tools) {
        out.push_back(std::string(toText(tool)));
    }
    return out;
}

std::vector<LogRoot> withoutTools(std::vector<LogRoot> roots, const std::vector<ToolId>& leftOut) {
    std::erase_if(roots, [&](const LogRoot& root) {
        return std::find(leftOut.begin(), leftOut.end(), root.tool) != leftOut.end();
    });
    return roots;
}

AddedLogFolders addedLogFoldersFromJson(const Json& value, std::string_view home) {
    AddedLogFolders folders;
    if (!value.is_object()) {
        return folders;
    }
    for (const Tool& tool : allTools()) {
        auto list = value.find(std::string(tool.text));
        if (tool.logRoots.empty() || list == value.end() || !list->is_array()) {
            continue;
        }
        for (const Json& entry : *list) {
            if (!entry.is_string()) {
                continue;
            }
            auto path = absoluteFolder(entry.get_ref<const std::string&>(), home);
            // Compared after expansion, so "~/a" and "/home/u/a" count as one folder when home is
            // "/home/u".
            if (path && std::find(folders.begin(), folders.end(), std::pair{tool.id, *path}) ==
                            folders.end()) {
                folders.emplace_back(tool.id, std::move(*path));
            }
        }
    }
    return folders;
}

Json toJson(const AddedLogFolders& folders) {
    Json out = Json::object();
    for (const auto& [tool, path] : folders) {
        // A tool's first folder creates a null entry, which push_back turns into an array; later
        // ones append to it.
        out[std::string(toText(tool))].push_back(path);
    }
    return out;
}

} // namespace zelk::core
