/*
 * Chooses the credential store at compile time, testing for Apple first, then for libsecret, and
 * otherwise falling back to a store that answers each operation with the same error.
 */
#include "zelk/facilities/credential_store_system.hpp"

namespace zelk::facilities {

#if !defined(__APPLE__) && !defined(ZELK_HAVE_LIBSECRET)
namespace {

class MissingCredentialStore final : public engine::CredentialStore {
public:
    core::Result<std::optional<std::string>> read() override { return missing(); }
    core::Result<void> write(std::string_view) override { return missing(); }
    core::Result<void> erase() override { return missing(); }

private:
    // Returns a bare Error, which converts to either Result type, so one function serves all three
    // operations.
    static core::Error missing() {
        return core::Error{"this build of Zelk has no system credential store"};
    }
};

} // namespace
#endif

std::unique_ptr<engine::CredentialStore> makeSystemCredentialStore() {
#if defined(__APPLE__)
    return makeKeychainCredentialStore();
#elif defined(ZELK_HAVE_LIBSECRET)
    return makeLibsecretCredentialStore();
#else
    return std::make_unique<MissingCredentialStore>();
#endif
}

} // namespace zelk::facilities
