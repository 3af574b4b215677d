/*
 * Finds a place for a page's download without writing over an existing file. The folder is settled
 * on the calling thread, the search for a free name runs on the worker because it touches the
 * disk, and the answer is given on the main thread. When the search fails, the person is asked for
 * a path, with the cleaned name as the suggestion.
 */
#include "zelk/shell/downloads.hpp"

#include <cstdio>
#include <system_error>

namespace zelk::shell {

namespace {

constexpr int kMaxNumber = 9999;

// Whether anything is at `path`; an error when that cannot be told. Never write over what
// cannot be examined.
core::Result<bool> taken(const std::filesystem::path& path) {
    // The link itself is examined, not its target, so a dangling link also counts as taken.
    std::error_code error;
    auto status = std::filesystem::symlink_status(path, error);
    // "No such file" is the good case here: the name is free.
    if (error && error != std::errc::no_such_file_or_directory) {
        return core::Error{"cannot look into " + path.parent_path().string() + ": " +
                           error.message()};
    }
    return !error && status.type() != std::filesystem::file_type::not_found;
}

} // namespace

// Keeps the last non-empty component, with either slash as separator: "a/b\c.csv" gives "c.csv"
// and "a/b/" gives "b". NUL characters are dropped, and a result that is empty or names a
// directory by dots becomes "download".
std::string plainFileName(std::string_view suggestedName) {
    std::string name;
    std::string component;
    for (char c : suggestedName) {
        if (c == '/' || c == '\\') {
            if (!component.empty()) {
                name = std::move(component);
                // A moved-from string has no specified content, so it is emptied before the next
                // component is gathered.
                component.clear();
            }
        } else if (c != '\0') {
            component += c;
        }
    }
    if (!component.empty()) {
        name = std::move(component);
    }
    if (name.empty() || name == "." || name == "..") {
        return "download";
    }
    return name;
}

core::Result<std::filesystem::path> downloadPath(const std::filesystem::path& folder,
                                                 std::string_view suggestedName) {
    const std::string name = plainFileName(suggestedName);
    // A leading dot starts a hidden name, not an extension.
    const auto dot = name.rfind('.');
    // Only the last dot counts: "data.tar.gz" splits into "data.tar" and ".gz", so its second copy
    // is "data.tar (1).gz". ".env" has no extension and becomes ".env (1)".
    const bool hasExtension = dot != std::string::npos && dot != 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : "";
    for (int number = 0; number <= kMaxNumber; ++number) {
        auto candidate = number == 0
                             ? folder / name
                             : folder / (stem + " (" + std::to_string(number) + ")" + extension);
        auto isTaken = taken(candidate);
        // One name that cannot be examined ends the search, since its neighbours in the same
        // folder would probably fail too.
        if (!isTaken) {
            return isTaken.error();
        }
        if (!*isTaken) {
            return candidate;
        }
    }
    return core::Error{"no free name for " + name + " in " + folder.string()};
}

// Without a Downloads folder the working directory serves, and "." if even that cannot be read.
std::filesystem::path downloadsFolder(platform::Platform& platform) {
    if (auto folder = platform.downloadsDir()) {
        return *folder;
    }
    std::error_code error;
    auto working = std::filesystem::current_path(error);
    return error ? std::filesystem::path(".") : working;
}

void decideDownload(platform::Platform& platform, Worker& worker, const std::string& suggestedName,
                    platform::Webview::DownloadAnswer answer) {
    const std::filesystem::path folder = downloadsFolder(platform);
    worker.post([&platform, folder, suggestedName, answer = std::move(answer)] {
        auto chosen = downloadPath(folder, suggestedName);
        // Everything but `platform` is captured by copy, because this task can run after the
        // worker's has ended.
        platform.dispatch([&platform, suggestedName, chosen, answer] {
            if (chosen) {
                answer(*chosen);
                return;
            }
            std::fprintf(stderr,
                         "zelk: cannot save the download \"%s\" in Downloads (%s); "
                         "asking where to save it\n",
                         suggestedName.c_str(), chosen.error().message.c_str());
            const std::string name = plainFileName(suggestedName);
            platform.askSavePath({"Zelk could not save \"" + name +
                                      "\" in your Downloads folder (" + chosen.error().message +
                                      "). Choose where to save it.",
                                  name},
                                 answer);
        });
    });
}

} // namespace zelk::shell
