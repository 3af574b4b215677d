#pragma once
// The scan exactly as written: one file after another, one shared key set. Tests compare the
// real scanner (batched, parallel) with it.

#include "zelk/core/log_parse.hpp"
#include "zelk/core/scanner.hpp"

#include <algorithm>
#include <map>

namespace zelk::testing {

inline core::Result<core::ScanResult> referenceScan(core::FileAccess& files,
                                                    const core::ScanState& previous) {
    using namespace zelk::core;
    auto home = files.homeDir();
    if (!home) {
        return home.error();
    }
    RequestKeySet keySet;
    std::map<std::string, const ScanRecord*> before;
    for (const auto& [path, record] : previous) {
        before.emplace(path, &record);
        if (record.keys) {
            keySet.insert(record.keys->begin(), record.keys->end());
        }
    }
    ScanResult result;
    const std::pair<ToolId, const char*> roots[] = {{ToolId::Claude, ".claude/projects"},
                                                    {ToolId::Codex, ".codex/sessions"}};
    for (const auto& [tool, below] : roots) {
        auto root = files.join({*home, below});
        if (!root) {
            return root.error();
        }
        auto paths = listLogFiles(files, *root);
        std::sort(paths.begin(), paths.end(),
                  [](const auto& a, const auto& b) { return compareUtf16(a, b) < 0; });
        for (const auto& path : paths) {
            auto status = files.status(path);
            if (!status) {
                continue;
            }
            const std::int64_t mtime = status->mtimeMs.value_or(0);
            auto found = before.find(path);
            if (found != before.end() && found->second->size == status->size &&
                found->second->mtimeMs == mtime) {
                result.state.emplace_back(path, *found->second);
                continue;
            }
            if (found != before.end() && found->second->keys) {
                for (const auto& key : *found->second->keys) {
                    keySet.erase(key);
                }
            }
            auto text = files.readText(path);
            if (!text) {
                continue;
            }
            ScanRecord record;
            record.tool = tool;
            record.size = status->size;
            record.mtimeMs = mtime;
            LogParseResult parsed;
            if (record.tool == ToolId::Claude) {
                std::vector<RequestKey> added;
                parsed = parseClaudeLog(*text, keySet, &added);
                record.keys = std::move(added);
            } else {
                parsed = parseCodexLog(*text);
            }
            record.project = parsed.project;
            record.days = bucketByDay(parsed.events);
            result.state.emplace_back(path, std::move(record));
        }
    }
    return result;
}

} // namespace zelk::testing
