#pragma once
// The JSON key-value store facility: one in-memory map per file, shared by the whole
// process, with change notifications and (optionally) a 100 ms delayed save.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zelk/core/json.hpp"
#include "zelk/core/result.hpp"

namespace zelk::engine {

using core::Json;

struct StoreChange {
    std::string path; // absolute
    std::int64_t resourceId = 0;
    std::string key;
    Json value; // null when removed
    bool exists = true;
};

Json toJson(const StoreChange& change);

class JsonStore {
public:
    virtual ~JsonStore() = default;
    virtual const std::string& path() const = 0;
    virtual std::int64_t resourceId() const = 0;
    virtual std::optional<Json> get(const std::string& key) const = 0;
    virtual bool has(const std::string& key) const = 0;
    // Notifies after every set, also when the value did not change.
    virtual void set(const std::string& key, Json value) = 0;
    virtual bool remove(const std::string& key) = 0;
    virtual std::vector<std::string> keys() const = 0;
    // Cancels a pending delayed save and writes the file now (atomically).
    virtual core::Result<void> save() = 0;
};

// Opens stores by relative name against the data directory; one store per file.
class StoreRegistry {
public:
    using ChangeSink = std::function<void(const StoreChange&)>;

    StoreRegistry(std::filesystem::path dataDir, ChangeSink onChange);
    ~StoreRegistry(); // saves every open store; logs "failed to save store" on failure

    std::shared_ptr<JsonStore> open(const std::string& relativeName, bool autoSave);
    std::shared_ptr<JsonStore> find(std::int64_t resourceId) const;
    void saveAll();

    const std::filesystem::path& dataDir() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// ~/Library/Application Support/dev.vantor.zelk on macOS;
// $XDG_DATA_HOME/dev.vantor.zelk (default ~/.local/share/dev.vantor.zelk) elsewhere.
core::Result<std::filesystem::path> defaultDataDir();

} // namespace zelk::engine
