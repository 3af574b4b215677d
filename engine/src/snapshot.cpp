/*
 * Turns a usage snapshot into JSON and back. Writing leaves out an optional part that is unset, so
 * its absence in the JSON means unset. Reading returns nothing only when the whole value is not an
 * object; a missing member is passed over, so a partly filled object still yields a snapshot. The
 * member names are the contract between the two functions and have to change in both.
 */
#include "zelk/engine/snapshot.hpp"

namespace zelk::engine {

core::Json toJson(const UsageSnapshot& snapshot) {
    core::Json json{{"rollups", core::toJson(snapshot.rollups)},
                    {"cursorStatus", core::toText(snapshot.cursorStatus)},
                    {"lastRefresh", snapshot.lastRefresh}};
    if (snapshot.prices) {
        json["prices"] = core::toJson(*snapshot.prices);
    }
    if (snapshot.saveProblem) {
        json["saveProblem"] = core::Json{{"folder", snapshot.saveProblem->folder},
                                         {"reason", snapshot.saveProblem->reason}};
    }
    if (snapshot.cursorBilling) {
        json["cursorBilling"] = core::toJson(*snapshot.cursorBilling);
    }
    if (snapshot.cursorCompleteFrom) {
        json["cursorCompleteFrom"] = *snapshot.cursorCompleteFrom;
    }
    if (snapshot.retained) {
        json["retained"] = core::Json{{"costUSD", snapshot.retained->costUSD},
                                      {"files", snapshot.retained->files},
                                      {"since", snapshot.retained->since}};
    }
    return json;
}

std::optional<UsageSnapshot> usageSnapshotFromJson(const core::Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    UsageSnapshot snapshot;
    if (auto rollups = value.find("rollups"); rollups != value.end()) {
        snapshot.rollups = core::dailyRollupsFromJson(*rollups);
    }
    // Two fallbacks: a text that names no status becomes Disabled, while a missing or non-text
    // member leaves the value UsageSnapshot starts with.
    if (auto status = value.find("cursorStatus"); status != value.end() && status->is_string()) {
        snapshot.cursorStatus = core::cursorStatusFromText(status->get_ref<const std::string&>())
                                    .value_or(core::CursorStatus::Disabled);
    }
    if (auto last = value.find("lastRefresh"); last != value.end() && last->is_string()) {
        snapshot.lastRefresh = last->get<std::string>();
    }
    if (auto prices = value.find("prices"); prices != value.end() && prices->is_object()) {
        const auto text = [&](const char* key) {
            auto it = prices->find(key);
            return it != prices->end() && it->is_string() ? it->get<std::string>() : std::string{};
        };
        // An object with members missing still sets prices; each missing or non-text member
        // becomes an empty text. The four texts are positional, so their order has to follow the
        // fields of PriceStatus.
        snapshot.prices =
            core::PriceStatus{text("source"), text("updated"), text("origin"), text("problem")};
    }
    if (auto problem = value.find("saveProblem"); problem != value.end() && problem->is_object()) {
        const auto text = [&](const char* key) {
            auto it = problem->find(key);
            return it != problem->end() && it->is_string() ? it->get<std::string>() : std::string{};
        };
        snapshot.saveProblem = SaveProblem{text("folder"), text("reason")};
    }
    // No type check here: cursorBillingFromJson gets the member as it stands and decides what
    // comes of it.
    if (auto billing = value.find("cursorBilling"); billing != value.end()) {
        snapshot.cursorBilling = core::cursorBillingFromJson(*billing);
    }
    if (auto from = value.find("cursorCompleteFrom"); from != value.end() && from->is_string()) {
        snapshot.cursorCompleteFrom = from->get<std::string>();
    }
    if (auto kept = value.find("retained"); kept != value.end() && kept->is_object()) {
        RetainedUsage retained;
        if (auto it = kept->find("costUSD"); it != kept->end() && it->is_number()) {
            retained.costUSD = it->get<double>();
        }
        // Takes only an unsigned integer, so -3 or 2.5 leaves the default in place instead of
        // being wrapped or cut to a count.
        if (auto it = kept->find("files"); it != kept->end() && it->is_number_unsigned()) {
            retained.files = it->get<std::size_t>();
        }
        if (auto it = kept->find("since"); it != kept->end() && it->is_string()) {
            retained.since = it->get<std::string>();
        }
        snapshot.retained = retained;
    }
    return snapshot;
}

} // namespace zelk::engine
