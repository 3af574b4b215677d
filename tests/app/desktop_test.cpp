// `zelk` without a command, on the web backend, run as a real process against a small home
// folder: the address and title lines, the fixed port, the orderly exit on SIGTERM.

#include "../support/temp_dir.hpp"
#include "zelk/core/money.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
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
    // `wrapper`: a command that runs zelk, its arguments following.
    Zelk(const fs::path& home, std::vector<std::string> args,
         const std::string& errFile = "stderr.log", std::vector<std::string> wrapper = {}) {
        // If no pipe can be made, `pid_` and `out_` both stay -1, so started() is false and the
        // destructor has nothing to clean up.
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        // These actions run in the child before the program starts: standard output goes into the
        // pipe, and standard error into a file below `home` that is emptied first.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (home / errFile).c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // This list replaces the inherited environment instead of adding to it, so the developer's
        // own settings cannot reach zelk. TZ=UTC agrees with the UTC stamps that isoNow() writes.
        std::vector<std::string> env{
            "HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(), "TZ=UTC", "PATH=/usr/bin:/bin",
            // No price download reaches the network: a proxy that refuses every connection.
            "https_proxy=http://127.0.0.1:9", "HTTPS_PROXY=http://127.0.0.1:9"};
        // The order of these inserts builds the command line: zelk goes in front, `--web` at the
        // end, then the wrapper before everything. With a wrapper the result is wrapper, zelk,
        // `--port`, N, `--web`, and front() is the wrapper's program.
        args.insert(args.begin(), ZELK_EXECUTABLE);
        args.push_back("--web");
        args.insert(args.begin(), wrapper.begin(), wrapper.end());
        const std::string program = args.front();
        // posix_spawn wants arrays of pointers that end with a null. They point into the strings
        // of `args` and `env`, so neither vector may change from here until the spawn.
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
        // posix_spawn does not search PATH, so a wrapper has to be named by its full path.
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent must give up its copy of the write end. While it is open, read() would not
        // report the end of output after zelk has exited, and line() would wait out its whole
        // limit.
        close(out[1]);
        out_ = out[0];
    }
    ~Zelk() {
        // A successful stop() has already reaped the child and set `pid_` to -1. Otherwise the
        // process is killed and waited for here, so a failed assertion leaves no zelk running.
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
        // One deadline covers the whole call, so output arriving in small pieces does not extend
        // the wait.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            // The buffer is looked at before the pipe because one read may bring several lines;
            // those after the first wait here for later calls.
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string text = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return text;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{out_, POLLIN, 0};
            // When time runs out, an unfinished line stays in `buffer_` and a later call can
            // complete it.
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char chunk[4096];
            const ssize_t got = read(out_, chunk, sizeof chunk);
            // Zero means the output has ended. Text left without a closing newline is not returned
            // as a line.
            if (got <= 0) {
                return std::nullopt;
            }
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Sends `signal` and answers the exit status, -1 when the process did not end in time.
    int stop(int signal = SIGTERM) {
        // Signal 0 delivers nothing, so stop(0) just waits for a process that should end by
        // itself. Call this only while started() holds, because kill() treats a pid of -1 as every
        // process the caller may signal.
        kill(pid_, signal);
        // 1000 rounds of 10 ms give the process about ten seconds to end.
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // Once reaped, the number may be given to another process, so it is forgotten and
                // the destructor will not send SIGKILL to it.
                pid_ = -1;
                // Death by a signal is reported the way a shell does it: SIGKILL, number 9, gives
                // 137 and cannot pass for an orderly exit.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

int freePort() {
    // The address is zeroed, so the bind asks for port 0 and the kernel picks an unused one, which
    // getsockname() then reads back. The socket is closed before returning so that zelk can bind
    // the port itself.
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
    // One second back, so the stamp is already in the past when zelk reads the log.
    const std::time_t now = std::time(nullptr) - 1;
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", std::gmtime(&now));
    return text;
}

// Two Claude Code requests made just now: 1,000,000 + 100,000 and 500,000 + 200,000 tokens.
void writeFixture(const fs::path& home) {
    // Both requests share one stamp and therefore fall on the same day, which the test expecting a
    // single rollup relies on.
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
    // The temporary stream closes at the end of the statement, so the log is complete before any
    // zelk starts.
    std::ofstream(home / ".claude/projects/alpha/s1.jsonl")
        << line("alpha", "claude-sonnet-4-5", 1, 1000000, 100000) << '\n';
    std::ofstream(home / ".claude/projects/beta/s2.jsonl")
        << line("beta", "claude-haiku-4-5", 2, 500000, 200000) << '\n';
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Json readJson(const fs::path& path) {
    std::ifstream in(path);
    // With exceptions turned off, a missing or broken file gives a discarded value, for which
    // is_object() is false.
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
    // The token is captured because the dashboard line has to carry the same one.
    ASSERT_TRUE(std::regex_match(*popover, token,
                                 std::regex("popover " + origin + R"(/\?token=([0-9a-f]{32}))")))
        << *popover;
    EXPECT_EQ(zelk.line(), "dashboard " + origin + "/?view=dashboard&token=" + token[1].str());
    const auto title = zelk.line();
    ASSERT_TRUE(title);
    // The files are read only after zelk has exited, when nothing can be writing them any more.
    EXPECT_EQ(zelk.stop(), 0);

    // The title is today's total of the snapshot written with it.
    const fs::path data = home.path() / "data/dev.vantor.zelk";
    const Json cache = readJson(data / "cache.json");
    ASSERT_TRUE(cache.is_object());
    const Json& rollups = cache.at("data").at("rollups");
    ASSERT_EQ(rollups.size(), 1u);
    // 1,000,000 + 100,000 + 500,000 + 200,000, the tokens of both requests.
    EXPECT_EQ(rollups[0].at("totalTokens"), 1800000);
    // The amount depends on the price list, so the title is compared with the snapshot's own cost.
    // The next check rules out both being zero.
    EXPECT_EQ(*title, "title " + zelk::core::formatMoney(rollups[0].at("totalCostUSD")));
    EXPECT_NE(*title, "title $0.00");
    EXPECT_EQ(cache.at("data").at("cursorStatus"), "disabled");
    // The scan state lives in a file of its own.
    EXPECT_FALSE(cache.contains("scanState"));
    EXPECT_EQ(readJson(data / "scan-state.json").at("files").size(), 2u);
    EXPECT_TRUE(fs::exists(data / "settings.json"));
}

TEST(DesktopTest, RefusesABadPortArgument) {
    TempDir home;
    // 0 and 65536 lie just outside the valid ports 1 to 65535, "80x" has text after its digits,
    // and "-1" is negative.
    for (const std::string bad : {"0", "65536", "80x", "-1"}) {
        Zelk zelk(home.path(), {"--port", bad});
        ASSERT_TRUE(zelk.started());
        // No line may appear. When zelk exits the pipe ends, so this normally returns well before
        // the two seconds are up.
        EXPECT_FALSE(zelk.line(2s)) << bad;
        EXPECT_EQ(zelk.stop(0), 2) << bad;
    }
}

TEST(DesktopTest, ALaunchClearsLeftoversAndASecondLaunchHandsOverToIt) {
    TempDir home;
    writeFixture(home.path());
    const fs::path data = home.path() / "data/dev.vantor.zelk";
    fs::create_directories(data);
    // Both names are a data file's name followed by `.tmp-` and six characters. notes.txt does not
    // have that form and has to survive the launch.
    for (const char* name : {"settings.json.tmp-Ab12Cd", "cache.json.tmp-000000"}) {
        std::ofstream(data / name) << "{\"cut\": ";
    }
    std::ofstream(data / "notes.txt") << "not ours";

    const int port = freePort();
    Zelk first(home.path(), {"--port", std::to_string(port)});
    ASSERT_TRUE(first.started());
    const auto popover = first.line();
    const auto dashboard = first.line();
    ASSERT_TRUE(popover && dashboard);
    const auto title = first.line();
    ASSERT_TRUE(title);
    EXPECT_FALSE(fs::exists(data / "settings.json.tmp-Ab12Cd"));
    EXPECT_FALSE(fs::exists(data / "cache.json.tmp-000000"));
    EXPECT_TRUE(fs::exists(data / "notes.txt"));

    // The second launch, even on another port, starts nothing: it prints where the first one
    // is and ends.
    Zelk second(home.path(), {"--port", std::to_string(freePort())}, "second.log");
    ASSERT_TRUE(second.started());
    // The whole line is compared, token included, so the second launch has to pass on the first
    // one's address and not make one up.
    EXPECT_EQ(second.line(10s), popover);
    EXPECT_EQ(second.line(), dashboard);
    EXPECT_EQ(second.stop(0), 0);
    EXPECT_THAT(readText(home.path() / "second.log"),
                ::testing::HasSubstr("zelk: Zelk is already running (process " +
                                     std::to_string(first.pid()) + ", data in " + data.string() +
                                     ")"));
    // The first one printed its addresses again, and still answers a second launch.
    std::vector<std::string> again;
    // Reads until the first process falls silent or four lines are in. The checks below use
    // Contains because other lines, such as a title, may come in between.
    for (auto next = first.line(); next && again.size() < 4; next = first.line(1s)) {
        again.push_back(*next);
    }
    EXPECT_THAT(again, ::testing::Contains(*popover));
    EXPECT_THAT(again, ::testing::Contains(*dashboard));
    Zelk third(home.path(), {}, "third.log");
    EXPECT_EQ(third.line(10s), popover);
    EXPECT_EQ(third.stop(0), 0);
    EXPECT_EQ(first.stop(), 0);

    // Once it has ended, the next launch is the one that runs.
    Zelk after(home.path(), {"--port", std::to_string(port)}, "after.log");
    const auto fresh = after.line(10s);
    ASSERT_TRUE(fresh);
    EXPECT_THAT(*fresh, ::testing::StartsWith("popover http://127.0.0.1:" + std::to_string(port) +
                                              "/?token="));
    // The port is unchanged, so a different line means that this launch made a new token.
    EXPECT_NE(fresh, popover);
    EXPECT_EQ(after.stop(), 0);
}

TEST(DesktopTest, APortInUseIsReportedAndEndsWithStatus1) {
    TempDir home;
    // This socket stays bound and listening until the end of the test, which keeps the port
    // occupied while zelk tries it.
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(taken, 4), 0);
    getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size);
    const int port = ntohs(address.sin_port);

    Zelk zelk(home.path(), {"--port", std::to_string(port)});
    ASSERT_TRUE(zelk.started());
    EXPECT_FALSE(zelk.line(5s));
    // Status 1 sets a port in use apart from a bad argument, which ends with 2.
    EXPECT_EQ(zelk.stop(0), 1);
    // The last line, after any note on the credential store.
    const std::string err = readText(home.path() / "stderr.log");
    const std::string told = "zelk: port " + std::to_string(port) + " is in use\n";
    // The message must be the entire output or start on a line of its own at the very end.
    EXPECT_TRUE(err == told || err.ends_with("\n" + told)) << err;
    close(taken);
}

TEST(DesktopTest, ADataFolderThatCannotBeMadeStillGivesTheTitleAndSaysWhy) {
    TempDir home;
    writeFixture(home.path());
    // Where the data folder's parent should be, a file.
    std::ofstream(home.path() / "data") << "in the way";
    const fs::path data = home.path() / "data/dev.vantor.zelk";
    Zelk zelk(home.path(), {"--port", std::to_string(freePort())});
    ASSERT_TRUE(zelk.started());
    ASSERT_TRUE(zelk.line());
    ASSERT_TRUE(zelk.line());
    const auto title = zelk.line(10s);
    ASSERT_TRUE(title);
    EXPECT_THAT(*title, ::testing::MatchesRegex("title \\$[0-9]+\\.[0-9][0-9]"));
    EXPECT_NE(*title, "title $0.00");
    EXPECT_EQ(zelk.stop(), 0);
    const std::string err = readText(home.path() / "stderr.log");
    // The text stops before the system's reason, which this test leaves open.
    const std::string told = "zelk: can't save data in " + data.string() + ": ";
    EXPECT_THAT(err, ::testing::HasSubstr(told));
    // Told once, however many saves failed.
    EXPECT_EQ(err.find(told), err.rfind(told)) << err;
}

TEST(DesktopTest, AFullDataFolderStillGivesTheTitleAndSaysWhy) {
    // A small tmpfs, filled up, in a mount namespace of zelk's own.
    if (std::system("/usr/bin/unshare -rm /bin/sh -c 'mount -t tmpfs -o size=64k tmpfs /mnt' "
                    ">/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "this machine cannot mount a tmpfs in a user namespace (unshare -rm)";
    }
    TempDir home;
    writeFixture(home.path());
    const fs::path data = home.path() / "data";
    fs::create_directories(data);
    // `sh -c` takes the data folder as `$0` and the zelk command line as `"$@"`. Writing 1,000,000
    // bytes into 64 KiB runs out of room on purpose, and the script carries on after that error.
    // `exec` puts zelk in the shell's place, so `pid_` is zelk itself and SIGTERM reaches it
    // directly.
    Zelk zelk(home.path(), {"--port", std::to_string(freePort())}, "stderr.log",
              {"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
               "mount -t tmpfs -o size=64k tmpfs \"$0\" || exit 9; "
               "head -c 1000000 /dev/zero >\"$0/fill\" 2>/dev/null; exec \"$@\"",
               data.string()});
    ASSERT_TRUE(zelk.started());
    ASSERT_TRUE(zelk.line(10s));
    ASSERT_TRUE(zelk.line());
    const auto title = zelk.line(10s);
    ASSERT_TRUE(title);
    EXPECT_THAT(*title, ::testing::MatchesRegex("title \\$[0-9]+\\.[0-9][0-9]"));
    EXPECT_NE(*title, "title $0.00");
    EXPECT_EQ(zelk.stop(), 0);
    const std::string err = readText(home.path() / "stderr.log");
    // Here the reason is part of the expected text, because a full file system has one known
    // cause.
    const std::string told = "zelk: can't save data in " + (data / "dev.vantor.zelk").string() +
                             ": No space left on device";
    EXPECT_THAT(err, ::testing::HasSubstr(told));
    EXPECT_EQ(err.find(told), err.rfind(told)) << err;
    // What the namespace held is gone with it; the folder outside was never written.
    EXPECT_FALSE(fs::exists(data / "fill"));
}

} // namespace
