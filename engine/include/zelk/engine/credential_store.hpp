#pragma once
// The one credential-store item that holds the Cursor session cookie. Implementations:
// in memory (tests), Secret Service through libsecret (Linux), Keychain (macOS).
//
// No implementation puts the secret into an error text or a log line.

#include "zelk/core/result.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::engine {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The item's text; none when the store holds no item; an error when the store
    // cannot be reached or refuses access.
    virtual core::Result<std::optional<std::string>> read() = 0;
    // Creates or replaces the item; an empty text is stored as such.
    virtual core::Result<void> write(std::string_view secret) = 0;
    // Removing an item that does not exist succeeds.
    virtual core::Result<void> erase() = 0;
};

// Thread-safe. `setReachable(false)` makes every operation fail, as a locked or missing
// system store does.
class MemoryCredentialStore final : public CredentialStore {
public:
    core::Result<std::optional<std::string>> read() override;
    core::Result<void> write(std::string_view secret) override;
    core::Result<void> erase() override;

    void setReachable(bool reachable);

private:
    std::mutex mutex_;
    std::optional<std::string> secret_;
    bool reachable_ = true;
};

} // namespace zelk::engine
