#include "shell/native_commands.hpp"

#include "shell/dashboard.hpp"

#include <string>

namespace zelk::shell {

using Json = nlohmann::json;
using platform::Error;

namespace {

const char* typeName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "a number";
    case Json::value_t::string:
        return "a text";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::object:
        return "an object";
    default:
        return "an unknown value";
    }
}

} // namespace

bool isNativeCommand(std::string_view command) {
    return command == "show_dashboard" || command == "set_tray_title" || command == "hide_popover";
}

platform::Result<Json> runNativeCommand(ShellContext& context, std::string_view command,
                                        const Json& args) {
    const std::string name(command);
    if (!isNativeCommand(command)) {
        return Error{"unknown command `" + name + "`"};
    }
    // No arguments at all reads as an empty object.
    if (!args.is_null() && !args.is_object()) {
        return Error{name + ": arguments must be an object, got " + typeName(args)};
    }
    if (command == "show_dashboard") {
        showDashboard(context);
    } else if (command == "hide_popover") {
        hidePopover(context);
    } else {
        if (!args.is_object() || !args.contains("title")) {
            return Error{name + ": missing argument `title`"};
        }
        const Json& title = args.at("title");
        if (!title.is_string()) {
            return Error{name + ": argument `title` must be a text, got " + typeName(title)};
        }
        setTrayTitle(context, title.get<std::string>());
    }
    return Json(nullptr);
}

} // namespace zelk::shell
