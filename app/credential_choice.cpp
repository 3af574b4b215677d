#include "credential_choice.hpp"

#include "zelk/facilities/credential_store_system.hpp"

#include <ostream>

namespace zelk::app {

std::unique_ptr<engine::CredentialStore> chooseCredentialStore(std::ostream& diagnostics) {
    auto system = facilities::makeSystemCredentialStore();
    // One read tells whether the store answers at all (no Secret Service on the bus, no
    // session bus, a build without one); a missing item is an answer.
    auto probe = system->read();
    if (probe) {
        return system;
    }
    diagnostics << "zelk: no system credential store (" << probe.error().message
                << "); the Cursor cookie is kept in memory only until Zelk quits\n"
                << std::flush;
    return std::make_unique<engine::MemoryCredentialStore>();
}

} // namespace zelk::app
