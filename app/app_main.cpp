// Entry point of `zelk-app`, the menu-bar application that `zelk` without a command becomes.

#include "desktop.hpp"

#include <iostream>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!arg.starts_with("-psn_")) { // see main.cpp
            args.push_back(arg);
        }
    }
    return zelk::app::runDesktop(args, std::cout, std::cerr);
}
