/*
 * Keeps one secret in memory behind a mutex, with a switch that makes read, write and erase fail.
 */
#include "zelk/engine/credential_store.hpp"

namespace zelk::engine {

namespace {

core::Error unreachable(const char* operation) {
    return core::Error{std::string("cannot ") + operation +
                       " the credential-store item: the store is not reachable"};
}

} // namespace

core::Result<std::optional<std::string>> MemoryCredentialStore::read() {
    std::lock_guard lock(mutex_);
    if (!reachable_) {
        return unreachable("read");
    }
    // With nothing stored this is a success holding an empty optional; an error only means the
    // store is unreachable.
    return secret_;
}

core::Result<void> MemoryCredentialStore::write(std::string_view secret) {
    std::lock_guard lock(mutex_);
    if (!reachable_) {
        return unreachable("write");
    }
    secret_ = std::string(secret);
    return {};
}

core::Result<void> MemoryCredentialStore::erase() {
    std::lock_guard lock(mutex_);
    if (!reachable_) {
        return unreachable("erase");
    }
    secret_.reset();
    return {};
}

// Leaves the secret alone, so it can be read again once reachable.
void MemoryCredentialStore::setReachable(bool reachable) {
    std::lock_guard lock(mutex_);
    reachable_ = reachable;
}

} // namespace zelk::engine
