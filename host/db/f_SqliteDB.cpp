#include "host/db/f_SqliteDB.h"

#include <sqlite3.h>

#include <memory>

#include "host/db/f_SqliteCommand.h"
#include "host/db/f_SqliteQuery.h"
#include "host/db/f_SqliteStatement.h"

namespace taxdecl::host {
namespace {

class TSqliteDB final : public TInterfaced<IDBMechanism> {
public:
    explicit TSqliteDB(std::shared_ptr<TSqliteConnection> conn) : conn_(std::move(conn)) {}
    ~TSqliteDB() override {
        sqlite3_finalize(hasTable_);
        sqlite3_finalize(hasColumn_);
    }

    ComPtr<IQuery> NewQuery(const std::string& sql) override { return MakeCom<TSqliteQuery>(conn_, sql); }
    ComPtr<ICommand> NewCommand(const std::string& sql) override { return MakeCom<TSqliteCommand>(conn_, sql); }

    int32_t StartTransaction() override {
        if (depth_ > 0 && lost()) return fail("the open transaction was ended by the database; roll it back first");
        std::string sql = depth_ == 0 ? "BEGIN IMMEDIATE" : "SAVEPOINT sp" + std::to_string(depth_ + 1);
        if (!exec(sql)) return -1;
        ++depth_;
        return ok();
    }

    int32_t Commit() override {
        if (depth_ == 0) return fail("commit without an open transaction");
        if (lost()) return fail("the open transaction was ended by the database; its changes are lost");
        std::string sql = depth_ == 1 ? "COMMIT" : "RELEASE sp" + std::to_string(depth_);
        if (!exec(sql)) {
            // A failed COMMIT may still end the transaction (an I/O error);
            // otherwise the level stays open for the caller's rollback.
            if (depth_ == 1 && lost()) depth_ = 0;
            return -1;
        }
        --depth_;
        return ok();
    }

    int32_t Rollback() override {
        if (depth_ == 0) return fail("rollback without an open transaction");
        if (lost()) {
            // Nothing left to undo at this level.
            --depth_;
            return ok();
        }
        std::string sql = depth_ == 1 ? "ROLLBACK"
                                      : "ROLLBACK TO sp" + std::to_string(depth_) + "; RELEASE sp" +
                                            std::to_string(depth_);
        if (!exec(sql)) {
            if (lost()) --depth_;
            return -1;
        }
        --depth_;
        return ok();
    }

    int32_t TransactionDepth() override { return depth_; }
    std::string DBKind() override { return "SQLITE"; }

    bool HasTable(const std::string& table) override {
        return exists(hasTable_,
                      "SELECT 1 FROM sqlite_schema WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE "
                      "UNION ALL SELECT 1 FROM sqlite_temp_schema WHERE type IN ('table','view') "
                      "AND name = ?1 COLLATE NOCASE",
                      table, nullptr);
    }

    bool HasColumn(const std::string& table, const std::string& column) override {
        return exists(hasColumn_, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2 COLLATE NOCASE", table,
                      &column);
    }

    std::string LastError() override { return lastError_; }

private:
    sqlite3* db() const { return conn_->Handle(); }
    // The database has no transaction although a level is open: an error
    // (disk full, I/O) made SQLite roll it back on its own.
    bool lost() const { return depth_ > 0 && sqlite3_get_autocommit(db()) != 0; }

    int32_t ok() {
        lastError_.clear();
        return 0;
    }
    int32_t fail(const std::string& error) {
        lastError_ = error;
        return -1;
    }
    // Our own fixed statements only.
    bool exec(const std::string& sql) {
        char* msg = nullptr;
        if (sqlite3_exec(db(), sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK) return true;
        lastError_ = msg ? msg : sqlite3_errmsg(db());
        sqlite3_free(msg);
        return false;
    }

    // Runs a cached lookup with the names bound as values, so a name can
    // never change the statement.
    bool exists(sqlite3_stmt*& stmt, const char* sql, const std::string& a, const std::string* b) {
        if (!stmt && sqlite3_prepare_v3(db(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
            lastError_ = sqlite3_errmsg(db());
            sqlite3_finalize(stmt);
            stmt = nullptr;
            return false;
        }
        sqlite3_reset(stmt);
        sqlite3_bind_text64(stmt, 1, a.data(), a.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        if (b) sqlite3_bind_text64(stmt, 2, b->data(), b->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        int rc = sqlite3_step(stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) lastError_ = sqlite3_errmsg(db());
        sqlite3_reset(stmt);
        return rc == SQLITE_ROW;
    }

    std::shared_ptr<TSqliteConnection> conn_;
    int32_t depth_ = 0;
    std::string lastError_;
    sqlite3_stmt* hasTable_ = nullptr;
    sqlite3_stmt* hasColumn_ = nullptr;
};

}  // namespace

ComPtr<IDBMechanism> OpenSqliteDatabase(const std::string& path, std::string& error) {
    if (path.empty() || path.find('\0') != std::string::npos) {
        error = "no database file name";
        return {};
    }
    sqlite3* handle = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        error = "不能打开数据库 " + path + ": " + (handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
        sqlite3_close_v2(handle);
        return {};
    }
    auto conn = std::make_shared<TSqliteConnection>(handle);
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_busy_timeout(handle, 5000);
    // Settings of the connection; journal_mode answers with the mode it
    // got, which must be WAL (a file on a medium without shared memory
    // would fall back silently otherwise).
    for (const char* pragma : {"PRAGMA foreign_keys = ON", "PRAGMA synchronous = NORMAL"}) {
        char* msg = nullptr;
        if (sqlite3_exec(handle, pragma, nullptr, nullptr, &msg) != SQLITE_OK) {
            error = "不能设置数据库 " + path + ": " + (msg ? msg : sqlite3_errmsg(handle));
            sqlite3_free(msg);
            return {};
        }
    }
    sqlite3_stmt* wal = nullptr;
    std::string mode;
    if (sqlite3_prepare_v2(handle, "PRAGMA journal_mode = WAL", -1, &wal, nullptr) == SQLITE_OK &&
        sqlite3_step(wal) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(wal, 0));
        mode = text ? text : "";
    } else {
        error = "不能打开数据库 " + path + ": " + sqlite3_errmsg(handle);
    }
    sqlite3_finalize(wal);
    // An in-memory database (for a quick tool run) has no log file at all.
    bool inMemory = path == ":memory:" && SameName(mode, "memory");
    if (!SameName(mode, "wal") && !inMemory) {
        if (error.empty()) error = "cannot use write-ahead logging for " + path + " (journal mode " + mode + ")";
        return {};
    }
    return MakeCom<TSqliteDB>(conn);
}

int32_t ExecScript(IDBMechanism* db, const std::string& sql, std::string& error) {
    if (!db) {
        error = "no database";
        return -1;
    }
    // Splits at each ';' that ends a complete statement (one inside a
    // literal, a comment or a trigger body does not) and runs the pieces
    // one by one through ordinary commands.
    size_t start = 0, pos = 0;
    std::string piece;
    int number = 0;
    auto run = [&](const std::string& text) -> bool {
        if (IsBlankSQL(text)) return true;
        ++number;
        auto cmd = db->NewCommand(text);
        if (cmd && cmd->Execute()) return true;
        error = "script statement " + std::to_string(number) + " failed: " + (cmd ? cmd->LastError() : db->LastError());
        return false;
    };
    while ((pos = sql.find(';', pos)) != std::string::npos) {
        piece.assign(sql, start, pos + 1 - start);
        ++pos;
        if (!sqlite3_complete(piece.c_str())) continue;
        if (!run(piece)) return -1;
        start = pos;
    }
    piece.assign(sql, start, std::string::npos);
    if (!run(piece)) return -1;
    return 0;
}

}  // namespace taxdecl::host
