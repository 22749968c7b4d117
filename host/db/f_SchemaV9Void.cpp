// Version 9 of the schema: what voiding a declaration needs. A voided
// declaration's rows stay in SBZB (SBBZ 3) as its history, and the record
// that takes their place has the same month, category and amendment count,
// so the key is unique only among the rows not voided. SQLite cannot drop
// a table constraint, so SBZB is made again with its rows; its void
// requests (SBZFXX, whose rows would go with their records when SBZB is
// dropped) are set aside and put back with their ids. The agent gets the
// indicator that it may request voids (ZFBZ, 1 = yes).
#include <string>

#include "host/db/f_SchemaSteps.h"

namespace taxdecl::host {
namespace {

// The columns of SBZB at version 8, in their order.
constexpr const char* kColumns =
    "ID, KJYWRID, SDYF, BBLB, BBMC, XZCS, SBYF, SBCS, SBLX, SBBZ, SBZT, SBQD, SBSJ, FKQD, FKSJ, SBFKXX, FKLYXX, "
    "JKZT, KKFKXX, YKKJE, YKJE, NSRS, WJSE, WYSBH, BMBH, SDXX, ZFSRE, NSRC, SCXX, SBZTMC, SJBG, FKBS, ZTRUN, "
    "ZTSJ, ZTFS";

constexpr const char* kCreate = R"SQL(CREATE TABLE SBZB (
    ID INTEGER PRIMARY KEY,
    KJYWRID INTEGER NOT NULL,
    SDYF TEXT NOT NULL,
    BBLB TEXT NOT NULL,
    BBMC TEXT DEFAULT '',
    XZCS INTEGER NOT NULL DEFAULT 0,
    SBYF TEXT DEFAULT '',
    SBCS INTEGER DEFAULT 0,
    SBLX INTEGER DEFAULT 0,
    SBBZ INTEGER DEFAULT 0,
    SBZT INTEGER DEFAULT 0,
    SBQD INTEGER DEFAULT 0,
    SBSJ TEXT DEFAULT '',
    FKQD INTEGER DEFAULT 0,
    FKSJ TEXT DEFAULT '',
    SBFKXX TEXT DEFAULT '',
    FKLYXX TEXT DEFAULT '',
    JKZT INTEGER DEFAULT 0,
    KKFKXX TEXT DEFAULT '',
    YKKJE REAL DEFAULT 0,
    YKJE REAL DEFAULT 0,
    NSRS INTEGER DEFAULT 0,
    WJSE REAL DEFAULT 0,
    WYSBH TEXT DEFAULT '',
    BMBH TEXT DEFAULT '',
    SDXX TEXT DEFAULT '',
    ZFSRE REAL DEFAULT 0,
    NSRC INTEGER DEFAULT 0,
    SCXX TEXT DEFAULT '',
    SBZTMC TEXT DEFAULT '',
    SJBG INTEGER DEFAULT 0,
    FKBS TEXT DEFAULT '',
    ZTRUN TEXT DEFAULT '',
    ZTSJ TEXT DEFAULT '',
    ZTFS TEXT DEFAULT ''
))SQL";

bool run(IDBMechanism* db, const std::string& sql, std::string& why) {
    auto cmd = db->NewCommand(sql);
    if (cmd && cmd->Execute()) return true;
    why = sql.substr(0, 80) + ": " + (cmd ? cmd->LastError() : db->LastError());
    return false;
}

}  // namespace

bool SchemaV9Void(IDBMechanism* db, std::string& why) {
    const std::string columns = kColumns;
    const char* const steps[] = {
        "CREATE TABLE SBZFXX_V8 AS SELECT * FROM SBZFXX",
        "DELETE FROM SBZFXX",
        nullptr,  // the records set aside
        "DROP TABLE SBZB",
        kCreate,
        nullptr,  // the records put back
        "DROP TABLE SBZB_V8",
        "CREATE INDEX IX_SBZB_WYSBH ON SBZB (WYSBH)",
        "CREATE UNIQUE INDEX UX_SBZB_KEY ON SBZB (KJYWRID, SDYF, BBLB, XZCS) WHERE SBBZ <> 3",
        "CREATE INDEX IX_SBZB_KJYWRID_SDYF_BBLB ON SBZB (KJYWRID, SDYF, BBLB, XZCS)",
        "INSERT INTO SBZFXX SELECT * FROM SBZFXX_V8",
        "DROP TABLE SBZFXX_V8",
        "ALTER TABLE KJYWRXX ADD COLUMN ZFBZ INTEGER DEFAULT 1",
    };
    int placeholder = 0;
    for (const char* step : steps) {
        std::string sql;
        if (step)
            sql = step;
        else if (placeholder++ == 0)
            sql = "CREATE TABLE SBZB_V8 AS SELECT " + columns + " FROM SBZB";
        else
            sql = "INSERT INTO SBZB (" + columns + ") SELECT " + columns + " FROM SBZB_V8 ORDER BY ID";
        if (!run(db, sql, why)) return false;
    }
    return true;
}

}  // namespace taxdecl::host
