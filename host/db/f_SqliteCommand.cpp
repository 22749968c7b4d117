#include "host/db/f_SqliteCommand.h"

namespace taxdecl::host {

TSqliteCommand::TSqliteCommand(std::shared_ptr<TSqliteConnection> conn, const std::string& sql)
    : TSqliteParams(std::move(conn), sql, SQLITE_PREPARE_PERSISTENT) {
    // As for queries: an early look at the text; Execute prepares again
    // when the statement could not be prepared yet.
    std::string error;
    if (!stmt_.Prepare(error)) {
        success_ = false;
        lastError_ = error;
    }
}

void TSqliteCommand::SetSQL(const std::string& sql) {
    stmt_.SetSQL(sql);
    success_ = true;
    lastError_.clear();
    rowsAffected_ = lastInsertId_ = 0;
}

bool TSqliteCommand::fail(const std::string& error) {
    success_ = false;
    lastError_ = error;
    stmt_.Reset();
    return false;
}

bool TSqliteCommand::Execute() {
    rowsAffected_ = lastInsertId_ = 0;
    std::string error;
    if (!stmt_.Prepare(error) || !stmt_.ResetAndBind(error)) return fail(error);
    sqlite3* db = stmt_.Db();
    sqlite3_stmt* s = stmt_.Stmt();
    int64_t changesBefore = sqlite3_total_changes64(db);
    // Cleared so that the value after the run belongs to this run alone.
    sqlite3_set_last_insert_rowid(db, 0);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return fail(sqlite3_errmsg(db));
    if (sqlite3_total_changes64(db) != changesBefore) rowsAffected_ = sqlite3_changes64(db);
    lastInsertId_ = sqlite3_last_insert_rowid(db);
    stmt_.Reset();
    success_ = true;
    lastError_.clear();
    return true;
}

}  // namespace taxdecl::host
