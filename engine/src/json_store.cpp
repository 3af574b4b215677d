/*
 * Keeps JSON stores in memory, one per file under a data directory, and writes them back to disk.
 * The registry opens a file once and hands out the shared store. A change updates the values under
 * the store's own mutex, restarts a delayed save if the store saves by itself, and tells the
 * change sink once the mutex is released. All stores report their saves to one shared record, from
 * which the registry answers what is failing now. On destruction the registry closes the shared
 * hub, stops the timer and then writes every store once more.
 */
#include "zelk/engine/json_store.hpp"

#include "store_file.hpp"
#include "zelk/engine/settings.hpp"

#include <atomic>
#include <iostream>
#include <map>
#include <mutex>
#include <set>

namespace zelk::engine {

namespace fs = std::filesystem;

Json toJson(const StoreChange& change) {
    return Json{{"path", change.path},
                {"resourceId", change.resourceId},
                {"key", change.key},
                {"value", change.value},
                {"exists", change.exists}};
}

// Compares a bare file name, so a full path would get the general limit. The same limit is passed
// to the read in open() and checked before each write.
std::size_t maxStoreFileBytes(std::string_view fileName) {
    return fileName == kCacheFile ? kMaxCacheFileBytes : kMaxStoreFileBytes;
}

namespace {

// Which saves fail now, so that each reason is told once and the user sees the newest.
class SaveOutcomes {
public:
    SaveOutcomes(std::string folder, StoreRegistry::Log log)
        : folder_(std::move(folder)), log_(std::move(log)) {}

    // Logs after this mutex is released, but the calling store still holds its own, so the log
    // function must not use that store. Two stores failing with the same reason text give one
    // line.
    void failed(const std::string& path, const std::string& reason) {
        bool tell = false;
        {
            std::lock_guard lock(mutex_);
            failing_[path] = Failure{reason, ++sequence_};
            tell = told_.insert(reason).second;
        }
        if (tell) {
            log_("zelk: can't save data in " + folder_ + ": " + reason);
        }
    }

    void saved(const std::string& path) {
        std::lock_guard lock(mutex_);
        // If a.json and b.json both fail and a.json recovers, the reasons stay told until b.json
        // is saved too.
        failing_.erase(path);
        if (failing_.empty()) {
            // Working again: a later failure is news, even for a reason told before.
            told_.clear();
        }
    }

    // The map is ordered by path, so the sequence decides: a path that failed at 1 and again at 3
    // wins over one that failed at 2.
    std::optional<SaveProblem> newest() const {
        std::lock_guard lock(mutex_);
        const Failure* newest = nullptr;
        for (const auto& [path, failure] : failing_) {
            if (newest == nullptr || failure.sequence > newest->sequence) {
                newest = &failure;
            }
        }
        if (newest == nullptr) {
            return std::nullopt;
        }
        return SaveProblem{folder_, newest->reason};
    }

    void log(const std::string& line) const { log_(line); }

private:
    struct Failure {
        std::string reason;
        std::uint64_t sequence = 0;
    };
    const std::string folder_;
    const StoreRegistry::Log log_;
    mutable std::mutex mutex_;
    std::map<std::string, Failure> failing_;
    std::set<std::string> told_;
    std::uint64_t sequence_ = 0;
};

// What the stores share with their registry; outlives the registry while a store is held.
struct Hub {
    StoreRegistry::ChangeSink sink;
    std::shared_ptr<SaveTimer> timer;
    std::chrono::milliseconds delay;
    // Atomic because stores read it, sometimes without holding a mutex, while the registry's
    // destructor sets it.
    std::atomic<bool> closed = false;
    std::shared_ptr<SaveOutcomes> outcomes;
};

class FileStore final : public JsonStore, public std::enable_shared_from_this<FileStore> {
public:
    FileStore(std::string path, std::int64_t id, bool autoSave, bool notifies, Json data,
              std::shared_ptr<Hub> hub)
        : path_(std::move(path)), name_(std::filesystem::path(path_).filename().string()),
          maxBytes_(maxStoreFileBytes(name_)), id_(id), autoSave_(autoSave), notifies_(notifies),
          data_(std::move(data)), hub_(std::move(hub)) {}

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
        std::optional<StoreChange> change;
        // Copied first because the value is moved into data_ below. The sink runs after the mutex
        // is released, so it may call back into this store.
        if (heard()) {
            change = StoreChange{path_, id_, key, value, true};
        }
        {
            std::lock_guard lock(mutex_);
            data_[key] = std::move(value);
            scheduleSaveLocked();
        }
        if (change) {
            notify(*change);
        }
    }

    // Changes the member under one lock, so two threads setting different members of a key both
    // keep their change. A missing key starts as null and, like any other value that is not an
    // object, is replaced by an empty object. The change that is sent carries the whole value, not
    // the member alone.
    void setMember(const std::string& key, const std::string& member, Json value) override {
        std::optional<StoreChange> change;
        {
            std::lock_guard lock(mutex_);
            Json& whole = data_[key];
            if (!whole.is_object()) {
                whole = Json::object();
            }
            whole[member] = std::move(value);
            if (heard()) {
                change = StoreChange{path_, id_, key, whole, true};
            }
            scheduleSaveLocked();
        }
        if (change) {
            notify(*change);
        }
    }

    bool remove(const std::string& key) override {
        {
            std::lock_guard lock(mutex_);
            if (data_.erase(key) == 0) {
                return false;
            }
            scheduleSaveLocked();
        }
        // A null value with exists false tells a removed key from one that was set to null.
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

    // Ignores both autoSave_ and the closed hub, which the registry's destructor relies on for its
    // last write. The waiting save is dropped first, as this write covers its changes.
    core::Result<void> save() override {
        std::lock_guard lock(mutex_);
        cancelPendingLocked();
        return writeLocked();
    }

private:
    // Each change restarts the wait, so a burst ends in one write after its last change. The timer
    // is called with mutex_ held and the task takes that same mutex, so a timer must not run the
    // task inside schedule() or wait for a running one inside cancel().
    void scheduleSaveLocked(std::chrono::milliseconds delay = {}) {
        if (!autoSave_ || hub_->closed) {
            return;
        }
        cancelPendingLocked();
        // Read after the cancel has raised it. The first change gives its task 1 and the second
        // raises the count to 2, so a task 1 already waiting for the mutex no longer matches and
        // does nothing.
        const std::uint64_t generation = generation_;
        std::weak_ptr<FileStore> self = weak_from_this();
        const auto wait = delay.count() > 0 ? delay : hub_->delay;
        pendingTask_ = hub_->timer->schedule(wait, [self, generation] {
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
        // The values stay in memory; the save is tried again later.
        if (!writeLocked()) {
            // A change made before the retry replaces it with a save after the usual delay. Once
            // the hub is closed, no retry is scheduled.
            scheduleSaveLocked(kSaveRetryDelay);
        }
    }

    // Runs with mutex_ held, so the text is one consistent state and saves of this store cannot
    // overtake each other. Each failure goes through the lambda, which records the short reason
    // and returns the longer message with the path.
    core::Result<void> writeLocked() {
        auto failed = [this](std::string message, std::string reason) {
            hub_->outcomes->failed(path_, reason);
            return core::Error{std::move(message)};
        };
        std::string text;
        try {
            // Measured before encoding, so an oversized store is not turned into text first.
            // Exactly maxBytes_ is still allowed.
            if (core::storeJsonSize(data_) > maxBytes_) {
                const std::string reason =
                    name_ + " would be larger than " + core::byteCount(maxBytes_);
                return failed("cannot write " + path_ + ": " + reason, reason);
            }
            text = core::writeStoreJson(data_);
        } catch (const std::exception& error) {
            const std::string reason = name_ + ": " + error.what();
            return failed("cannot encode store " + path_ + ": " + error.what(), reason);
        }
        // A value here means failure, the reverse of a Result.
        if (auto failure = writeFileAtomically(path_, text)) {
            return failed(std::move(failure->message), std::move(failure->reason));
        }
        hub_->outcomes->saved(path_);
        return {};
    }

    // Whether a change would reach anyone: only then is its value copied.
    bool heard() const { return notifies_ && !hub_->closed && hub_->sink; }

    void notify(const StoreChange& change) const {
        // Checked again after heard(), as the hub may have closed since, and remove() comes here
        // without asking.
        if (!notifies_ || hub_->closed || !hub_->sink) {
            return;
        }
        try {
            hub_->sink(change);
        } catch (...) {
            // A failing listener must not undo or block the change itself.
        }
    }

    const std::string path_;
    const std::string name_;
    const std::size_t maxBytes_;
    const std::int64_t id_;
    const bool autoSave_;
    const bool notifies_;
    // Guards data_, generation_, pendingTask_ and pending_; the const members above are read
    // without it.
    mutable std::mutex mutex_;
    Json data_;
    std::shared_ptr<Hub> hub_;
    std::uint64_t generation_ = 0;
    SaveTimer::TaskId pendingTask_ = 0;
    bool pending_ = false;
};

// Accepts "a.json" and "sub/a.json"; refuses an empty name, "/a.json" and a ".." part anywhere,
// even in "sub/../a.json".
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
    // Keeps each opened store until the registry goes, so the last save also reaches stores nobody
    // else holds.
    std::vector<std::shared_ptr<FileStore>> stores;
    std::int64_t nextId = 1;
};

StoreRegistry::StoreRegistry(fs::path dataDir, ChangeSink onChange,
                             std::shared_ptr<SaveTimer> timer, std::chrono::milliseconds saveDelay,
                             Log log)
    : impl_(std::make_unique<Impl>()) {
    // Made absolute and normalised once, since open() recognises a file by comparing path strings.
    // If that fails, the path is used as given.
    std::error_code ec;
    fs::path absolute = fs::absolute(dataDir, ec);
    impl_->dataDir = (ec ? dataDir : absolute).lexically_normal();
    impl_->hub = std::make_shared<Hub>();
    impl_->hub->sink = std::move(onChange);
    impl_->hub->timer = timer ? std::move(timer) : makeThreadSaveTimer();
    impl_->hub->delay = saveDelay;
    impl_->log =
        log ? std::move(log) : [](const std::string& line) { std::cerr << line << std::endl; };
    impl_->hub->outcomes = std::make_shared<SaveOutcomes>(impl_->dataDir.string(), impl_->log);
}

StoreRegistry::~StoreRegistry() {
    // The order matters: closing stops new delayed saves and notifications, the timer is shut down
    // next, and saveAll() then writes what was still waiting.
    impl_->hub->closed = true;
    impl_->hub->timer->shutdown();
    saveAll();
}

std::shared_ptr<JsonStore> StoreRegistry::open(const std::string& relativeName, bool autoSave,
                                               bool notifies) {
    if (!isPlainRelativeName(relativeName)) {
        return nullptr;
    }
    const fs::path path = (impl_->dataDir / relativeName).lexically_normal();
    // Names such as "." or "sub/" pass the check above but normalise to a path ending in a
    // separator, with no file to open.
    if (!path.has_filename()) {
        return nullptr;
    }
    // Held during the read as well, so two threads opening one file get one store. "a.json" and
    // "./a.json" normalise to the same path; a later open gets the first store, and its own
    // autoSave and notifies are ignored.
    std::lock_guard lock(impl_->mutex);
    for (const auto& store : impl_->stores) {
        if (store->path() == path.string()) {
            return store;
        }
    }
    StoreFileRead read = readStoreFile(path, maxStoreFileBytes(path.filename().string()));
    if (read.problem) {
        std::string outcome = "starting from an empty " + path.filename().string();
        // Kept, so that the next save does not replace what could not be read.
        if (read.isFile) {
            auto aside = setFileAside(path);
            outcome = aside ? "kept aside as " + aside->string() + "; " + outcome
                            : aside.error().message + "; " + outcome;
        }
        impl_->log("zelk: " + path.string() + " " + *read.problem + "; " + outcome);
    }
    auto store = std::make_shared<FileStore>(path.string(), impl_->nextId++, autoSave, notifies,
                                             std::move(read.value), impl_->hub);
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
        // Copies the list so that no disk write holds up open() or find(). One failed store does
        // not stop the rest.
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

std::optional<SaveProblem> StoreRegistry::saveProblem() const {
    return impl_->hub->outcomes->newest();
}

} // namespace zelk::engine
