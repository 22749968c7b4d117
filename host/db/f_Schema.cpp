// Schema versioning
// -----------------
// The schema is a list of numbered steps (f_SchemaSteps.h, one source file
// per step). The number of the last step applied is kept in the database
// header (PRAGMA user_version); a new file has 0. EnsureSchema runs, in
// one transaction, every step whose number is above the stored one and
// then stores the new number, so a failing step leaves the file exactly as
// it was.
//
// Rules for later steps:
// - Never edit a released step; append step N+1 (a new f_SchemaV<N+1>.cpp)
//   with ALTER TABLE / CREATE statements (and data fixes) that turn
//   version N into N+1.
// - Names are the system's own, upper case; money columns are REAL yuan
//   (the database service hands them out as scaled Currency); text columns
//   default to '' and amounts to 0; NOT NULL only on key columns, so a
//   writer that binds NULL for an empty value is not refused.
// - A database with a higher number than this program knows is refused:
//   an older program must not write to a newer file.
// - A step is a script, or code run on the database where a script cannot
//   say it (rebuilding a table from its stored definition, step 7).
// - A step that adds a column to a table an amendment backs up adds it to
//   the table's backup table BK_<table> too (step 7 lists them).

#include "host/db/f_Schema.h"

#include <vector>

#include "host/db/f_SchemaSteps.h"
#include "host/db/f_SqliteDB.h"

namespace taxdecl::host {
namespace {

struct TMigration {
    int32_t version;
    std::string script;
    bool (*apply)(IDBMechanism* db, std::string& why) = nullptr;
};

const std::vector<TMigration>& migrations() {
    static const std::vector<TMigration> steps = {
        {1, SchemaV1Reports() + SchemaV1DetailTable("ZCGZXJMXB") + SchemaV1DetailTable("QNYCXSR") +
                SchemaV1DetailTable("NTBCB") + SchemaV1Host()},
        {2, SchemaV2()},
        {3, SchemaV3Dictionaries() + SchemaV3Items() + SchemaV3TaxNsr()},
        {4, SchemaV4Feedback()},
        {5, Schema12W()},
        {6, SchemaV6Categories()},
        {7, {}, SchemaV7Amend},
        {8, SchemaV8InFlight()},
        {9, {}, SchemaV9Void},
    };
    return steps;
}

// The stored version, or -1 with the reason in why.
int32_t readVersion(IDBMechanism* db, std::string& why) {
    auto q = db->NewQuery("PRAGMA user_version");
    if (!q || !q->Open() || q->Eof()) {
        why = "cannot read the schema version: " + (q ? q->LastError() : db->LastError());
        return -1;
    }
    return static_cast<int32_t>(q->AsInteger(0));
}

}  // namespace

int32_t LatestSchemaVersion() { return migrations().back().version; }

std::string SchemaScript(int32_t version) {
    for (const auto& step : migrations())
        if (step.version == version) return step.script;
    return {};
}

int32_t SchemaVersion(IDBMechanism* db) {
    std::string ignored;
    return db ? readVersion(db, ignored) : -1;
}

int32_t EnsureSchema(IDBMechanism* db, std::string& error) { return MigrateSchema(db, LatestSchemaVersion(), error); }

int32_t MigrateSchema(IDBMechanism* db, int32_t target, std::string& error) {
    if (!db) {
        error = "no database";
        return -1;
    }
    const int32_t latest = LatestSchemaVersion();
    if (target < 0 || target > latest) {
        error = "no schema version " + std::to_string(target);
        return -1;
    }
    auto tooNew = [&](int32_t v) {
        error = "数据库的结构版本 " + std::to_string(v) + " 比本程序的 " + std::to_string(latest) +
                " 新，请使用新版本的 taxdecl";
        return -1;
    };
    int32_t current = readVersion(db, error);
    if (current < 0) return -1;
    if (current > latest) return tooNew(current);
    if (current >= target) return 0;

    if (db->StartTransaction() != 0) {
        error = "cannot start the schema transaction: " + db->LastError();
        return -1;
    }
    auto abandon = [&](const std::string& why) {
        error = why;
        db->Rollback();
        return -1;
    };
    // Read again under the write lock: another process may have migrated.
    std::string why;
    current = readVersion(db, why);
    if (current < 0) return abandon(why);
    if (current > latest) {
        db->Rollback();
        return tooNew(current);
    }
    for (const auto& step : migrations()) {
        if (step.version <= current || step.version > target) continue;
        if ((!step.script.empty() && ExecScript(db, step.script, why) != 0) || (step.apply && !step.apply(db, why)))
            return abandon("schema step " + std::to_string(step.version) + ": " + why);
    }
    auto store = db->NewCommand("PRAGMA user_version = " + std::to_string(target > current ? target : current));
    if (!store || !store->Execute())
        return abandon("cannot store the schema version: " + (store ? store->LastError() : db->LastError()));
    if (db->Commit() != 0) return abandon("cannot commit the schema: " + db->LastError());
    return 0;
}

int32_t RefreshStatistics(IDBMechanism* db, std::string& error) {
    if (!db) {
        error = "no database";
        return -1;
    }
    for (const char* table : {"ZCGZXJMXB", "QNYCXSR", "NTBCB", "NSRJCXXZB", "KJSDSBGB"}) {
        auto cmd = db->NewCommand(std::string("ANALYZE ") + table);
        if (!cmd->Execute()) {
            error = cmd->LastError();
            return -1;
        }
    }
    return 0;
}

}  // namespace taxdecl::host
