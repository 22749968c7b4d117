// A statement that changes data: prepared once, run again with new
// parameters as often as the caller needs.
#pragma once

#include <memory>
#include <string>

#include "frame/f_DBIntf.h"
#include "host/db/f_SqliteStatement.h"

namespace taxdecl::host {

class TSqliteCommand final : public TSqliteParams<ICommand> {
public:
    TSqliteCommand(std::shared_ptr<TSqliteConnection> conn, const std::string& sql);

    void SetSQL(const std::string& sql) override;
    std::string GetSQL() override { return stmt_.SQL(); }
    // Runs the statement to its end (rows it yields are skipped).
    bool Execute() override;
    bool Success() override { return success_; }
    std::string LastError() override { return lastError_; }
    // Rows the last run inserted, changed or deleted (not counting
    // triggers); 0 for a statement that changes no rows.
    int64_t RowsAffected() override { return rowsAffected_; }
    // Rowid of the row the last run inserted; 0 when it inserted none.
    int64_t LastInsertId() override { return lastInsertId_; }

private:
    bool fail(const std::string& error);

    bool success_ = true;
    std::string lastError_;
    int64_t rowsAffected_ = 0;
    int64_t lastInsertId_ = 0;
};

}  // namespace taxdecl::host
