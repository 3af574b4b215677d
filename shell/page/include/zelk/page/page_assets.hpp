#pragma once
// The page bundle, embedded into the executable at build time.

#include <span>
#include <string_view>

namespace zelk::page {

struct PageAsset {
    std::string_view path; // as served: "/index.html", "/app.js", ...
    std::string_view mimeType;
    std::string_view content;
};

std::span<const PageAsset> pageAssets();

// "/" and "" are "/index.html"; a query or fragment is not part of `path`. Null when none.
const PageAsset* findPageAsset(std::string_view path);

} // namespace zelk::page
