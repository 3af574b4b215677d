#include "zelk/engine/json_store.hpp"

#include "store_file.hpp"

#include <atomic>
#include <iostream>
#include <mutex>

namespace zelk::engine {

namespace fs = std::filesystem;

Json toJson(const StoreChange& change) {
    return Json{{"path", change.path},
                {"resourceId", change.resourceId},
                {"key", change.key},
                {"value", change.value},
                {"exists", change.exists}};
}

namespace {

// What the stores share with their registry; outlives the registry while a store is held.
struct Hub {
    StoreRegistry::ChangeSink sink;
    std::shared_ptr<SaveTimer> timer;
    std::chrono::milliseconds delay;
    std::atomic<bool> closed = false;
};

class FileStore final : public JsonStore, public std::enable_shared_from_this<FileStore> {
public:
    FileStore(std::string path, std::int64_t id, bool autoSave, Json data, std::shared_ptr<Hub> hub)
        : path_(std::move(path)), id_(id), autoSave_(autoSave), data_(std::move(data)),
          hub_(std::move(hub)) {}

    const std::string& path() const override { return path_; }
    std::int64_t resourceId() const override { return id_; }

    std::optional<Json> get(const std::string& key) const override {
        std::lock_guard lock(mutex_);
        auto found = data_.find(key);
        if (found == data_.end()) {
            return std::nullopt;
        }
        return *found;
    }

    bool has(const std::string& key) const override {
        std::lock_guard lock(mutex_);
        return data_.contains(key);
    }

    void set(const std::string& key, Json value) override {
        StoreChange change{path_, id_, key, value, true};
        {
            std::lock_guard lock(mutex_);
            data_[key] = std::move(value);
            scheduleSaveLocked();
        }
        notify(change);
    }

    bool remove(const std::string& key) override {
        {
            std::lock_guard lock(mutex_);
            if (data_.erase(key) == 0) {
                return false;
            }
            scheduleSaveLocked();
        }
        notify(StoreChange{path_, id_, key, nullptr, false});
        return true;
    }

    std::vector<std::string> keys() const override {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        out.reserve(data_.size());
        for (const auto& item : data_.items()) {
            out.push_back(item.key());
        }
        return out;
    }

    core::Result<void> save() override {
        std::lock_guard lock(mutex_);
        cancelPendingLocked();
        return writeLocked();
    }

private:
    void scheduleSaveLocked() {
        if (!autoSave_ || hub_->closed) {
            return;
        }
        cancelPendingLocked();
        const std::uint64_t generation = generation_;
        std::weak_ptr<FileStore> self = weak_from_this();
        pendingTask_ = hub_->timer->schedule(hub_->delay, [self, generation] {
            if (auto store = self.lock()) {
                store->delayedSave(generation);
            }
        });
        pending_ = true;
    }

    // A timer that already began cannot be cancelled; the generation tells it that it
    // is stale.
    void cancelPendingLocked() {
        ++generation_;
        if (pending_) {
            hub_->timer->cancel(pendingTask_);
            pending_ = false;
        }
    }

    void delayedSave(std::uint64_t generation) {
        std::lock_guard lock(mutex_);
        if (!pending_ || generation != generation_) {
            return;
        }
        pending_ = false;
        // A failed delayed save is dropped; the values stay for the next save.
        (void)writeLocked();
    }

    core::Result<void> writeLocked() {
        std::string text;
        try {
            text = core::writeStoreJson(data_);
        } catch (const std::exception& error) {
            return core::Error{"cannot encode store " + path_ + ": " + error.what()};
        }
        return replaceFileAtomically(path_, text);
    }

    void notify(const StoreChange& change) const {
        if (hub_->closed || !hub_->sink) {
            return;
        }
        try {
            hub_->sink(change);
        } catch (...) {
            // A failing listener must not undo or block the change itself.
        }
    }

    const std::string path_;
    const std::int64_t id_;
    const bool autoSave_;
    mutable std::mutex mutex_;
    Json data_;
    std::shared_ptr<Hub> hub_;
    std::uint64_t generation_ = 0;
    SaveTimer::TaskId pendingTask_ = 0;
    bool pending_ = false;
};

bool isPlainRelativeName(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    fs::path relative(name);
    if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) {
        return false;
    }
    for (const auto& part : relative) {
        if (part == "..") {
            return false;
        }
    }
    return true;
}

} // namespace

struct StoreRegistry::Impl {
    fs::path dataDir;
    std::shared_ptr<Hub> hub;
    Log log;
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<FileStore>> stores;
    std::int64_t nextId = 1;
};

StoreRegistry::StoreRegistry(fs::path dataDir, ChangeSink onChange,
                             std::shared_ptr<SaveTimer> timer, std::chrono::milliseconds saveDelay,
                             Log log)
    : impl_(std::make_unique<Impl>()) {
    std::error_code ec;
    fs::path absolute = fs::absolute(dataDir, ec);
    impl_->dataDir = (ec ? dataDir : absolute).lexically_normal();
    impl_->hub = std::make_shared<Hub>();
    impl_->hub->sink = std::move(onChange);
    impl_->hub->timer = timer ? std::move(timer) : makeThreadSaveTimer();
    impl_->hub->delay = saveDelay;
    impl_->log =
        log ? std::move(log) : [](const std::string& line) { std::cerr << line << std::endl; };
}

StoreRegistry::~StoreRegistry() {
    impl_->hub->closed = true;
    impl_->hub->timer->shutdown();
    saveAll();
}

std::shared_ptr<JsonStore> StoreRegistry::open(const std::string& relativeName, bool autoSave) {
    if (!isPlainRelativeName(relativeName)) {
        return nullptr;
    }
    const fs::path path = (impl_->dataDir / relativeName).lexically_normal();
    if (!path.has_filename()) {
        return nullptr;
    }
    std::lock_guard lock(impl_->mutex);
    for (const auto& store : impl_->stores) {
        if (store->path() == path.string()) {
            return store;
        }
    }
    auto store = std::make_shared<FileStore>(path.string(), impl_->nextId++, autoSave,
                                             readStoreFile(path), impl_->hub);
    impl_->stores.push_back(store);
    return store;
}

std::shared_ptr<JsonStore> StoreRegistry::find(std::int64_t resourceId) const {
    std::lock_guard lock(impl_->mutex);
    for (const auto& store : impl_->stores) {
        if (store->resourceId() == resourceId) {
            return store;
        }
    }
    return nullptr;
}

bool StoreRegistry::saveAll() {
    std::vector<std::shared_ptr<FileStore>> stores;
    {
        std::lock_guard lock(impl_->mutex);
        stores = impl_->stores;
    }
    bool allSaved = true;
    for (const auto& store : stores) {
        auto saved = store->save();
        if (!saved) {
            allSaved = false;
            impl_->log("failed to save store " + store->path() + ": " + saved.error().message);
        }
    }
    return allSaved;
}

const fs::path& StoreRegistry::dataDir() const {
    return impl_->dataDir;
}

} // namespace zelk::engine
