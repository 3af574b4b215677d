#pragma once
// A fresh temporary folder per test, removed afterwards.

#include "../support/temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <string>

namespace zelk::shell::testing {

using zelk::testing::TempDir;

inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void touch(const std::filesystem::path& path, const std::string& text = "") {
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace zelk::shell::testing
