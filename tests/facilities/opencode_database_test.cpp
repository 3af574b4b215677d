// OpenCode's database read as the tool leaves it: written in WAL mode while Zelk reads, locked,
// damaged; each pass reads only what changed and never writes.

#include "../core/scoped_tz.hpp"
#include "../support/temp_dir.hpp"
#include "zelk/core/opencode_database.hpp"
#include "zelk/facilities/posix_file_access.hpp"
#include "zelk/facilities/sqlite_database.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace zelk::facilities {
namespace {

namespace fs = std::filesystem;
using core::DatabasePass;
using core::OpenCodeDatabaseState;
using core::ToolId;
using core::UsageTotals;
using zelk::testing::TempDir;

// The tool's side: a connection that writes.
class Writer {
public:
    explicit Writer(const fs::path& path, bool wal = true) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
        if (wal) {
            run("PRAGMA journal_mode=WAL");
        }
        run("CREATE TABLE IF NOT EXISTS session (id TEXT PRIMARY KEY, directory TEXT NOT NULL, "
            "version TEXT, time_created INTEGER, time_updated INTEGER NOT NULL)");
        run("CREATE TABLE IF NOT EXISTS message (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, "
            "time_created INTEGER NOT NULL, time_updated INTEGER NOT NULL, data TEXT NOT NULL)");
        run("CREATE TABLE IF NOT EXISTS part (id TEXT PRIMARY KEY, message_id TEXT NOT NULL, "
            "session_id TEXT NOT NULL, time_created INTEGER NOT NULL, time_updated INTEGER NOT "
            "NULL, data TEXT NOT NULL)");
    }
    // Closing the last connection of a WAL database normally moves the log into the main file.
    // Tests that put a Writer in its own block thus finish the tool's side before the next pass.
    ~Writer() { sqlite3_close(db_); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void run(const std::string& sql) {
        char* error = nullptr;
        // SQLite allocates the error text and sqlite3_free must release it. On success the pointer
        // stays null, which the message guards against and sqlite3_free ignores.
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << sql << ": " << (error ? error : "");
        sqlite3_free(error);
    }
    // Replaces the row when the id exists, so calling it again with a higher updated value acts as
    // the tool touching the session. Values are spliced into the SQL as they are and must hold no
    // single quote.
    void session(const char* id, const char* directory, int updated) {
        run(std::string("INSERT OR REPLACE INTO session VALUES ('") + id + "', '" + directory +
            "', '1.2.0', 1, " + std::to_string(updated) + ")");
    }
    // Both row times are fixed at 1, so the day a message counts for can only come from the time
    // inside its JSON.
    void message(const char* id, const char* session, const std::string& data) {
        run(std::string("INSERT OR REPLACE INTO message VALUES ('") + id + "', '" + session +
            "', 1, 1, '" + data + "')");
    }
    // A plain INSERT, unlike the other two: using a part id twice breaks the primary key and fails
    // the test in run.
    void part(const char* id, const char* message, const char* session, const std::string& data) {
        run(std::string("INSERT INTO part VALUES ('") + id + "', '" + message + "', '" + session +
            "', 1, 1, '" + data + "')");
    }

private:
    sqlite3* db_ = nullptr;
};

// The created time is 2025-12-06 05:46:40 UTC in milliseconds, the day that the fixture's day()
// looks up. The stored cost of 0.1 differs from every cost the tests expect, since those follow
// from the token counts.
std::string assistant(const char* model, int input, int output) {
    return std::string(R"({"role":"assistant","modelID":")") + model +
           R"(","time":{"created":1765000000000},"cost":0.1,"tokens":{"input":)" +
           std::to_string(input) + R"(,"output":)" + std::to_string(output) +
           R"(,"reasoning":0,"cache":{"read":0,"write":0}}})";
}

// One model call within a message, with its own counts. The stored cost is 0.001 a step, so two
// steps would give 0.002 where the first test expects 0.0036 from the rates.
std::string stepFinish(int input, int output, int reasoning, int read, int write) {
    return R"({"type":"step-finish","cost":0.001,"tokens":{"input":)" + std::to_string(input) +
           R"(,"output":)" + std::to_string(output) + R"(,"reasoning":)" +
           std::to_string(reasoning) + R"(,"cache":{"read":)" + std::to_string(read) +
           R"(,"write":)" + std::to_string(write) + "}}}";
}

// Holds what lasts between passes of one test: the file, the state carried from pass to pass, and
// the count of opens. Each test gets a fresh fixture, so its first pass starts from an empty
// state.
class OpenCodeDatabase : public ::testing::Test {
protected:
    DatabasePass pass(int busyTimeoutMs = 2000) {
        const core::SqlOpener open = [this, busyTimeoutMs](const std::string& path) {
            // Counted before the open is tried, so a failed attempt counts too.
            ++opened;
            return openSqliteReadOnly(path, busyTimeoutMs);
        };
        return core::refreshOpenCodeDatabase(files, open, path.string(), ToolId::OpenCode, state);
    }
    UsageTotals day(const char* session, const char* model) {
        // The chained at() calls throw if the session, day or model is absent, which fails the
        // test instead of comparing against empty totals.
        return state.sessions.at(session).days.at("2025-12-06").at(model);
    }

    // Days are local days, so the time zone is pinned to keep the fixed timestamp on 2025-12-06 on
    // every machine.
    core::testing::ScopedTz tz{"UTC0"};
    TempDir dir;
    // Members are initialised in order of declaration, so dir must stay above path.
    fs::path path = dir.path() / "opencode.db";
    PosixFileAccess files;
    OpenCodeDatabaseState state;
    int opened = 0;
};

TEST_F(OpenCodeDatabase, MultiStepMessageSummedAndOnlyChangedSessionsReadAgain) {
    {
        Writer tool(path);
        tool.session("ses_1", "/w/app", 100);
        // The message's own counts are its last call's; its two steps hold both calls.
        tool.message("msg_1", "ses_1", assistant("claude-sonnet-4-5", 300, 40));
        // The sums show which counts win: input 200 + 300 = 500, cache reads 500 + 1000 = 1500,
        // cache writes 100 + 0 = 100. Taking the message's own counts would give 300 input tokens,
        // and adding them to the steps 800.
        tool.part("prt_1", "msg_1", "ses_1", stepFinish(200, 30, 5, 500, 100));
        tool.part("prt_2", "msg_1", "ses_1", stepFinish(300, 40, 10, 1000, 0));
        // A part of another type carries no tokens and must leave the sums alone.
        tool.part("prt_3", "msg_1", "ses_1", R"({"type":"text","text":"done"})");
    }
    DatabasePass first = pass();
    ASSERT_FALSE(first.error) << first.error->message;
    EXPECT_TRUE(first.changed);
    EXPECT_EQ(state.sessions.at("ses_1").project, "/w/app");
    const UsageTotals totals = day("ses_1", "claude-sonnet-4-5");
    EXPECT_EQ(totals.inputTokens, 500);
    EXPECT_EQ(totals.outputTokens, 85); // 30 + 5 + 40 + 10, reasoning at the output rate
    EXPECT_EQ(totals.cacheReadTokens, 1500);
    EXPECT_EQ(totals.cacheWriteTokens, 100);
    // 500 × $3/M + 100 × $3.75/M + 1500 × $0.30/M + 85 × $15/M
    EXPECT_DOUBLE_EQ(totals.costUSD, 0.0036);

    // Nothing written: the database is not even opened.
    EXPECT_FALSE(pass().changed);
    EXPECT_EQ(opened, 1);

    {
        Writer tool(path);
        tool.session("ses_2", "/w/other", 200);
        tool.message("msg_2", "ses_2", assistant("gpt-5", 1000, 100));
    }
    // A full copy, so that ses_1 can be compared field by field after a pass that had only ses_2
    // to read.
    const OpenCodeDatabaseState before = state;
    EXPECT_TRUE(pass().changed);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(state.sessions.at("ses_1"), before.sessions.at("ses_1"));
    EXPECT_EQ(day("ses_2", "gpt-5").inputTokens, 1000);
    // 1000 × $1.25/M + 100 × $10/M
    EXPECT_DOUBLE_EQ(day("ses_2", "gpt-5").costUSD, 0.00225);

    // A session the user deleted leaves.
    {
        Writer tool(path);
        // The tables have no foreign key between them, so the messages have to be deleted by a
        // statement of their own.
        tool.run("DELETE FROM session WHERE id = 'ses_2'");
        tool.run("DELETE FROM message WHERE session_id = 'ses_2'");
    }
    EXPECT_TRUE(pass().changed);
    EXPECT_FALSE(state.sessions.contains("ses_2"));

    // The stored form gives the same state back.
    EXPECT_EQ(core::openCodeDatabaseStateFromJson(core::toJson(state)), state);
}

TEST_F(OpenCodeDatabase, NewerTableCountsAMessageOnceAndAPartAddedLaterIsFound) {
    {
        Writer tool(path);
        tool.run("CREATE TABLE session_message (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, "
                 "type TEXT NOT NULL, time_created INTEGER NOT NULL, time_updated INTEGER NOT "
                 "NULL, data TEXT NOT NULL)");
        tool.session("ses_1", "/w/app", 100);
        tool.message("msg_1", "ses_1", assistant("gpt-5", 1000, 100));
        // The same message in the newer table, and one of its own.
        tool.run(R"(INSERT INTO session_message VALUES ('msg_1', 'ses_1', 'assistant', 1, 1,
            '{"model":{"id":"gpt-5","providerID":"openai"},"time":{"created":1765000000000},
              "tokens":{"input":1000,"output":100}}'))");
        // In this table the role stands in the type column and the model is an object with an id.
        // msg_2 exists only here, so it must be added, while msg_1 must not count twice.
        tool.run(R"(INSERT INTO session_message VALUES ('msg_2', 'ses_1', 'assistant', 1, 1,
            '{"model":{"id":"gpt-5","providerID":"openai"},"time":{"created":1765000000000},
              "tokens":{"input":7,"output":3,"reasoning":2}}'))");
    }
    ASSERT_FALSE(pass().error);
    // 1000 from msg_1 once plus 7 from msg_2. The output below is 100 + 3 + 2 = 105, with
    // reasoning counted as output.
    EXPECT_EQ(day("ses_1", "gpt-5").inputTokens, 1007);
    EXPECT_EQ(day("ses_1", "gpt-5").outputTokens, 105);
    {
        // A second step of msg_1 lands without the session being touched.
        Writer tool(path);
        // Once msg_1 has steps, their sum replaces its own counts: 1000 + 50 plus msg_2's 7 gives
        // 1057 input, and 100 + 5 plus msg_2's 5 gives 110 output. The session row still says 100,
        // so its time alone cannot reveal the change.
        tool.part("prt_1", "msg_1", "ses_1", stepFinish(1000, 100, 0, 0, 0));
        tool.part("prt_2", "msg_1", "ses_1", stepFinish(50, 5, 0, 0, 0));
    }
    ASSERT_FALSE(pass().error);
    EXPECT_EQ(day("ses_1", "gpt-5").inputTokens, 1057);
    EXPECT_EQ(day("ses_1", "gpt-5").outputTokens, 110);
}

TEST_F(OpenCodeDatabase, ANewerTableOfAnUnknownFormIsPassedOverWithAWarning) {
    {
        Writer tool(path);
        // The table has the expected name but lacks the session, type, time and data columns.
        tool.run("CREATE TABLE session_message (id TEXT PRIMARY KEY, body TEXT)");
        tool.session("ses_1", "/w/app", 100);
        tool.message("msg_1", "ses_1", assistant("gpt-5", 10, 1));
    }
    const DatabasePass read = pass();
    // The unknown table must not cost the user the older one: the pass succeeds, msg_1 is counted,
    // and the warning names the table that was left out.
    EXPECT_FALSE(read.error);
    ASSERT_TRUE(read.warning);
    EXPECT_NE(read.warning->message.find("session_message"), std::string::npos)
        << read.warning->message;
    EXPECT_EQ(day("ses_1", "gpt-5").inputTokens, 10);
}

TEST_F(OpenCodeDatabase, WhileTheToolWritesOnlyCommittedRowsCountAndTheRestNextPass) {
    // This connection stays open for the whole test, so committed rows may still be in the
    // write-ahead log and not yet in the main file.
    Writer tool(path);
    tool.session("ses_1", "/w/app", 100);
    tool.message("msg_1", "ses_1", assistant("gpt-5", 10, 1));
    // IMMEDIATE takes the write lock at once. In WAL mode readers go on beside it and see the last
    // committed state.
    tool.run("BEGIN IMMEDIATE");
    tool.message("msg_2", "ses_1", assistant("gpt-5", 20, 2));
    tool.session("ses_1", "/w/app", 101);
    // The writer holds its transaction open while Zelk reads.
    DatabasePass during = pass();
    ASSERT_FALSE(during.error) << during.error->message;
    EXPECT_EQ(day("ses_1", "gpt-5").inputTokens, 10);
    tool.run("COMMIT");
    ASSERT_FALSE(pass().error);
    // 10 + 20: the rows held back by the open transaction are picked up by the first pass after
    // the commit.
    EXPECT_EQ(day("ses_1", "gpt-5").inputTokens, 30);
}

TEST_F(OpenCodeDatabase, LockedOrDamagedReportedKeptAndReadOnceItRecovers) {
    {
        Writer tool(path, false);
        tool.session("ses_1", "/w/app", 100);
        tool.message("msg_1", "ses_1", assistant("gpt-5", 10, 1));
    }
    ASSERT_FALSE(pass().error);
    const OpenCodeDatabaseState good = state;
    {
        // A writer of the older journal form holds the database for itself.
        Writer tool(path, false);
        // Committed before the lock is taken, yet the locked pass cannot see it either. It is
        // counted together with msg_3 once the lock is gone.
        tool.message("msg_2", "ses_1", assistant("gpt-5", 20, 2));
        tool.session("ses_1", "/w/app", 101);
        // In rollback-journal mode an exclusive transaction shuts out readers as well, unlike the
        // WAL case above.
        tool.run("BEGIN EXCLUSIVE");
        tool.message("msg_3", "ses_1", assistant("gpt-5", 40, 4));
        // The lock is held by this same thread and cannot be released during the pass, so a short
        // timeout only saves waiting.
        const DatabasePass locked = pass(20);
        ASSERT_TRUE(locked.error);
        EXPECT_NE(locked.error->message.find(path.string()), std::string::npos);
        EXPECT_EQ(state, good); // the last good figures stay
        tool.run("COMMIT");
    }
    ASSERT_FALSE(pass().error);
    // 10 + 20 + 40: nothing that was written around the failed pass is lost.
    EXPECT_EQ(day("ses_1", "gpt-5").inputTokens, 70);

    const OpenCodeDatabaseState recovered = state;
    // Overwrites the file in place. A real header ends its 15 characters with a NUL byte. Here
    // 0x7f follows, so SQLite does not accept the file as a database.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << "SQLite format 3" << std::string(5000, '\x7f');
    const DatabasePass damaged = pass();
    ASSERT_TRUE(damaged.error);
    EXPECT_EQ(state.sessions, recovered.sessions);
    EXPECT_TRUE(pass().error); // tried again, still damaged
}

TEST_F(OpenCodeDatabase, ReadingNeverWrites) {
    {
        Writer tool(path, false);
        tool.session("ses_1", "/w/app", 100);
        tool.message("msg_1", "ses_1", assistant("gpt-5", 10, 1));
    }
    // Makes an open for writing fail for an ordinary user. Root is not held back by the mode bits,
    // so the write time and the journal file are checked as well.
    fs::permissions(path, fs::perms::owner_read);
    const auto before = fs::last_write_time(path);
    ASSERT_FALSE(pass().error);
    EXPECT_EQ(day("ses_1", "gpt-5").inputTokens, 10);
    EXPECT_EQ(fs::last_write_time(path), before);
    EXPECT_FALSE(fs::exists(dir.path() / "opencode.db-journal"));
    // A missing database holds no sessions.
    fs::remove(path);
    EXPECT_TRUE(pass().changed);
    EXPECT_TRUE(state.sessions.empty());
}

} // namespace
} // namespace zelk::facilities
