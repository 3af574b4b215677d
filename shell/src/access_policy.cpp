/*
 * Decides which calls from the pages go through: whether a window may run a command, and whether a
 * link may be handed to the opener. Both checks are allow-lists, so a new command stays refused
 * until its exact name stands in the table. The two window labels share that table, and the link
 * check filters characters before it asks a scope built once, on first use.
 */
#include "zelk/shell/access_policy.hpp"

#include "zelk/core/endpoints.hpp"
#include "zelk/core/http_scope.hpp"

#include <algorithm>
#include <array>

namespace zelk::shell {

namespace {

constexpr std::array<std::string_view, 25> kGranted{
    "show_dashboard",
    "set_tray_title",
    "hide_popover",
    "tray_status",
    "quit",
    "store_open",
    "store_get",
    "store_set",
    "store_has",
    "store_delete",
    "store_keys",
    "store_save",
    "setting_set",
    "cookie_get",
    "cookie_set",
    "emit",
    "open_url",
    "login_item_is_enabled",
    "login_item_enable",
    "login_item_disable",
    "app_config",
    "log_folders",
    "log_folder_add",
    "log_folder_remove",
    "choose_folder",
};

const core::HttpScope& linkScope() {
    static const core::HttpScope scope = [] {
        std::vector<core::HttpScopeRule> rules;
        auto own = core::HttpScope::ruleFromOrigin(core::kCursorOrigin, false);
        if (own.ok() && own->scheme == "https") {
            core::HttpScopeRule www = *own;
            www.host = "www." + www.host;
            rules.push_back(*own);
            rules.push_back(std::move(www));
        }
        return core::HttpScope(std::move(rules));
    }();
    return scope;
}

} // namespace

bool isCommandGranted(std::string_view label, std::string_view command) {
    if (label != "popover" && label != "dashboard") {
        return false;
    }
    return std::find(kGranted.begin(), kGranted.end(), command) != kGranted.end();
}

std::span<const std::string_view> grantedCommands() {
    return kGranted;
}

bool isLinkAllowed(std::string_view url) {
    // The opener hands the address on as one argument; nothing that could be read as
    // two, or as an option, gets that far.
    for (unsigned char c : url) {
        // Because `c` is unsigned, UTF-8 bytes above 0x7f are not taken for negative numbers below
        // 0x20.
        if (c <= 0x20 || c == 0x7f) {
            return false;
        }
    }
    return linkScope().allows(url);
}

} // namespace zelk::shell
