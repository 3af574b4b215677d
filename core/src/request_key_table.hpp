#pragma once
// Request keys to small values in one flat table, for the hot paths that meet every key of a
// scan: a key is a well-mixed hash already, so its low bits place it, and no key costs an
// allocation of its own.

#include "zelk/core/request_key.hpp"

#include <cstddef>
#include <utility>
#include <vector>

namespace zelk::core {

template <typename Value> class RequestKeyTable {
public:
    // The value held for `key`, made from `value` when the key is new, and whether it was.
    // Pointers into the table stay valid until it grows past what `reserve` asked for.
    std::pair<Value*, bool> tryEmplace(const RequestKey& key, Value value = {}) {
        if (full(size_ + 1)) {
            grow(size_ + 1);
        }
        Slot& slot = slotOf(key);
        if (slot.used) {
            return {&slot.value, false};
        }
        slot = {key, std::move(value), true};
        ++size_;
        return {&slot.value, true};
    }

    // Null when `key` is not in the table.
    Value* find(const RequestKey& key) {
        if (slots_.empty()) {
            return nullptr;
        }
        Slot& slot = slotOf(key);
        return slot.used ? &slot.value : nullptr;
    }

    // Room for `count` keys without growing.
    void reserve(std::size_t count) {
        if (full(count)) {
            grow(count);
        }
    }

    std::size_t size() const { return size_; }

private:
    struct Slot {
        RequestKey key;
        Value value{};
        bool used = false;
    };

    // Whether `count` keys would fill more than three quarters of the slots: past that, the
    // runs of taken slots that a lookup walks grow long.
    bool full(std::size_t count) const { return count * 4 > slots_.size() * 3; }

    // The key's slot, or the free slot where it belongs. The table is never more than three
    // quarters full, so a free slot is always near.
    Slot& slotOf(const RequestKey& key) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = static_cast<std::size_t>(key.low) & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (!slot.used || slot.key == key) {
                return slot;
            }
        }
    }

    // To the smallest power of two that holds `count` keys without being full.
    void grow(std::size_t count) {
        std::size_t capacity = 16;
        while (count * 4 > capacity * 3) {
            capacity *= 2;
        }
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
        for (Slot& slot : old) {
            if (slot.used) {
                slotOf(slot.key) = std::move(slot);
            }
        }
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

} // namespace zelk::core
