#include "zelk/shell/bridge_host.hpp"

#include "zelk/core/json.hpp"

namespace zelk::shell {

BridgeHost::BridgeHost(platform::Platform& platform, Bridge& bridge, engine::EventBus& bus,
                       Worker& worker)
    : platform_(platform), bridge_(bridge), bus_(bus), worker_(worker) {
    listener_ = bus_.listen("", [&platform](const std::string& event, const Json& payload) {
        if (!platform.pagesMayListen()) {
            return; // no page would get it: not even its text is made
        }
        // Pages are reached on the main thread only; dispatch keeps the emit order.
        platform.dispatch([&platform, message = Bridge::eventMessage(event, payload)] {
            for (platform::Window* window : platform.windows()) {
                // A page that cannot take it misses the event, like an unloaded page.
                (void)window->webview().deliver(message);
            }
        });
    });
}

BridgeHost::~BridgeHost() {
    bus_.unlisten(listener_);
}

void BridgeHost::attachWindows() {
    for (platform::Window* window : platform_.windows()) {
        window->webview().setMessageHandler(
            [this, label = window->label()](const std::string& text,
                                            platform::Webview::Reply reply) {
                auto parsed = core::parseBoundedJson(text, {kMaxBridgeMessageBytes});
                if (!parsed) {
                    reply(bridge_.handle(label, text)); // says why it was refused
                    return;
                }
                Json request = std::move(parsed).value();
                if (!Bridge::waitsForTheUser(request)) {
                    reply(Bridge::dump(bridge_.call(label, request)));
                    return;
                }
                worker_.post([this, label, request = std::move(request), reply] {
                    std::string answer = Bridge::dump(bridge_.call(label, request));
                    platform_.dispatch([reply, answer = std::move(answer)] { reply(answer); });
                });
            });
    }
}

} // namespace zelk::shell
