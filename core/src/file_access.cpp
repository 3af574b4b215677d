/*
 * Cleans up path text without touching the disk, and adds a recursive file search and a read
 * relative to a folder. The search goes depth first through the access object's own listDir, join
 * and status calls and appends to one output list. A folder that cannot be listed is passed over,
 * while a failed join ends the whole walk.
 */
#include "zelk/core/file_access.hpp"

namespace zelk::core {

std::string lexicallyNormal(std::string_view path) {
    const bool absolute = path.starts_with('/');
    std::vector<std::string_view> kept;
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            // In "a/../../b" the first ".." removes "a" and the second has nothing left to remove,
            // so it stays: "../b". In "/../b" it is dropped, since the root has no parent.
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!absolute) {
                kept.push_back(part); // nothing to remove in a relative path: keep it
            }
            continue;
        }
        kept.push_back(part);
    }
    std::string normal = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) {
            normal += '/';
        }
        normal += kept[i];
    }
    // Empty input and "a/.." both leave nothing kept.
    return normal.empty() ? std::string(".") : normal;
}

namespace {

Result<void> findBelow(FileAccess& files, const std::string& directory, std::string_view suffix,
                       const FileAccess::Admit& admit, std::vector<FoundFile>& out) {
    auto entries = files.listDir(directory);
    if (!entries) {
        return {};
    }
    for (const auto& entry : *entries) {
        auto joined = files.join({directory, entry.name});
        if (!joined) {
            return joined.error();
        }
        // Files with another suffix are never put to admit. A refused folder is not listed, so
        // nothing below it is seen; an empty admit accepts everything.
        if ((entry.isDirectory || entry.name.ends_with(suffix)) && admit && !admit(*joined)) {
            continue;
        }
        if (entry.isDirectory) {
            if (auto nested = findBelow(files, *joined, suffix, admit, out); !nested) {
                return nested;
            }
        } else if (entry.name.ends_with(suffix)) {
            FoundFile found{std::move(joined).value(), std::nullopt};
            // A file whose status cannot be had is still reported, without one.
            if (auto status = files.status(found.path)) {
                found.status = *status;
            }
            out.push_back(std::move(found));
        }
    }
    return {};
}

} // namespace

Result<void> FileAccess::findFiles(const std::string& root, std::string_view suffix,
                                   const Admit& admit, std::vector<FoundFile>& out) {
    return findBelow(*this, root, suffix, admit, out);
}

Result<void> FileAccess::readTextBelow(const std::string& directory, std::string_view relative,
                                       std::string& buffer) {
    auto path = join({directory, relative});
    if (!path) {
        return path.error();
    }
    return readTextInto(*path, buffer);
}

} // namespace zelk::core
