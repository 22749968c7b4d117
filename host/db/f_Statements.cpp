/*
 * Runs single statements and turns failed calls as well as standard exceptions into an error text,
 * so callers test just a result. The bind callback acts before the run and the read callback after
 * a successful open.
 */
#include "host/db/f_Statements.h"

#include <exception>

namespace taxdecl::host {

int64_t RunCommand(IDBMechanism* db, const std::string& sql, const TBindParams& bind, std::string& error) {
    try {
        auto cmd = db->NewCommand(sql);
        if (!cmd) {
            error = db->LastError();
            return -1;
        }
        // An empty callback is allowed for a statement without parameters; calling it would throw.
        if (bind) bind(*cmd);
        if (!cmd->Execute()) {
            error = cmd->LastError();
            return -1;
        }
        // Zero is a success that changed no row, so callers must test for a negative result.
        return cmd->RowsAffected();
    } catch (const std::exception& e) {
        error = e.what();
        return -1;
    }
}

bool RunQuery(IDBMechanism* db, const std::string& sql, const TBindParams& bind, const TReadRows& read,
              std::string& error) {
    try {
        auto q = db->NewQuery(sql);
        if (!q) {
            error = db->LastError();
            return false;
        }
        if (bind) bind(*q);
        if (!q->Open()) {
            error = q->LastError();
            return false;
        }
        if (read) read(*q);
        // Tested after read because a loop that stops at Eof cannot tell the last row from a
        // failed step.
        if (!q->Success()) {
            error = q->LastError();
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

bool ReadHostDB(IGlobalAccess* global, const std::string& sql, const TBindParams& bind, const TReadRows& read,
                const std::string& failText, std::string& message) {
    try {
        // RunQuery catches its own exceptions; the outer try covers getting the database.
        auto db = global ? global->GetDB() : ComPtr<IDBMechanism>();
        if (!db) {
            message = "没有可用的数据库。";
            return false;
        }
        std::string error;
        if (RunQuery(db.get(), sql, bind, read, error)) return true;
        message = failText + error;
        return false;
    } catch (const std::exception& e) {
        message = failText + e.what();
        return false;
    }
}

}  // namespace taxdecl::host
