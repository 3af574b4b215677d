#include "zelk/engine/event_bus.hpp"

#include <algorithm>
#include <utility>

namespace zelk::engine {

EventBus::ListenerId EventBus::listen(std::string event, Listener listener) {
    std::lock_guard lock(mutex_);
    const ListenerId id = nextId_++;
    entries_.push_back({id, std::move(event), std::move(listener)});
    return id;
}

void EventBus::unlisten(ListenerId id) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; });
}

void EventBus::emit(const std::string& event, const Json& payload) {
    // Listeners are called outside the lock so that one may emit, listen or unlisten
    // in turn without deadlocking; they are taken in registration order.
    std::vector<Listener> targets;
    {
        std::lock_guard lock(mutex_);
        for (const Entry& entry : entries_) {
            if (entry.event.empty() || entry.event == event) {
                targets.push_back(entry.listener);
            }
        }
    }
    for (const Listener& listener : targets) {
        listener(event, payload);
    }
}

} // namespace zelk::engine
