#pragma once
// The JSON key-value store facility: one in-memory map per file, shared by the whole
// process, with change notifications and (optionally) a 100 ms delayed save.

#include "zelk/core/json.hpp"
#include "zelk/core/result.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A save that failed, as the user is told of it: the data folder and the system's reason
// ("No space left on device"), which stays the same from one attempt to the next.
struct SaveProblem {
    std::string folder;
    std::string reason;

    bool operator==(const SaveProblem&) const = default;
};

// The largest store file read or written: "cache.json", which holds the scan state of every
// log file, may grow with years of logs; every other store holds a few settings.
inline constexpr std::size_t kMaxStoreFileBytes = std::size_t{4} << 20;
inline constexpr std::size_t kMaxCacheFileBytes = std::size_t{512} << 20;
std::size_t maxStoreFileBytes(std::string_view fileName);

// How long a delayed save that failed waits before it tries again.
inline constexpr std::chrono::milliseconds kSaveRetryDelay{60'000};

class JsonStore {
public:
    virtual ~JsonStore() = default;
    virtual const std::string& path() const = 0;
    virtual std::int64_t resourceId() const = 0;
    virtual std::optional<Json> get(const std::string& key) const = 0;
    virtual bool has(const std::string& key) const = 0;
    // Notifies after every set, also when the value did not change; then (re)starts the
    // delayed save of a store with automatic saving.
    virtual void set(const std::string& key, Json value) = 0;
    // Sets one member of the object under `key` (made an object first when it is none) and
    // notifies like set, with the whole object: a large value changes without a copy.
    virtual void setMember(const std::string& key, const std::string& member, Json value) {
        Json whole = get(key).value_or(Json::object());
        if (!whole.is_object()) {
            whole = Json::object();
        }
        whole[member] = std::move(value);
        set(key, std::move(whole));
    }
    // False when the key did not exist; otherwise notifies with `exists` false and
    // (re)starts the delayed save like set.
    virtual bool remove(const std::string& key) = 0;
    // Ascending.
    virtual std::vector<std::string> keys() const = 0;
    // Cancels a pending delayed save and writes the file now: the data directory is
    // created with its parents, a temporary file in the same folder is written, flushed
    // and renamed over the old one, so a crash never leaves a cut-off file. A store whose
    // file would be larger than maxStoreFileBytes is not written.
    virtual core::Result<void> save() = 0;
};

// Runs delayed tasks on a thread of its own. Injected so that tests can drive time.
class SaveTimer {
public:
    using TaskId = std::uint64_t;
    virtual ~SaveTimer() = default;
    virtual TaskId schedule(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    // Never waits: a task that has already begun runs to its end.
    virtual void cancel(TaskId id) = 0;
    // Drops every pending task and waits for a running one. Later schedules do nothing.
    virtual void shutdown() = 0;
};

// One worker thread, started on first use.
std::shared_ptr<SaveTimer> makeThreadSaveTimer();

inline constexpr std::chrono::milliseconds kStoreSaveDelay{100};

// Opens stores by relative name against the data directory; one store per file.
//
// Every operation of a store takes that store's lock for one read or write. Change
// notifications go to the sink on the calling thread, after the lock is released. The
// delayed save runs on the timer's thread under the store's lock; when it fails the values
// stay in memory and it tries again kSaveRetryDelay later.
//
// Every save that fails is reported on the log as "zelk: can't save data in <folder>:
// <reason>", once per distinct reason until saving works again; saveProblem() says what
// is failing now.
class StoreRegistry {
public:
    using ChangeSink = std::function<void(const StoreChange&)>;
    // Where "failed to save store ...", failing saves and files kept aside are reported;
    // standard error when not set.
    using Log = std::function<void(const std::string& line)>;

    StoreRegistry(std::filesystem::path dataDir, ChangeSink onChange,
                  std::shared_ptr<SaveTimer> timer = nullptr,
                  std::chrono::milliseconds saveDelay = kStoreSaveDelay, Log log = nullptr);
    // Stops the timer and saves every open store; logs "failed to save store" on failure.
    // Stores still held elsewhere keep working in memory and save when asked, but send no
    // more notifications and start no more delayed saves.
    ~StoreRegistry();

    StoreRegistry(const StoreRegistry&) = delete;
    StoreRegistry& operator=(const StoreRegistry&) = delete;

    // A second open of the same file hands back the same store; its options are ignored.
    // A store opened with `notifies` false tells the sink nothing of its changes.
    // The file is read only here: a missing, unreadable or non-object file gives an empty
    // store. A file that is there but cannot be taken over (larger than its limit, nested
    // deeper than core::kMaxJsonDepth, no JSON object) is renamed to
    // "<name>.corrupt-YYYYMMDD-HHMMSS" and the log told so. Null when the name is empty,
    // absolute or climbs out with "..".
    std::shared_ptr<JsonStore> open(const std::string& relativeName, bool autoSave,
                                    bool notifies = true);
    std::shared_ptr<JsonStore> find(std::int64_t resourceId) const;
    // Writes every open store; each failure is logged as "failed to save store <path>:
    // <error>". False when any failed.
    bool saveAll();

    const std::filesystem::path& dataDir() const;

    // The newest failure of a store that has not saved since; none while every save works.
    std::optional<SaveProblem> saveProblem() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether `name` is one of the temporary files a save makes ("<file>.tmp-" and six letters
// or digits).
bool isTemporaryStoreFile(std::string_view name);

// Removes the temporary files that a process which ended in the middle of a save left in
// `dataDir`; answers how many. Only for the one process that may save there.
std::size_t removeLeftoverTemporaryFiles(const std::filesystem::path& dataDir);

// ~/Library/Application Support/dev.vantor.zelk on macOS;
// $XDG_DATA_HOME/dev.vantor.zelk (default ~/.local/share/dev.vantor.zelk) elsewhere.
core::Result<std::filesystem::path> defaultDataDir();

} // namespace zelk::engine
