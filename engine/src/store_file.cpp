#include "store_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace zelk::engine {

namespace fs = std::filesystem;

core::Json readStoreFile(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return core::Json::object();
    }
    std::string text;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return core::Json::object();
        }
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) {
            return core::Json::object();
        }
    } catch (const std::exception&) {
        // An unreadable file reads as empty like a missing one.
        return core::Json::object();
    }
    core::Json value = core::Json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        return core::Json::object();
    }
    return value;
}

namespace {

core::Error systemError(std::string what, const fs::path& path, int error) {
    return core::Error{std::move(what) + " " + path.string() + ": " + std::strerror(error)};
}

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

core::Result<void> replaceFileAtomically(const fs::path& path, std::string_view text) {
    const fs::path folder = path.parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        return core::Error{"cannot create folder " + folder.string() + ": " + ec.message()};
    }
    std::string temp = path.string() + ".tmp-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        return systemError("cannot create a temporary file beside", path, errno);
    }
    auto fail = [&](const char* what) {
        int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temp.c_str());
        return systemError(what, temp, error);
    };
    if (!writeAll(fd, text)) {
        return fail("cannot write");
    }
    if (::fsync(fd) != 0) {
        return fail("cannot flush");
    }
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) {
        return fail("cannot close");
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        return systemError("cannot replace", path, error);
    }
    // Make the rename itself durable; a failure here leaves a complete file either way.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

} // namespace zelk::engine
