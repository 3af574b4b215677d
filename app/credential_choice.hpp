#pragma once
// Where the Cursor cookie is kept: the system credential store when one is reachable, else
// memory only (said once on the diagnostics stream). Never a file.

#include "zelk/engine/credential_store.hpp"

#include <iosfwd>
#include <memory>

namespace zelk::app {

std::unique_ptr<engine::CredentialStore> chooseCredentialStore(std::ostream& diagnostics);

} // namespace zelk::app
