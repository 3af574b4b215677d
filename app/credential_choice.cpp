#include "credential_choice.hpp"

#include "zelk/facilities/credential_store_system.hpp"

#include <mutex>
#include <ostream>

namespace zelk::app {

namespace {

class ChosenOnFirstUse final : public engine::CredentialStore {
public:
    ChosenOnFirstUse(std::unique_ptr<engine::CredentialStore> system, std::ostream& diagnostics)
        : system_(std::move(system)), diagnostics_(diagnostics) {}

    core::Result<std::optional<std::string>> read() override { return chosen().read(); }
    core::Result<void> write(std::string_view secret) override { return chosen().write(secret); }
    core::Result<void> erase() override { return chosen().erase(); }

private:
    engine::CredentialStore& chosen() {
        std::call_once(choice_, [this] {
            // A missing item is an answer; no answer at all (no Secret Service on the bus,
            // a build without one) means memory.
            auto probe = system_->read();
            if (probe) {
                return;
            }
            diagnostics_ << "zelk: no system credential store (" << probe.error().message
                         << "); the Cursor cookie is kept in memory only until Zelk quits\n"
                         << std::flush;
            memory_ = std::make_unique<engine::MemoryCredentialStore>();
        });
        return memory_ ? *memory_ : *system_;
    }

    std::unique_ptr<engine::CredentialStore> system_;
    std::ostream& diagnostics_;
    std::once_flag choice_;
    std::unique_ptr<engine::CredentialStore> memory_;
};

} // namespace

std::unique_ptr<engine::CredentialStore>
chooseCredentialStore(std::ostream& diagnostics, std::unique_ptr<engine::CredentialStore> system) {
    if (!system) {
        system = facilities::makeSystemCredentialStore();
    }
    return std::make_unique<ChosenOnFirstUse>(std::move(system), diagnostics);
}

} // namespace zelk::app
