// Entry point: hands each mode to its own file.

#include "report.hpp"

#include <iostream>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage = "usage: zelk report [--json]\n";

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << "zelk: the desktop app is not available yet; `zelk report` prints the "
                     "usage summary\n";
        return 2;
    }
    if (args[0] == "report") {
        return zelk::app::runReport({args.begin() + 1, args.end()}, std::cout, std::cerr);
    }
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << kUsage;
        return 0;
    }
    std::cerr << "zelk: unknown command \"" << args[0] << "\"\n" << kUsage;
    return 2;
}
