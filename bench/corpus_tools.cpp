#include "corpus_tools.hpp"

#include "random.hpp"

#include <fstream>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace zelk::bench {
namespace {

constexpr const char* kModels[] = {"claude-sonnet-4-5", "gpt-5", "claude-opus-4-1",
                                   "gemini-2.5-pro"};

std::string tokens(Random& random) {
    return R"({"input":)" + std::to_string(random.below(5000)) + R"(,"output":)" +
           std::to_string(random.below(2000)) + R"(,"reasoning":)" +
           std::to_string(random.below(500)) + R"(,"cache":{"read":)" +
           std::to_string(random.below(80000)) + R"(,"write":)" +
           std::to_string(random.below(4000)) + "}}";
}

void check(int code, sqlite3* db, const char* what) {
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
    }
}

void writeOpenCode(const std::filesystem::path& home, const ToolsCorpusOptions& options,
                   Random& random) {
    const auto folder = home / ".local/share/opencode";
    std::filesystem::create_directories(folder);
    // Made afresh, as every other log of the home is rewritten.
    for (const char* name : {"opencode.db", "opencode.db-wal", "opencode.db-shm"}) {
        std::filesystem::remove(folder / name);
    }
    sqlite3* db = nullptr;
    if (sqlite3_open((folder / "opencode.db").c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot create the OpenCode database below " + folder.string());
    }
    const char* schema =
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE IF NOT EXISTS session (id TEXT PRIMARY KEY, directory TEXT NOT NULL, "
        "time_updated INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS message (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, "
        "time_created INTEGER NOT NULL, time_updated INTEGER NOT NULL, data TEXT NOT NULL);"
        "CREATE INDEX IF NOT EXISTS message_session_idx ON message(session_id);"
        "CREATE TABLE IF NOT EXISTS part (id TEXT PRIMARY KEY, message_id TEXT NOT NULL, "
        "session_id TEXT NOT NULL, time_created INTEGER NOT NULL, time_updated INTEGER NOT "
        "NULL, data TEXT NOT NULL);"
        "CREATE INDEX IF NOT EXISTS part_session_idx ON part(session_id);"
        "BEGIN";
    check(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), db, "schema");
    sqlite3_stmt* session = nullptr;
    sqlite3_stmt* message = nullptr;
    sqlite3_stmt* part = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO session VALUES (?1, ?2, ?3)", -1, &session, nullptr),
          db, "session");
    check(sqlite3_prepare_v2(db, "INSERT INTO message VALUES (?1, ?2, ?3, ?3, ?4)", -1, &message,
                             nullptr),
          db, "message");
    check(sqlite3_prepare_v2(db, "INSERT INTO part VALUES (?1, ?2, ?3, ?4, ?4, ?5)", -1, &part,
                             nullptr),
          db, "part");
    const std::int64_t span = static_cast<std::int64_t>(options.days) * 86400000;
    std::size_t partCount = 0;
    std::int64_t sessionStart = 0;
    for (std::size_t m = 0; m < options.openCodeMessages; ++m) {
        const std::string sessionId = "ses_" + std::to_string(m / 20);
        // A session's messages follow each other a minute or so apart.
        if (m % 20 == 0) {
            sessionStart =
                options.endMs - 3600000 -
                static_cast<std::int64_t>(random.below(static_cast<std::uint64_t>(span - 3600000)));
        }
        const std::int64_t created = sessionStart + static_cast<std::int64_t>(m % 20) * 90000;
        if (m % 20 == 0) {
            const std::string directory = "/work/project-" + std::to_string(random.below(12));
            sqlite3_bind_text(session, 1, sessionId.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(session, 2, directory.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(session, 3, created);
            check(sqlite3_step(session), db, "session row");
            sqlite3_reset(session);
        }
        const std::string id = "msg_" + std::to_string(m);
        const std::string data = std::string(R"({"role":"assistant","modelID":")") +
                                 kModels[random.below(4)] + R"(","time":{"created":)" +
                                 std::to_string(created) + R"(},"cost":0.01,"tokens":)" +
                                 tokens(random) + "}";
        sqlite3_bind_text(message, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(message, 2, sessionId.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(message, 3, created);
        sqlite3_bind_text(message, 4, data.c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(message), db, "message row");
        sqlite3_reset(message);
        // Most messages span one to three model calls.
        const std::uint64_t steps = random.below(4);
        for (std::uint64_t s = 0; s < steps; ++s) {
            const std::string partId = "prt_" + std::to_string(partCount++);
            const std::string step =
                R"({"type":"step-finish","cost":0.004,"tokens":)" + tokens(random) + "}";
            sqlite3_bind_text(part, 1, partId.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(part, 2, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(part, 3, sessionId.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(part, 4, created);
            sqlite3_bind_text(part, 5, step.c_str(), -1, SQLITE_TRANSIENT);
            check(sqlite3_step(part), db, "part row");
            sqlite3_reset(part);
        }
    }
    sqlite3_finalize(session);
    sqlite3_finalize(message);
    sqlite3_finalize(part);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

std::size_t writeCline(const std::filesystem::path& home, const ToolsCorpusOptions& options,
                       Random& random) {
    const auto data = home / ".cline/data";
    const std::int64_t span = static_cast<std::int64_t>(options.days) * 86400000;
    std::string history = "[";
    std::size_t files = 0;
    constexpr std::size_t kPerTask = 30;
    for (std::size_t first = 0; first < options.clineRequests; first += kPerTask) {
        std::int64_t ts = options.endMs -
                          static_cast<std::int64_t>(random.below(static_cast<std::uint64_t>(span)));
        const std::string taskId = std::to_string(ts);
        history += std::string(history.size() > 1 ? "," : "") + R"({"id":")" + taskId +
                   R"(","ts":)" + taskId + R"(,"task":"t","modelId":")" + kModels[random.below(4)] +
                   R"(","cwdOnTaskInitialization":"/work/cline-)" +
                   std::to_string(random.below(6)) + "\"}";
        std::string messages = "[";
        for (std::size_t r = first; r < std::min(first + kPerTask, options.clineRequests); ++r) {
            ts += 1000 + static_cast<std::int64_t>(random.below(60000));
            messages +=
                std::string(messages.size() > 1 ? "," : "") + R"({"ts":)" + std::to_string(ts) +
                R"(,"type":"say","say":"api_req_started","text":"{\"tokensIn\":)" +
                std::to_string(random.below(3000)) + R"(,\"tokensOut\":)" +
                std::to_string(random.below(1500)) + R"(,\"cacheWrites\":)" +
                std::to_string(random.below(4000)) + R"(,\"cacheReads\":)" +
                std::to_string(random.below(60000)) + R"(,\"cost\":0.01}"})" + R"(,{"ts":)" +
                std::to_string(ts + 1) + R"(,"type":"say","say":"text","text":"done"})";
        }
        messages += "]";
        const auto folder = data / "tasks" / taskId;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "ui_messages.json", std::ios::binary) << messages;
        ++files;
    }
    history += "]";
    std::filesystem::create_directories(data / "state");
    std::ofstream(data / "state/taskHistory.json", std::ios::binary) << history;
    return files + 1;
}

} // namespace

std::size_t writeToolsCorpus(const std::filesystem::path& home, const ToolsCorpusOptions& options) {
    Random random(options.seed, 7);
    std::size_t files = 0;
    if (options.openCodeMessages > 0) {
        writeOpenCode(home, options, random);
        ++files;
    }
    if (options.clineRequests > 0) {
        files += writeCline(home, options, random);
    }
    return files;
}

} // namespace zelk::bench
