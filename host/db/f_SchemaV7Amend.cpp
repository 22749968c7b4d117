// Version 7 of the schema: what amendments need. The data tables an
// amendment backs up keep their row ids unique for ever (AUTOINCREMENT):
// a revoke puts the saved ids back, and an id freed meanwhile and given to
// another month's row would make it fail. Each such table gets its backup
// table BK_<table>: the table's columns plus XZCS, no key (the same ids are
// saved once per amendment), an index on (KJYWRID, SDYF, XZCS).
//
// A later step that adds a column to one of these tables adds it to its
// backup table too (the restore copies the backup's columns back).
#include <string>
#include <vector>

#include "host/db/f_SchemaSteps.h"

namespace taxdecl::host {
namespace {

// Tables with an integer ID key, and every table an amendment backs up.
const std::vector<std::string> keyedTables = {"ZCGZXJMXB", "QNYCXSR",   "NTBCB",   "KJSDSBGB",
                                              "XSGZRSDB",  "TSHYGZXJB", "SYJKBXXX"};
const std::vector<std::string> backedUpTables = {"ZCGZXJMXB", "QNYCXSR",  "NTBCB",   "KJSDSBGB", "XSGZRSDB",
                                                 "TSHYGZXJB", "SYJKBXXX", "JMSXMXB", "SSXDMXB"};

std::string text(IDBMechanism* db, const std::string& sql, const std::string& table, std::string& why) {
    auto q = db->NewQuery(sql);
    q->SetParamText("T", table);
    if (!q->Open()) {
        why = q->LastError();
        return {};
    }
    return q->Eof() ? std::string() : q->AsString(0);
}

bool run(IDBMechanism* db, const std::string& sql, std::string& why) {
    auto cmd = db->NewCommand(sql);
    if (cmd && cmd->Execute()) return true;
    why = sql.substr(0, 80) + ": " + (cmd ? cmd->LastError() : db->LastError());
    return false;
}

// The table made again from its own definition with AUTOINCREMENT on its
// key, its rows, indexes and triggers kept.
bool rebuildWithAutoincrement(IDBMechanism* db, const std::string& table, std::string& why) {
    std::string create = text(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = :T", table, why);
    const std::string key = "ID INTEGER PRIMARY KEY";
    size_t at = create.find(key);
    size_t name = create.find("CREATE TABLE " + table);
    if (create.empty() || at == std::string::npos || name != 0) {
        if (why.empty()) why = "unexpected definition of " + table;
        return false;
    }
    if (create.compare(at + key.size(), 14, " AUTOINCREMENT") == 0) return true;
    create.insert(at + key.size(), " AUTOINCREMENT");
    const std::string fresh = table + "_V6";
    create.replace(0, 13 + table.size(), "CREATE TABLE " + fresh);
    std::vector<std::string> others;
    auto q = db->NewQuery(
        "SELECT sql FROM sqlite_master WHERE tbl_name = :T AND type IN ('index', 'trigger') AND sql IS NOT NULL "
        "ORDER BY type, name");
    q->SetParamText("T", table);
    if (!q->Open()) {
        why = q->LastError();
        return false;
    }
    for (; !q->Eof(); q->Next()) others.push_back(q->AsString(0));
    q->Close();
    if (!run(db, create, why) || !run(db, "INSERT INTO " + fresh + " SELECT * FROM " + table, why) ||
        !run(db, "DROP TABLE " + table, why) || !run(db, "ALTER TABLE " + fresh + " RENAME TO " + table, why))
        return false;
    for (const auto& sql : others)
        if (!run(db, sql, why)) return false;
    return true;
}

}  // namespace

bool SchemaV7Amend(IDBMechanism* db, std::string& why) {
    for (const auto& t : keyedTables)
        if (!rebuildWithAutoincrement(db, t, why)) return false;
    for (const auto& t : backedUpTables) {
        const std::string bk = "BK_" + t;
        if (!run(db, "CREATE TABLE " + bk + " AS SELECT * FROM " + t + " WHERE 0", why) ||
            !run(db, "ALTER TABLE " + bk + " ADD COLUMN XZCS INTEGER DEFAULT 0", why) ||
            !run(db, "CREATE INDEX IX_" + bk + "_KJYWRID_SDYF_XZCS ON " + bk + " (KJYWRID, SDYF, XZCS)", why))
            return false;
    }
    return true;
}

}  // namespace taxdecl::host
