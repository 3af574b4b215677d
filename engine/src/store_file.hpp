#pragma once
// Reading and atomically replacing one store file.

#include "zelk/core/json.hpp"
#include "zelk/core/result.hpp"

#include <filesystem>
#include <string_view>

namespace zelk::engine {

// The file's object; an empty object when the file is missing, unreadable or holds
// anything but a JSON object.
core::Json readStoreFile(const std::filesystem::path& path);

// Creates the folder with its parents, writes `text` to a temporary file beside `path`,
// flushes it to disk and renames it over `path`. On failure `path` is left as it was.
core::Result<void> replaceFileAtomically(const std::filesystem::path& path, std::string_view text);

} // namespace zelk::engine
