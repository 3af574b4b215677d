// `zelk` without a command, on the web backend, run as a real process against a small home
// folder: the address and title lines, the fixed port, the orderly exit on SIGTERM.

#include "../support/temp_dir.hpp"
#include "zelk/core/money.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <random>
#include <regex>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

using zelk::testing::TempDir;

// The running zelk, its standard output read line by line.
class Zelk {
public:
    Zelk(const fs::path& home, std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (home / "stderr.log").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> env{
            "HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(), "TZ=UTC", "PATH=/usr/bin:/bin",
            // No price download reaches the network: a proxy that refuses every connection.
            "https_proxy=http://127.0.0.1:9", "HTTPS_PROXY=http://127.0.0.1:9"};
        args.insert(args.begin(), ZELK_EXECUTABLE);
        args.push_back("--web");
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, ZELK_EXECUTABLE, &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = out[0];
    }
    ~Zelk() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            close(out_);
        }
    }

    // The next line, or none when none comes within `limit` (or the output ends).
    std::optional<std::string> line(std::chrono::milliseconds limit = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string text = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return text;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{out_, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char chunk[4096];
            const ssize_t got = read(out_, chunk, sizeof chunk);
            if (got <= 0) {
                return std::nullopt;
            }
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Sends `signal` and answers the exit status, -1 when the process did not end in time.
    int stop(int signal = SIGTERM) {
        kill(pid_, signal);
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

std::string isoNow() {
    const std::time_t now = std::time(nullptr) - 1;
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", std::gmtime(&now));
    return text;
}

// Two Claude Code requests made just now: 1,000,000 + 100,000 and 500,000 + 200,000 tokens.
void writeFixture(const fs::path& home) {
    const std::string stamp = isoNow();
    auto line = [&](const char* project, const char* model, int id, int input, int output) {
        return Json{{"type", "assistant"},
                    {"cwd", std::string("/work/") + project},
                    {"sessionId", "s-" + std::to_string(id)},
                    {"requestId", "req-" + std::to_string(id)},
                    {"timestamp", stamp},
                    {"message",
                     {{"id", "msg-" + std::to_string(id)},
                      {"type", "message"},
                      {"role", "assistant"},
                      {"model", model},
                      {"usage",
                       {{"input_tokens", input},
                        {"output_tokens", output},
                        {"cache_creation_input_tokens", 0},
                        {"cache_read_input_tokens", 0}}}}}}
            .dump();
    };
    fs::create_directories(home / ".claude/projects/alpha");
    fs::create_directories(home / ".claude/projects/beta");
    std::ofstream(home / ".claude/projects/alpha/s1.jsonl")
        << line("alpha", "claude-sonnet-4-5", 1, 1000000, 100000) << '\n';
    std::ofstream(home / ".claude/projects/beta/s2.jsonl")
        << line("beta", "claude-haiku-4-5", 2, 500000, 200000) << '\n';
}

Json readJson(const fs::path& path) {
    std::ifstream in(path);
    return Json::parse(in, nullptr, false);
}

TEST(DesktopTest, PrintsAddressesAndTodaysTitleThenExitsInOrderOnSigterm) {
    TempDir home;
    writeFixture(home.path());
    const int port = freePort();
    Zelk zelk(home.path(), {"--port", std::to_string(port)});
    ASSERT_TRUE(zelk.started());

    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    const auto popover = zelk.line();
    ASSERT_TRUE(popover);
    std::smatch token;
    ASSERT_TRUE(std::regex_match(*popover, token,
                                 std::regex("popover " + origin + R"(/\?token=([0-9a-f]{32}))")))
        << *popover;
    EXPECT_EQ(zelk.line(), "dashboard " + origin + "/?view=dashboard&token=" + token[1].str());
    const auto title = zelk.line();
    ASSERT_TRUE(title);
    EXPECT_EQ(zelk.stop(), 0);

    // The title is today's total of the snapshot written with it.
    const fs::path data = home.path() / "data/dev.vantor.zelk";
    const Json cache = readJson(data / "cache.json");
    ASSERT_TRUE(cache.is_object());
    const Json& rollups = cache.at("data").at("rollups");
    ASSERT_EQ(rollups.size(), 1u);
    EXPECT_EQ(rollups[0].at("totalTokens"), 1800000);
    EXPECT_EQ(*title, "title " + zelk::core::formatMoney(rollups[0].at("totalCostUSD")));
    EXPECT_NE(*title, "title $0.00");
    EXPECT_EQ(cache.at("data").at("cursorStatus"), "disabled");
    EXPECT_EQ(cache.at("scanState").size(), 2u);
    EXPECT_TRUE(fs::exists(data / "settings.json"));
}

TEST(DesktopTest, RefusesABadPortArgument) {
    TempDir home;
    for (const std::string bad : {"0", "65536", "80x", "-1"}) {
        Zelk zelk(home.path(), {"--port", bad});
        ASSERT_TRUE(zelk.started());
        EXPECT_FALSE(zelk.line(2s)) << bad;
        EXPECT_EQ(zelk.stop(0), 2) << bad;
    }
}

} // namespace
