#pragma once
// Application-wide events: every emit reaches every listener of every page, the
// sender's own included. Thread-safe; listeners run on the emitting thread, outside the
// bus's lock, so a listener may emit, listen or unlisten itself. An unlisten does not wait
// for a delivery already under way on another thread.

#include "zelk/core/json.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zelk::engine {

using core::Json;

class EventBus {
public:
    using Listener = std::function<void(const std::string& event, const Json& payload)>;
    using ListenerId = std::uint64_t;

    // `event` empty: receives every event.
    ListenerId listen(std::string event, Listener listener);
    void unlisten(ListenerId id);
    void emit(const std::string& event, const Json& payload);

private:
    struct Entry {
        ListenerId id;
        std::string event;
        Listener listener;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    ListenerId nextId_ = 1;
};

// Event names.
inline constexpr const char* kRollupsUpdated = "rollups-updated";
inline constexpr const char* kRefreshRequested = "refresh-requested";
inline constexpr const char* kOpenSettings = "open-settings";
// The store facility's change notification travels under this name.
inline constexpr const char* kStoreChanged = "store://change";

} // namespace zelk::engine
