#pragma once
// Reading, replacing and setting aside one file of the data folder.

#include "zelk/core/json.hpp"
#include "zelk/core/result.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::engine {

// What reading a store file found.
struct StoreFileRead {
    // The file's object; an empty object when there is no file or it cannot be taken over.
    core::Json value = core::Json::object();
    // Why a file that is there cannot be taken over ("is not JSON", "is larger than 4 MiB
    // (...)"); none when it was taken over or there is none.
    std::optional<std::string> problem;
    // Whether what is there is a regular file, which may then be set aside.
    bool isFile = false;
};

// Takes the file over only when it is a regular file of at most `maxBytes` whose text is a
// JSON object nested no deeper than core::kMaxJsonDepth.
StoreFileRead readStoreFile(const std::filesystem::path& path, std::size_t maxBytes);

// A write that failed: the whole story, and the system's reason alone, which stays the same
// from one attempt to the next ("No space left on device").
struct FileWriteFailure {
    std::string message; // "cannot write /data/settings.json.tmp-Ab12Cd: No space left on device"
    std::string reason;  // "No space left on device"
};

// Creates the folder with its parents, writes `text` to a temporary file beside `path`,
// flushes it to disk and renames it over `path`. On failure `path` is left as it was and no
// temporary file stays behind.
std::optional<FileWriteFailure> writeFileAtomically(const std::filesystem::path& path,
                                                    std::string_view text);
// The same, with the whole story as the error.
core::Result<void> replaceFileAtomically(const std::filesystem::path& path, std::string_view text);

// Renames `path` to "<name>.corrupt-YYYYMMDD-HHMMSS" (local time) beside it, so that what
// could not be read is kept instead of being replaced by the next write; answers the new
// path.
core::Result<std::filesystem::path> setFileAside(const std::filesystem::path& path);

} // namespace zelk::engine
