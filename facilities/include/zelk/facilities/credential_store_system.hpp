#pragma once
// The operating system's credential store, holding the one item with the Cursor cookie:
// the Keychain on macOS, the Secret Service (libsecret) on Linux.

#include "zelk/engine/credential_store.hpp"

#include <memory>
#include <string>

namespace zelk::facilities {

// The item's identity: a generic password of this service and account (Keychain), or an
// item of the schema "dev.vantor.zelk.Credential" with these attributes (Secret Service).
struct CredentialItem {
    std::string service = "dev.vantor.zelk";
    std::string account = "cursorCookie";
    std::string label = "Zelk: Cursor session cookie";
};

#if defined(__APPLE__)
std::unique_ptr<engine::CredentialStore> makeKeychainCredentialStore(CredentialItem item = {});
#endif

#if defined(ZELK_HAVE_LIBSECRET)
std::unique_ptr<engine::CredentialStore> makeLibsecretCredentialStore(CredentialItem item = {});
#endif

// The platform's store; on a build without one, a store whose every operation fails, so
// the cookie reads as empty and Cursor sync shows as disabled.
std::unique_ptr<engine::CredentialStore> makeSystemCredentialStore();

} // namespace zelk::facilities
