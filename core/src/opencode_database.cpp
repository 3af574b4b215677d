/*
 * Keeps a per-session record of daily usage in step with a SQLite database, rereading only
 * sessions that may have changed. refreshOpenCodeDatabase compares file stamps first and stops
 * early when they match. Otherwise a Pass collects changed session ids from time and row marks
 * (findChanged), reads those sessions in full (readChanged) and merges them into the state
 * (applyTo), in that order. Until applyTo, results stay inside the Pass, so a failed read leaves
 * the old records and marks in place. The JSON functions store the state and restore it between
 * runs.
 */
#include "zelk/core/opencode_database.hpp"

#include "zelk/core/opencode_parse.hpp"

#include <charconv>
#include <set>

namespace zelk::core {
namespace {

// Null, non-numeric and out-of-range text all give 0, because from_chars leaves number untouched
// on failure. Parsing stops at the first character that does not fit, so "12.5" gives 12.
std::int64_t wholeNumber(const std::optional<std::string>& text) {
    std::int64_t number = 0;
    if (text) {
        std::from_chars(text->data(), text->data() + text->size(), number);
    }
    return number;
}

// Rows of one statement, or the error that stopped it.
Result<std::vector<SqlRow>> rowsOf(SqlDatabase& db, std::string_view sql,
                                   std::vector<SqlValue> parameters) {
    std::vector<SqlRow> rows;
    auto queried = db.query(sql, parameters, [&rows](const SqlRow& row) { rows.push_back(row); });
    if (!queried) {
        return queried.error();
    }
    return rows;
}

// Which of the two optional tables this pass may use. The message and part tables have no flag: a
// failed query on either ends the pass.
struct Tables {
    bool session = false;
    bool sessionMessage = false;
};

// Every read of one pass, applied to the state only when all of it succeeded.
class Pass {
public:
    // Copies the marks, so the state can be replaced later without disturbing the pass. The
    // database is held by reference and must outlive it.
    Pass(SqlDatabase& db, ToolId tool, const OpenCodeDatabaseState& state)
        : db_(db), tool_(tool),
          next_(state.sessionUpdatedMs, state.messageRow, state.partRow, state.sessionMessageRow) {}

    Result<void> findChanged(const OpenCodeDatabaseState& state) {
        auto session = db_.hasTable("session");
        // Asks for the second table only if the first lookup worked; otherwise the first error is
        // carried on, and the single check below covers both.
        auto sessionMessage = session ? db_.hasTable("session_message") : session;
        if (!sessionMessage) {
            return sessionMessage.error();
        }
        tables_ = {*session, *sessionMessage};
        if (tables_.session) {
            auto rows = rowsOf(db_, "SELECT id, directory, time_updated FROM session", {});
            if (!rows) {
                return rows.error();
            }
            for (const SqlRow& row : *rows) {
                if (!row[0]) {
                    continue;
                }
                // Recorded for unchanged sessions as well, since applyTo removes every stored
                // session missing from this set.
                present_.insert(*row[0]);
                if (row[1] && !row[1]->empty()) {
                    directories_[*row[0]] = *row[1];
                }
                const std::int64_t updated = wholeNumber(row[2]);
                // Equality counts as changed: with the mark at 1000, a session written again
                // within millisecond 1000 would be missed by a strict comparison. The price is
                // rereading the newest session on later passes, which applyTo absorbs by comparing
                // records.
                if (updated >= state.sessionUpdatedMs) {
                    changed_.insert(*row[0]);
                }
                next_.sessionUpdatedMs = std::max(next_.sessionUpdatedMs, updated);
            }
        }
        // New rows, found by their row id alone: no walk over the older ones.
        const auto newRows = [this](std::string_view sql, std::int64_t after,
                                    std::int64_t& last) -> Result<void> {
            auto rows = rowsOf(db_, sql, {after});
            if (!rows) {
                return rows.error();
            }
            for (const SqlRow& row : *rows) {
                last = std::max(last, wholeNumber(row[0]));
                if (row[1]) {
                    changed_.insert(*row[1]);
                }
            }
            return {};
        };
        if (auto r = newRows("SELECT rowid, session_id FROM message WHERE rowid > ?1",
                             state.messageRow, next_.messageRow);
            !r) {
            return r;
        }
        if (auto r = newRows("SELECT rowid, session_id FROM part WHERE rowid > ?1", state.partRow,
                             next_.partRow);
            !r) {
            return r;
        }
        if (tables_.sessionMessage) {
            // A failure here does not end the pass. The query fails before any row is seen, so
            // this table's mark stays where it was.
            if (auto r = newRows("SELECT rowid, session_id FROM session_message WHERE rowid > ?1",
                                 state.sessionMessageRow, next_.sessionMessageRow);
                !r) {
                passOverNewerTable(r.error());
            }
        }
        return {};
    }

    // The newer table in a form this reader does not know: the older one still counts.
    void passOverNewerTable(const Error& error) {
        tables_.sessionMessage = false;
        skipped_ = Error{error.message + "; its table session_message is passed over"};
    }

    const std::optional<Error>& skipped() const { return skipped_; }

    // Reads each changed session whole, not just its new rows, because applyTo replaces the entire
    // record and a partial one would lose earlier usage.
    Result<void> readChanged() {
        for (const std::string& id : changed_) {
            // Applies only if the session table exists; without it present_ is empty and every
            // session would be skipped.
            if (tables_.session && !present_.contains(id)) {
                continue; // deleted meanwhile
            }
            OpenCodeSession session;
            auto messages = rowsOf(
                db_, "SELECT id, data, time_created FROM message WHERE session_id = ?1 ORDER BY id",
                {id});
            if (!messages) {
                return messages.error();
            }
            for (const SqlRow& row : *messages) {
                if (row[0] && row[1]) {
                    session.messages.push_back(
                        {*row[0], *row[1], std::nullopt, static_cast<double>(wholeNumber(row[2]))});
                }
            }
            if (tables_.sessionMessage) {
                auto rows = rowsOf(db_,
                                   "SELECT id, data, type, time_created FROM session_message "
                                   "WHERE session_id = ?1 ORDER BY id",
                                   {id});
                if (!rows) {
                    // Messages already taken from the older table are kept, and the cleared flag
                    // spares the remaining sessions this query.
                    passOverNewerTable(rows.error());
                } else {
                    for (const SqlRow& row : *rows) {
                        if (row[0] && row[1]) {
                            session.messages.push_back({*row[0], *row[1], row[2],
                                                        static_cast<double>(wholeNumber(row[3]))});
                        }
                    }
                }
            }
            // The LIKE is a cheap text filter that keeps most irrelevant parts out of memory. It
            // matches the phrase anywhere in the data, so a part that merely mentions it gets
            // through as well.
            auto parts = rowsOf(db_,
                                "SELECT id, message_id, data FROM part WHERE session_id = ?1 "
                                "AND data LIKE '%step-finish%' ORDER BY id",
                                {id});
            if (!parts) {
                return parts.error();
            }
            for (const SqlRow& row : *parts) {
                if (row[0] && row[1] && row[2]) {
                    session.parts.push_back({*row[0], *row[1], *row[2]});
                }
            }
            DatabaseSessionRecord record;
            // The directory from the session table takes precedence. Otherwise the first message
            // that yields a project decides, and if none does the project stays empty.
            if (auto it = directories_.find(id); it != directories_.end()) {
                record.project = it->second;
            } else {
                for (const OpenCodeMessage& message : session.messages) {
                    if ((record.project = openCodeMessageProject(message.data))) {
                        break;
                    }
                }
            }
            record.days = bucketByDay(parseOpenCodeSession(session, tool_));
            read_.emplace(id, std::move(record));
        }
        return {};
    }

    // True when a session's record changed.
    bool applyTo(OpenCodeDatabaseState& state) {
        // Call once, after readChanged has succeeded: records are moved out of read_ here.
        bool changed = false;
        // Without a session table present_ says nothing about deletions, and erasing by it would
        // empty the state.
        if (tables_.session) {
            changed = std::erase_if(state.sessions, [this](const auto& entry) {
                          return !present_.contains(entry.first);
                      }) > 0;
        }
        for (auto& [id, record] : read_) {
            // Sessions without usage are not stored, and one that has lost its usage is removed.
            // The erase stands left of the || so that it runs even when changed is already true.
            if (record.days.empty()) {
                changed = state.sessions.erase(id) > 0 || changed;
                continue;
            }
            // Copies the record only for a new id. An existing one is overwritten only if it
            // differs, so rereading identical data does not report a change.
            auto [it, fresh] = state.sessions.try_emplace(id, record);
            if (!fresh && it->second != record) {
                it->second = std::move(record);
                changed = true;
            }
            changed = changed || fresh;
        }
        state.sessionUpdatedMs = next_.sessionUpdatedMs;
        state.messageRow = next_.messageRow;
        state.partRow = next_.partRow;
        state.sessionMessageRow = next_.sessionMessageRow;
        return changed;
    }

private:
    struct Marks {
        // All four values share one type, so the compiler will not notice swapped arguments; the
        // order must match the constructor call in Pass.
        Marks(std::int64_t s, std::int64_t m, std::int64_t p, std::int64_t sm)
            : sessionUpdatedMs(s), messageRow(m), partRow(p), sessionMessageRow(sm) {}
        std::int64_t sessionUpdatedMs, messageRow, partRow, sessionMessageRow;
    };

    SqlDatabase& db_;
    ToolId tool_;
    // Starts at the old marks and moves forward while reading. It reaches the state only through
    // applyTo, so a failed pass finds the same rows again next time.
    Marks next_;
    Tables tables_;
    std::set<std::string> present_;
    std::map<std::string, std::string> directories_;
    // A set, so a session with many new rows in several tables is read once.
    std::set<std::string> changed_;
    std::map<std::string, DatabaseSessionRecord> read_;
    std::optional<Error> skipped_;
};

} // namespace

DatabasePass refreshOpenCodeDatabase(FileAccess& files, const SqlOpener& open,
                                     const std::string& path, ToolId tool,
                                     OpenCodeDatabaseState& state) {
    DatabasePass pass;
    auto status = files.status(path);
    if (!status) {
        // A file whose status cannot be read counts as gone: the state is emptied without an
        // error, and a change is reported only if there were sessions to lose.
        pass.changed = !state.sessions.empty();
        state = {};
        return pass;
    }
    // In write-ahead mode, commits can sit in this side file while the main file keeps its size
    // and time, so both must be compared.
    const auto wal = files.status(path + "-wal");
    // SQLite leaves an empty log behind a reader of a database whose writer has closed: an
    // empty log is no log.
    const std::uint64_t walSize = wal ? wal->size : 0;
    // The size test also guards the dereference, as walSize is above 0 only when wal holds a
    // value. Using 0 for an empty log keeps its changing time from looking like a write.
    const std::int64_t walMtimeMs = walSize > 0 ? wal->mtimeMs.value_or(0) : 0;
    const std::int64_t mtimeMs = status->mtimeMs.value_or(0);
    if (status->inode == state.inode && status->size == state.size && mtimeMs == state.mtimeMs &&
        walSize == state.walSize && walMtimeMs == state.walMtimeMs) {
        return pass; // nothing written since the last pass
    }
    OpenCodeDatabaseState fresh;
    // Another file under the same name (restored, recreated): everything is read again.
    const OpenCodeDatabaseState& base = status->inode == state.inode ? state : fresh;
    auto db = open(path);
    if (!db) {
        pass.error = db.error();
        return pass;
    }
    // One snapshot for every read of the pass: a writer's later commits wait for the next one.
    if (auto begun = (*db)->query("BEGIN", {}, [](const SqlRow&) {}); !begun) {
        pass.error = begun.error();
        return pass;
    }
    Pass reading(**db, tool, base);
    // Returning early here or below leaves the state and its file stamps untouched, so the next
    // call does not take the database for unchanged and tries again.
    if (auto found = reading.findChanged(base); !found) {
        pass.error = found.error();
        return pass;
    }
    if (auto read = reading.readChanged(); !read) {
        pass.error = read.error();
        return pass;
    }
    // The old records are dropped only now, after all reads have succeeded, and before applyTo,
    // which would otherwise merge the new file's sessions into those of the old one.
    if (&base == &fresh) {
        pass.changed = !state.sessions.empty();
        state = std::move(fresh);
    }
    // applyTo must be the left operand; behind a true pass.changed it would be short-circuited and
    // the new records lost.
    pass.changed = reading.applyTo(state) || pass.changed;
    pass.warning = reading.skipped();
    // These stamps were taken before the reading began. A commit landing in between makes them
    // differ next time, which costs one more pass but hides no data.
    state.inode = status->inode;
    state.size = status->size;
    state.mtimeMs = mtimeMs;
    state.walSize = walSize;
    state.walMtimeMs = walMtimeMs;
    return pass;
}

Json toJson(const OpenCodeDatabaseState& state) {
    Json sessions = Json::object();
    for (const auto& [id, record] : state.sessions) {
        Json entry = {{"days", toJson(record.days)}};
        // The key is left out when no project is known, and the reader turns its absence back into
        // an empty project.
        if (record.project) {
            entry["project"] = *record.project;
        }
        sessions[id] = std::move(entry);
    }
    return {
        {"inode", state.inode},
        {"size", state.size},
        {"mtimeMs", state.mtimeMs},
        {"walSize", state.walSize},
        {"walMtimeMs", state.walMtimeMs},
        {"sessionUpdatedMs", state.sessionUpdatedMs},
        {"messageRow", state.messageRow},
        {"partRow", state.partRow},
        {"sessionMessageRow", state.sessionMessageRow},
        {"sessions", std::move(sessions)},
    };
}

OpenCodeDatabaseState openCodeDatabaseStateFromJson(const Json& value) {
    OpenCodeDatabaseState state;
    if (!value.is_object()) {
        return state;
    }
    // A missing or non-integer value leaves the field at its default. The target type comes from
    // the field passed in, hence the removed reference.
    const auto number = [&value](const char* key, auto& out) {
        const auto it = value.find(key);
        if (it != value.end() && it->is_number_integer()) {
            out = it->get<std::remove_reference_t<decltype(out)>>();
        }
    };
    const auto sessions = value.find("sessions");
    if (sessions == value.end() || !sessions->is_object()) {
        return state; // without its sessions the marks would hide them: read afresh
    }
    number("inode", state.inode);
    number("size", state.size);
    number("mtimeMs", state.mtimeMs);
    number("walSize", state.walSize);
    number("walMtimeMs", state.walMtimeMs);
    number("sessionUpdatedMs", state.sessionUpdatedMs);
    number("messageRow", state.messageRow);
    number("partRow", state.partRow);
    number("sessionMessageRow", state.sessionMessageRow);
    for (const auto& [id, entry] : sessions->items()) {
        // A malformed entry is dropped alone; the other sessions and the marks are still restored.
        if (!entry.is_object()) {
            continue;
        }
        DatabaseSessionRecord record;
        if (auto it = entry.find("project"); it != entry.end() && it->is_string()) {
            record.project = it->get<std::string>();
        }
        if (auto it = entry.find("days"); it != entry.end()) {
            record.days = dayModelUsageFromJson(*it);
        }
        state.sessions.emplace(id, std::move(record));
    }
    return state;
}

} // namespace zelk::core
