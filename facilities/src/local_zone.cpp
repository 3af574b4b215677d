/*
 * Identifies the process's time zone setting as a string to compare for equality: the TZ variable
 * when set, even if empty, else a hash of the bytes of /etc/localtime.
 */
#include "zelk/facilities/local_zone.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zelk::facilities {

std::string localZoneId() {
    if (const char* tz = std::getenv("TZ")) {
        return std::string("TZ=") + tz;
    }
    std::ifstream file("/etc/localtime", std::ios::binary);
    if (!file) {
        return "localtime:none";
    }
    // FNV-1a: the file is a few kilobytes, and only equality matters.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::istreambuf_iterator<char> it(file), end; it != end; ++it) {
        hash = (hash ^ static_cast<unsigned char>(*it)) * 0x100000001b3ull;
    }
    // The prefix takes 10 characters, the hash 16 and the terminator 1: 27 of the 32 bytes.
    char text[32];
    std::snprintf(text, sizeof text, "localtime:%016llx", static_cast<unsigned long long>(hash));
    return text;
}

} // namespace zelk::facilities
