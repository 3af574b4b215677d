#include "program_paths.hpp"

#include "zelk/core/file_access.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#include <stdlib.h>
#endif

namespace zelk::app {

namespace {

// The folder part of a path, with its final slash.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

bool isExecutableFile(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

} // namespace

core::Result<std::string> runningProgramPath() {
#if defined(__APPLE__)
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string raw(size, '\0');
    if (_NSGetExecutablePath(raw.data(), &size) != 0) {
        return core::Error{"cannot read the executable's path"};
    }
    char* resolved = ::realpath(raw.c_str(), nullptr);
    if (resolved == nullptr) {
        return core::Error{"cannot resolve the executable's path " + raw + ": " +
                           std::strerror(errno)};
    }
    std::string path(resolved);
    ::free(resolved);
    return path;
#else
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
        return core::Error{std::string("cannot read the executable's path /proc/self/exe: ") +
                           std::strerror(length < 0 ? errno : ENAMETOOLONG)};
    }
    path.resize(static_cast<std::size_t>(length));
    return path;
#endif
}

std::vector<std::string> appProgramCandidates(const std::string& commandPath) {
    const std::string folder = folderOf(commandPath);
    return {folder + ZELK_APP_FROM_COMMAND, folder + kAppProgramName};
}

std::string commandProgramFor(const std::string& appPath) {
    const std::string folder = folderOf(appPath);
    for (const std::string& candidate :
         {folder + kCommandProgramName, folder + ZELK_COMMAND_FROM_APP}) {
        if (isExecutableFile(candidate)) {
            return core::lexicallyNormal(candidate);
        }
    }
    return appPath;
}

} // namespace zelk::app
