// Writes a fake home folder of Claude Code and Codex logs, the same for the same options.

#include "corpus.hpp"
#include "corpus_tools.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "usage: corpus_gen HOME [--seed N] [--claude-files N] [--codex-files N] [--bytes N]\n"
    "                       [--payload-bytes N] [--gemini-messages N] [--end YYYY-MM-DD]\n"
    "                       [--opencode-messages N] [--cline-requests N]\n"
    "\n"
    "Fills HOME/.claude/projects, HOME/.codex/sessions, HOME/.gemini/tmp and HOME/.qwen/projects\n"
    "with logs shaped like real ones. By default: 2400 Claude Code and 600 Codex files, about\n"
    "1 GiB in all (--bytes 1073741824), and 4000 Gemini CLI and Qwen Code replies; messages of\n"
    "about 2500 bytes, usage spread over the 120 days up to now. --end puts the last of those\n"
    "days on a fixed date instead (local time), for a home that is the same whenever it is made.\n"
    "Beside them: an OpenCode database of 3000 messages and Cline tasks of 3000 requests\n"
    "(--opencode-messages, --cline-requests; 0 for none).\n";

std::optional<unsigned long long> parseCount(std::string_view text) {
    unsigned long long value = 0;
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failed != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The last millisecond of a local date YYYY-MM-DD.
std::optional<std::int64_t> endOfLocalDay(std::string_view text) {
    const auto year = parseCount(text.substr(0, 4));
    const auto month = text.size() == 10 ? parseCount(text.substr(5, 2)) : std::nullopt;
    const auto day = text.size() == 10 ? parseCount(text.substr(8, 2)) : std::nullopt;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !year || !month || !day) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(*year)},
                                           std::chrono::month{static_cast<unsigned>(*month)},
                                           std::chrono::day{static_cast<unsigned>(*day)}};
    if (!date.ok() || *year < 1970) {
        return std::nullopt;
    }
    std::tm next{};
    next.tm_year = static_cast<int>(*year) - 1900;
    next.tm_mon = static_cast<int>(*month) - 1;
    next.tm_mday = static_cast<int>(*day) + 1; // mktime carries it into the next month
    next.tm_isdst = -1;
    const std::time_t midnight = std::mktime(&next);
    if (midnight == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(midnight) * 1000 - 1;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "corpus_gen: %s\n%s", message.c_str(), kUsage);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (first.empty() || first[0] == '-') { // an option is no folder to fill
        std::fputs(kUsage, stderr);
        return 2;
    }
    zelk::bench::CorpusOptions options;
    zelk::bench::ToolsCorpusOptions tools;
    options.geminiMessages = 4000;
    options.endMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    for (int i = 2; i < argc; i += 2) {
        const std::string_view name = argv[i];
        if (i + 1 == argc) {
            return fail(std::string(name) + " needs a value");
        }
        const std::string_view text = argv[i + 1];
        if (name == "--end") {
            const auto end = endOfLocalDay(text);
            if (!end) {
                return fail("--end needs a date from 1970 on as YYYY-MM-DD, not \"" +
                            std::string(text) + "\"");
            }
            options.endMs = *end;
            continue;
        }
        const bool known = name == "--seed" || name == "--claude-files" ||
                           name == "--codex-files" || name == "--bytes" ||
                           name == "--payload-bytes" || name == "--gemini-messages" ||
                           name == "--opencode-messages" || name == "--cline-requests";
        if (!known) {
            return fail("unknown option " + std::string(name));
        }
        const auto value = parseCount(text);
        if (!value) {
            return fail(std::string(name) + " needs a whole number, not \"" + std::string(text) +
                        "\"");
        }
        if (name == "--seed") {
            options.seed = *value;
        } else if (name == "--claude-files") {
            options.claudeFiles = *value;
        } else if (name == "--codex-files") {
            options.codexFiles = *value;
        } else if (name == "--opencode-messages") {
            tools.openCodeMessages = *value;
        } else if (name == "--cline-requests") {
            tools.clineRequests = *value;
        } else if (name == "--gemini-messages") {
            options.geminiMessages = *value;
        } else if (name == "--bytes") {
            options.bytes = *value;
        } else {
            options.payloadBytes = *value;
        }
    }
    try {
        const auto summary = zelk::bench::writeCorpus(argv[1], options);
        tools.seed = options.seed;
        tools.endMs = options.endMs;
        tools.days = options.days;
        const std::size_t toolFiles = zelk::bench::writeToolsCorpus(argv[1], tools);
        std::printf("%zu files, %llu bytes\n", summary.files + toolFiles,
                    static_cast<unsigned long long>(summary.bytes));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corpus_gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
