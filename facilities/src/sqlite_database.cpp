#include "zelk/facilities/sqlite_database.hpp"

#include <sqlite3.h>

namespace zelk::facilities {
namespace {

// A path as a "file:" URI: every byte that could end the path or start the query is escaped,
// so no part of a path can add a URI parameter.
std::string fileUri(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || c == '/' || c == '-' || c == '_' ||
                           c == '.' || c == '~';
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0xF];
        }
    }
    uri += "?mode=ro";
    return uri;
}

class Statement {
public:
    explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return statement_; }

private:
    sqlite3_stmt* statement_;
};

class SqliteDatabase final : public core::SqlDatabase {
public:
    SqliteDatabase(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    ~SqliteDatabase() override { sqlite3_close_v2(db_); }
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    core::Result<void> query(std::string_view sql, std::span<const core::SqlValue> parameters,
                             const std::function<void(const core::SqlRow&)>& onRow) override {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
            SQLITE_OK) {
            sqlite3_finalize(raw);
            return failure("cannot read");
        }
        const Statement statement(raw);
        int index = 1;
        for (const core::SqlValue& value : parameters) {
            const int bound =
                std::holds_alternative<std::int64_t>(value)
                    ? sqlite3_bind_int64(raw, index, std::get<std::int64_t>(value))
                    : sqlite3_bind_text64(raw, index, std::get<std::string>(value).data(),
                                          std::get<std::string>(value).size(), SQLITE_TRANSIENT,
                                          SQLITE_UTF8);
            if (bound != SQLITE_OK) {
                return failure("cannot read");
            }
            ++index;
        }
        core::SqlRow row;
        while (true) {
            const int step = sqlite3_step(raw);
            if (step == SQLITE_DONE) {
                return {};
            }
            if (step != SQLITE_ROW) {
                return failure("cannot read");
            }
            const int columns = sqlite3_column_count(raw);
            row.assign(static_cast<std::size_t>(columns), std::nullopt);
            for (int c = 0; c < columns; ++c) {
                if (sqlite3_column_type(raw, c) == SQLITE_NULL) {
                    continue;
                }
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
                row[static_cast<std::size_t>(c)] = std::string(
                    text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(raw, c)));
            }
            onRow(row);
        }
    }

    core::Result<bool> hasTable(std::string_view name) override {
        bool found = false;
        const core::SqlValue parameters[] = {std::string(name)};
        auto queried = query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1",
                             parameters, [&found](const core::SqlRow&) { found = true; });
        if (!queried) {
            return queried.error();
        }
        return found;
    }

private:
    core::Error failure(const char* what) const {
        return core::Error{std::string(what) + " the database " + path_ + ": " +
                           sqlite3_errmsg(db_)};
    }

    sqlite3* db_;
    std::string path_;
};

} // namespace

core::Result<std::unique_ptr<core::SqlDatabase>> openSqliteReadOnly(const std::string& path,
                                                                    int busyTimeoutMs) {
    sqlite3* db = nullptr;
    const int opened =
        sqlite3_open_v2(fileUri(path).c_str(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (opened != SQLITE_OK) {
        std::string message = "cannot open the database " + path + ": " +
                              (db ? sqlite3_errmsg(db) : sqlite3_errstr(opened));
        sqlite3_close_v2(db);
        return core::Error{std::move(message)};
    }
    sqlite3_busy_timeout(db, busyTimeoutMs);
    // No statement of ours may change anything, whatever it says.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    return std::unique_ptr<core::SqlDatabase>(std::make_unique<SqliteDatabase>(db, path));
}

} // namespace zelk::facilities
