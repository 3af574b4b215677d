/*
 * Makes the program start at login by writing one file, a launch agent or an XDG autostart entry,
 * and undoes it by removing that file. The constructor settles the path from the mode, the home
 * folder and the name. Whether the item is on is not remembered anywhere but on disk, so each
 * query looks there. Enabling checks the program's path first, then makes the folder, and writes
 * the text last, with the path escaped for the format in use.
 */
#include "zelk/shell/login_item.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace zelk::shell {

using core::Error;
using core::Result;

namespace {

// Takes the error number as an argument, so callers can save errno before another call changes it.
std::string osError(const std::string& what, const std::filesystem::path& path, int error) {
    return what + " " + path.string() + ": " + std::strerror(error);
}

Result<void> writeFile(const std::filesystem::path& path, const std::string& text) {
    // An existing entry is emptied and rewritten. The mode matters only for a new file and is
    // narrowed by the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return Error{osError("failed to create", path, errno)};
    }
    std::size_t written = 0;
    // write() may take fewer bytes than offered, so the loop continues from what has been written.
    // A signal that interrupts it is no failure, and the same piece is tried again.
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Saved first, because close() may overwrite errno.
            const int error = errno;
            ::close(fd);
            return Error{osError("failed to write", path, error)};
        }
        written += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only on closing, so this result counts as well.
    if (::close(fd) != 0) {
        return Error{osError("failed to write", path, errno)};
    }
    return {};
}

// A dangling link counts as something; a path that cannot be examined counts as nothing.
bool anythingAt(const std::filesystem::path& path) {
    std::error_code error;
    auto status = std::filesystem::symlink_status(path, error);
    return !error && status.type() != std::filesystem::file_type::not_found;
}

} // namespace

LoginItemMode defaultLoginItemMode() {
#if defined(__APPLE__)
    return LoginItemMode::LaunchAgent;
#else
    return LoginItemMode::XdgAutostart;
#endif
}

LoginItem::LoginItem(LoginItemConfig config) : config_(std::move(config)) {
    if (config_.mode == LoginItemMode::LaunchAgent) {
        folder_ = config_.home / "Library" / "LaunchAgents";
        entryPath_ = folder_ / (config_.name + ".plist");
    } else {
        std::filesystem::path base = config_.home / ".config";
        // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory specification demands,
        // and ~/.config is used.
        if (config_.xdgConfigHome && std::filesystem::path(*config_.xdgConfigHome).is_absolute()) {
            base = *config_.xdgConfigHome;
        }
        folder_ = base / "autostart";
        std::string file;
        // Lowers ASCII letters only, whatever the locale: "Zelk" gives "zelk.desktop". The launch
        // agent's file keeps the name's case.
        for (char c : config_.name) {
            file += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        entryPath_ = folder_ / (file + ".desktop");
    }
}

bool LoginItem::isEnabled() const {
    // Only presence is tested; the entry may still name an older program path.
    return anythingAt(entryPath_);
}

std::optional<std::string> LoginItem::refusal() const {
    // A translocated application runs from a temporary path, which an entry kept for later logins
    // could not rely on.
    if (config_.mode == LoginItemMode::LaunchAgent && isTranslocatedPath(config_.programPath)) {
        return std::string(kMoveToApplications);
    }
    return std::nullopt;
}

Result<void> LoginItem::enable() const {
    if (auto refused = refusal()) {
        return Error{*refused};
    }
    const std::filesystem::path program(config_.programPath);
    std::error_code error;
    // With the error code given, exists() does not throw; a path that cannot be examined is
    // reported like a missing one.
    if (config_.programPath.empty() || !std::filesystem::exists(program, error)) {
        return Error{"app path doesn't exist: " + config_.programPath};
    }
    if (!program.is_absolute()) {
        return Error{"app path is not absolute: " + config_.programPath};
    }
    std::string text;
    if (config_.mode == LoginItemMode::LaunchAgent) {
        // The folder alone: a home without "Library" is not one to build one in.
        if (!anythingAt(folder_) && ::mkdir(folder_.c_str(), 0777) != 0 && errno != EEXIST) {
            // EEXIST does not lead here: the folder then appeared between the look and the call,
            // which is just as good.
            return Error{osError("failed to create", folder_, errno)};
        }
        text = launchAgentText(config_.name, {config_.programPath});
    } else {
        // Unlike the other branch, this also creates missing parents, and an existing folder is no
        // error.
        std::filesystem::create_directories(folder_, error);
        if (error) {
            return Error{"failed to create " + folder_.string() + ": " + error.message()};
        }
        text = autostartEntryText(config_.name, config_.programPath);
    }
    return writeFile(entryPath_, text);
}

Result<void> LoginItem::disable() const {
    // Disabling an item that is already off succeeds, so callers need not ask first.
    if (!anythingAt(entryPath_)) {
        return {};
    }
    if (::unlink(entryPath_.c_str()) != 0) {
        return Error{osError("failed to remove", entryPath_, errno)};
    }
    return {};
}

Result<std::string> currentProgramPath() {
    std::string raw;
#if defined(__APPLE__)
    // The first call has no room to write and only stores the needed size; the second fills the
    // buffer.
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    raw.resize(size);
    if (_NSGetExecutablePath(raw.data(), &size) != 0) {
        return Error{"cannot read the executable's path"};
    }
    // Cuts the string at its terminating NUL, which the size includes.
    raw.resize(std::strlen(raw.c_str()));
#else
    raw = "/proc/self/exe";
#endif
    std::error_code error;
    // Resolves links, so the result is the real file, absolute and without dots. On Linux this
    // turns the /proc link into the program's own path.
    auto canonical = std::filesystem::canonical(raw, error);
    if (error) {
        return Error{"cannot resolve the executable's path " + raw + ": " + error.message()};
    }
    return canonical.string();
}

bool isTranslocatedPath(std::string_view programPath) {
    // Components in order: "AppTranslocation", the random id, "d", then the application.
    std::vector<std::string_view> components;
    std::size_t begin = 0;
    // With <=, a text ending in a slash still yields a last, empty component: "/a/" gives "", "a"
    // and "". After the final piece, `begin` is size + 1 and the loop ends.
    while (begin <= programPath.size()) {
        std::size_t end = programPath.find('/', begin);
        if (end == std::string_view::npos) {
            end = programPath.size();
        }
        components.push_back(programPath.substr(begin, end - begin));
        begin = end + 1;
    }
    // Needs a component after "d". "/x/AppTranslocation/ID/d/Z.app" has six, and i = 2 matches
    // because 5 < 6; without "Z.app" there are five and nothing matches. Adding to `i` also avoids
    // the wrap that size() - 3 would have on short paths.
    for (std::size_t i = 0; i + 3 < components.size(); ++i) {
        if (components[i] == "AppTranslocation" && !components[i + 1].empty() &&
            components[i + 2] == "d") {
            return true;
        }
    }
    return false;
}

// The output is not scanned again, so the ampersand of an inserted entity is not escaped a second
// time.
std::string escapeXml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Each argument is an array element of its own, so spaces in a path need no quoting, only XML
// escaping.
std::string launchAgentText(std::string_view name, const std::vector<std::string>& arguments) {
    std::string array;
    for (const auto& argument : arguments) {
        array += "<string>" + escapeXml(argument) + "</string>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
           "  <dict>\n"
           "  <key>Label</key>\n"
           "  <string>" +
           escapeXml(name) +
           "</string>\n"
           "  <key>ProgramArguments</key>\n"
           "  <array>" +
           array +
           "</array>\n"
           "  <key>RunAtLoad</key>\n"
           "  <true/>\n"
           "  </dict>\n"
           "</plist>";
}

// Escapes in two layers, which a reader of the entry undoes in reverse: first the quoting rules of
// Exec, then those of string values. A dollar sign gets one backslash in the first pass and has
// two after the second; a single backslash ends up as four. A percent sign is doubled, so "50%"
// becomes "50%%" inside the quotes.
std::string quoteExecArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
        if (c == '%') {
            quoted += '%'; // a lone % would start a field code
        }
    }
    quoted += '"';
    // Then the escapes every string value goes through.
    std::string value;
    for (char c : quoted) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
        }
    }
    return value;
}

// The format holds one key per line, so a line break in the program's path must arrive escaped,
// which quoteExecArgument sees to.
std::string autostartEntryText(std::string_view name, std::string_view programPath) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=" +
           std::string(name) +
           "\n"
           "Exec=" +
           quoteExecArgument(programPath) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

} // namespace zelk::shell
