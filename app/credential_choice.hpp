#pragma once
// Where the Cursor cookie is kept: the system credential store when one is reachable, else
// memory only (said once on the diagnostics stream). Never a file.

#include "zelk/engine/credential_store.hpp"

#include <iosfwd>
#include <memory>

namespace zelk::app {

// The choice is made by the first operation, with one read of `system`, on the thread that
// makes it: the Keychain may ask the user before it answers, so nothing asks it at start-up
// or on the main thread. `system` null: the platform's store. Thread-safe.
std::unique_ptr<engine::CredentialStore>
chooseCredentialStore(std::ostream& diagnostics,
                      std::unique_ptr<engine::CredentialStore> system = nullptr);

} // namespace zelk::app
