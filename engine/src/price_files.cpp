/*
 * Builds the functions through which the price catalogue and the record of its checks are loaded
 * and saved. The catalogue is a file of its own in the data directory, read under a size limit and
 * replaced atomically. The checks live under one key of the cache, reached through the open store
 * when there is one and otherwise read from the cache file.
 */
#include "zelk/engine/price_files.hpp"

#include "store_file.hpp"
#include "zelk/engine/settings.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace zelk::engine {

namespace fs = std::filesystem;

namespace {

// A missing file is a success with an empty optional, while an empty file gives an empty string.
core::Result<std::optional<std::string>> readCatalogueFile(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) {
        return std::optional<std::string>{};
    }
    if (!fs::is_regular_file(status)) {
        return core::Error{path.string() + " is not a file"};
    }
    const auto size = fs::file_size(path, ec);
    if (ec) {
        return core::Error{"cannot read " + path.string() + ": " + ec.message()};
    }
    // Checked before the text is read into memory. The shift below turns bytes into whole MiB:
    // 8388608 >> 20 is 8.
    if (size > core::kMaxCatalogueBytes) {
        return core::Error{path.string() + " is larger than " +
                           std::to_string(core::kMaxCatalogueBytes >> 20) + " MiB"};
    }
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        return core::Error{"cannot read " + path.string() + ": " + std::strerror(errno)};
    }
    return std::optional<std::string>{std::move(text)};
}

} // namespace

core::PriceCatalogueStore priceCatalogueFiles(const fs::path& dataDir,
                                              std::shared_ptr<JsonStore> cache) {
    const fs::path file = dataDir / kPriceFile;
    core::PriceCatalogueStore store;
    // The functions hold their own copies of the path and the cache pointer, so they outlive this
    // call's arguments.
    store.load = [file] { return readCatalogueFile(file); };
    store.save = [file](const std::string& text) { return replaceFileAtomically(file, text); };
    store.setAside = [file]() -> core::Result<std::string> {
        auto aside = setFileAside(file);
        if (!aside) {
            return aside.error();
        }
        return aside->string();
    };
    if (cache) {
        store.loadChecks = [cache] {
            const auto stored = cache->get(kPriceChecksKey);
            return stored ? core::priceChecksFromJson(*stored) : core::PriceChecks{};
        };
        store.saveChecks = [cache](const core::PriceChecks& checks) {
            cache->set(kPriceChecksKey, core::toJson(checks));
        };
    } else {
        // Reads the file anew on each call. saveChecks is not assigned on this branch.
        store.loadChecks = [cacheFile = dataDir / kCacheFile] {
            const core::Json stored = readStoreFile(cacheFile, maxStoreFileBytes(kCacheFile)).value;
            const auto it = stored.find(kPriceChecksKey);
            return it != stored.end() ? core::priceChecksFromJson(*it) : core::PriceChecks{};
        };
    }
    return store;
}

} // namespace zelk::engine
