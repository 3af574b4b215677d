#include "zelk/core/file_access.hpp"

namespace zelk::core {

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
        if ((entry.isDirectory || entry.name.ends_with(suffix)) && admit && !admit(*joined)) {
            continue;
        }
        if (entry.isDirectory) {
            if (auto nested = findBelow(files, *joined, suffix, admit, out); !nested) {
                return nested;
            }
        } else if (entry.name.ends_with(suffix)) {
            FoundFile found{std::move(joined).value(), std::nullopt};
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
