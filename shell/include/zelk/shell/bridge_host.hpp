#pragma once
// Connects the bridge and the event bus to the pages of a platform: every window's page
// reaches the bridge under its own label, and every event on the bus is delivered to every
// page, the sender's own included, in the order the events were emitted. Calls that may
// wait for the user (Bridge::waitsForTheUser) run on the worker, one at a time in the order
// they came, and their answers are posted back to the main thread.

#include "zelk/engine/event_bus.hpp"
#include "zelk/platform/platform.hpp"
#include "zelk/shell/bridge.hpp"
#include "zelk/shell/worker.hpp"

namespace zelk::shell {

class BridgeHost {
public:
    // Listens to every event of `bus` from now on. Platform, bridge and bus outlive this;
    // the worker is stopped before the bridge goes.
    BridgeHost(platform::Platform& platform, Bridge& bridge, engine::EventBus& bus, Worker& worker);
    ~BridgeHost();

    BridgeHost(const BridgeHost&) = delete;
    BridgeHost& operator=(const BridgeHost&) = delete;

    // Hands the page messages of every window created so far to the bridge. Main thread.
    void attachWindows();

private:
    platform::Platform& platform_;
    Bridge& bridge_;
    engine::EventBus& bus_;
    Worker& worker_;
    engine::EventBus::ListenerId listener_ = 0;
};

} // namespace zelk::shell
