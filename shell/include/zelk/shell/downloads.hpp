#pragma once
// Where a download the dashboard page starts is saved.

#include "zelk/platform/platform.hpp"
#include "zelk/shell/worker.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::shell {

// The page's suggested name reduced to one plain file name, so that a download can never
// leave its folder: only the last path component counts ("/" and "\" both separate), NUL
// characters are dropped, and "", "." and ".." become "download".
std::string plainFileName(std::string_view suggestedName);

// The first free path in `folder` for the suggested name: the name itself, else with " (1)",
// " (2)", ... inserted before its last extension. Anything at a path (a dangling link too)
// makes it taken. An error once 9999 numbers are taken, and at once when a path cannot be
// examined (macOS keeps Downloads closed to an application the user refused, a file stands
// where the folder should be, the name is too long): no other number would fare better.
core::Result<std::filesystem::path> downloadPath(const std::filesystem::path& folder,
                                                 std::string_view suggestedName);

// The Downloads folder, or the working directory when the system reports none.
std::filesystem::path downloadsFolder(platform::Platform& platform);

// Where a download the dashboard started goes. The folder is examined on `worker`, never on
// the main thread (the first look into Downloads may wait for the user's answer to the
// system's question); where it cannot be used, the user is told why in a save dialog and
// chooses the place. `answer` runs on the main thread, once. Main thread.
void decideDownload(platform::Platform& platform, Worker& worker, const std::string& suggestedName,
                    platform::Webview::DownloadAnswer answer);

} // namespace zelk::shell
