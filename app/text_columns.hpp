#pragma once
// Padding for the terminal's fixed-width columns. Widths count bytes: the labels and figures
// of `zelk report` are ASCII apart from the day bars, which stand last on their line.

#include <cstddef>
#include <string>

namespace zelk::app {

inline std::string padRight(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

inline std::string padLeft(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.insert(0, width - text.size(), ' ');
    }
    return text;
}

} // namespace zelk::app
