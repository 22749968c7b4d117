// Amending, revoking and voiding annual declarations. Table names come
// from the host's annual report manager and column names from the
// database; the taxpayer's keys are bound parameters.
#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "annual/f_12WDeclareFeedBackMgrImpl.h"
#include "annual/f_12WSupport.h"
#include "amend/f_AmendSupport.h"
#include "frame/f_Convert.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_MessageText.h"
#include "frame/f_SqlFormat.h"

namespace taxdecl {
namespace {

// The host keeps each table's backups in the table of this suffix.
constexpr const char* kBackupSuffix = "_BAK";

// BG, XZCS.
constexpr const char* kSqlDeleteGeneration =
    "DELETE FROM %s WHERE KJYWRID=:KJYWRID AND SDNF=:SDNF AND NsrID=:NSRID AND XZCS=%d ";
// The condition is false for every row, so the result is empty but still describes the table's
// fields, which is the part Columns reads.
constexpr const char* kSqlColumns = "SELECT * FROM %s WHERE 1=0 ";
// BG, target list, column list, XZCS, T.
constexpr const char* kSqlBackup =
    "INSERT INTO %s(%s) SELECT %s, %d FROM %s WHERE KJYWRID=:KJYWRID AND SDNF=:SDNF AND NsrID=:NSRID ";
// T, SBZT, SBLX, SBCS.
constexpr const char* kSqlUpdateAmended =
    "UPDATE %s SET SBZT=%d,SBLX=%d,SBCS=%d,WYSBH=:WYSBH WHERE KJYWRID=:KJYWRID AND SDNF=:SDNF AND NsrId=:NSRID ";
// T.
constexpr const char* kSqlDeleteData = "DELETE FROM %s WHERE KJYWRID=:KJYWRID AND SDNF=:SDNF AND NsrID=:NSRID ";
// T, list, list, BG, XZCS (detail table) or SBCS (report table).
constexpr const char* kSqlRestoreDetail =
    "INSERT INTO %s(%s) SELECT %s FROM %s WHERE KJYWRID=:KJYWRID AND SDNF=:SDNF AND NsrID=:NSRID AND XZCS=%d";
// A report row takes its own SBCS along into the backup, so its generation can be picked by that
// column. Detail rows are picked by the XZCS tag that the backup statement adds.
constexpr const char* kSqlRestoreReport =
    "INSERT INTO %s(%s) SELECT %s FROM %s WHERE KJYWRID=:KJYWRID AND SDNF=:SDNF AND NsrID=:NSRID AND SBCS=%d ";
// BG, SBCS (report backup) or XZCS (detail backup): the revoked generation.
constexpr const char* kSqlDeleteReportGeneration =
    "DELETE FROM %s WHERE KJYWRID=:KJYWRID AND SDNF=:SDNF AND NsrID=:NSRID AND SBCS=%d ";
// BG, r: the generations from r up.
constexpr const char* kSqlDeleteReportFrom =
    "DELETE FROM %s WHERE KJYWRID=:KJYWRID AND SDNF=:SDNF AND NsrID=:NSRID AND SBCS>=%d ";
// The detail counterpart of the statement above: with r = 2 it removes generations 2, 3 and up and
// leaves generation 1.
constexpr const char* kSqlDeleteDetailFrom =
    "DELETE FROM %s WHERE KJYWRID=:KJYWRID AND SDNF=:SDNF AND NsrID=:NSRID AND XZCS>=%d ";
// Report BG, lowest generation: the lowest backup at or above the count.
constexpr const char* kSqlLowestGeneration =
    "SELECT MIN(SBCS) FROM %s WHERE KJYWRID=:KJYWRID AND SDNF=:SDNF AND NsrID=:NSRID AND SBCS>=%d ";
// Asked before a revocation deletes data. COUNT answers 0 when nothing matches, so a missing
// generation can be told from a failed query.
constexpr const char* kSqlCountGeneration =
    "SELECT COUNT(*) FROM %s WHERE KJYWRID=:KJYWRID AND SDNF=:SDNF AND NsrID=:NSRID AND SBCS=%d ";
// T, SBZT, SBLX, SBCS.
constexpr const char* kSqlUpdateVoided =
    "UPDATE %s SET SBZT=%d,SBLX=%d,SBCS=%d,WYSBH=:WYSBH,FKXX=:FKXX WHERE KJYWRID=:KJYWRID AND SDNF=:SDNF AND "
    "NsrID=:NSRID ";

constexpr const char* kMsgEmpty = "没有可处理的数据。";
constexpr const char* kMsgEmptyRevoke = "没有可处理的数据！";
// The placeholders take GetNSRXM, GetZZHM, the table name and the year, in that order. The column
// message below has no year, because the fields are read per table and not per year.
constexpr const char* kMsgDelete = "删除%s[%s]的[%s]表[%s]年份数据出错，请联系服务商。";
constexpr const char* kMsgColumns = "查询%s[%s]的[%s]表字段信息出错，请联系服务商。";
constexpr const char* kMsgBackup = "备份%s[%s]的[%s]表[%s]年份数据出错，请联系服务商。";
constexpr const char* kMsgRestore = "恢复%s[%s]的[%s]表[%s]年份数据出错，请联系服务商。";
constexpr const char* kMsgUpdate = "更新%s[%s]的[%s]表[%s]年份数据的申报次数出错，请联系服务商。";
constexpr const char* kProgressBackup = "正在备份原有数据";
// The first number is i + 1, so the second record of five shows as [2/5].
constexpr const char* kProgressBackupItem = "[%d/%d]正在备份%s[%s]";
constexpr const char* kProgressRestoreItem = "[%d/%d]正在恢复%s[%s]";
constexpr const char* kVoidedText = "申报已作废";

// Binds the three keys that pick one record's rows. The names must match the placeholders in the
// statements above; SDNF goes in as text, the other two as integers.
void BindKeys(IDBParams* params, I12WReport* report) {
    params->SetParamInteger("KJYWRID", report->GetKJYWRID());
    params->SetParamText("SDNF", report->GetSDNF());
    params->SetParamInteger("NSRID", report->GetNSRID());
}

// Runs a statement on the report's rows; rows receives the rows changed.
bool Run(IDBMechanism* db, const std::string& sql, I12WReport* report, int64_t* rows = nullptr,
         const std::vector<std::pair<std::string, std::string>>& texts = {}) {
    // A null command and a failed Execute end in the same log line and false. The error text comes
    // from the command if there is one, otherwise from the connection.
    auto cmd = db->NewCommand(sql);
    if (cmd) {
        BindKeys(cmd.get(), report);
        for (const auto& [name, value] : texts) cmd->SetParamText(name, value);
        if (cmd->Execute()) {
            // Written on success alone, so a caller that checks the number presets it to 0.
            if (rows) *rows = cmd->RowsAffected();
            return true;
        }
    }
    LogError(sql + "：" + (cmd ? cmd->LastError() : db->LastError()));
    return false;
}

// A number from the report's rows, nullopt when the query fails; a NULL
// answer gives the fallback.
std::optional<int64_t> Number(IDBMechanism* db, const std::string& sql, I12WReport* report, int64_t nullValue) {
    // Opens the query with the record's keys and reads the first field of the first row. Callers
    // must keep nullopt, a failed query, apart from the fallback value, an answer of nothing.
    auto q = db->NewQuery(sql);
    if (q) {
        BindKeys(q.get(), report);
        if (q->Open()) {
            // MIN over no matching rows still returns one row, holding NULL. With nullValue 0 that
            // becomes 0, which the void reads as no backup found.
            int64_t value = q->Eof() || q->IsNull(0) ? nullValue : q->AsInteger(0);
            q->Close();
            return value;
        }
    }
    LogError(sql + "：" + (q ? q->LastError() : db->LastError()));
    return std::nullopt;
}

// Compares without regard to case, since databases differ in how they report column names. The
// unsigned char parameter keeps toupper defined for bytes above 127.
bool IsXzcs(const std::string& name) {
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    return upper == "XZCS";
}

// The table's columns in column order, without an XZCS of its own: that
// name belongs to the backup's generation tag.
bool Columns(IDBMechanism* db, const std::string& table, std::vector<std::string>& names) {
    // Cleared first so that a failed call does not leave names from an earlier table in the list.
    names.clear();
    const std::string sql = FormatSql(kSqlColumns, table);
    auto q = db->NewQuery(sql);
    if (!q || !q->Open()) {
        LogError(sql + "：" + (q ? q->LastError() : db->LastError()));
        return false;
    }
    // If the table's own XZCS stayed in, the backup statement would name that column twice, once
    // from this list and once for the tag.
    for (int32_t i = 0; i < q->FieldCount(); ++i)
        if (!IsXzcs(q->FieldName(i))) names.push_back(q->FieldName(i));
    q->Close();
    // An empty list counts as failure, because no INSERT or SELECT could be built from it.
    return !names.empty();
}

// The copied columns of each table, read once per operation rather than
// once per taxpayer.
class TColumnCache {
public:
    // The connection is held as a plain pointer, so the cache must not outlive it. The amendment
    // steps keep both as locals, with the cache declared after the connection and thus destroyed
    // first.
    explicit TColumnCache(IDBMechanism* db) : db_(db) {}
    // Returns null when the columns cannot be read. The pointer stays valid while further tables
    // are added, because inserting into a std::map does not move its existing elements.
    const std::vector<std::string>* Of(const std::string& table) {
        if (auto it = known_.find(table); it != known_.end()) return &it->second;
        std::vector<std::string> names;
        // A failure is not stored, so a later request for the same table queries again.
        if (!Columns(db_, table, names)) return nullptr;
        return &known_.emplace(table, std::move(names)).first->second;
    }

private:
    IDBMechanism* db_;
    std::map<std::string, std::vector<std::string>> known_;
};

// One main table with its backup. The report flag decides which statements apply: report backups
// are selected by SBCS, detail backups by XZCS.
struct TTable {
    std::string name;
    bool report;  // the annual report table, else the detail table
    std::string Backup() const { return name + kBackupSuffix; }
};

// The report table must stay first: the callers take tables.front() for the generation lookups and
// for the status update.
std::vector<TTable> Tables(I12WDLReportManager* manager) {
    return {{manager->GetReportTableName(), true}, {manager->GetItemTableName(), false}};
}

}  // namespace

// The frame around the three operations: it prepares the manager, opens a transaction unless the
// caller already has one, runs the body and commits on 0. The body does its work through the same
// host database, so the records of the list succeed or fail together when the transaction is
// opened here.
int32_t T12WDeclareFeedMgr::RunAmendment(const char* method, I12WReportList* list, IProgressView* view,
                                         const std::function<int32_t(IProgressView*)>& body) {
    return RunMethod<int32_t>(FErrorInfo.get(), method, -1, [&]() -> int32_t {
        if (FErrorInfo) FErrorInfo->Clear();
        (void)list;
        // Done ahead of the transaction, so a manager that cannot be prepared leaves nothing to
        // roll back.
        auto manager = annual::DLReportManager();
        if (!manager->IsReady() && manager->Prepare() != 0) {
            CopyError(manager->GetErrorInfo().get(), FErrorInfo.get());
            return -1;
        }
        ComPtr<IProgressView> progress = ViewOrSilent(view);
        auto db = HostDB();
        // A depth above 0 means the caller has a transaction open. Commit and rollback are then
        // left to that caller, who learns of a failure from the result.
        const bool own = db->TransactionDepth() == 0;
        if (own && db->StartTransaction() != 0) {
            SetError(FErrorInfo.get(), ErrUserAction, "开始数据库事务失败：" + db->LastError());
            return -1;
        }
        // Starts as true under a caller's transaction, which turns the guard below into a no-op.
        // Otherwise it turns true after a successful commit and not before, so a failing body, an
        // exception or a failed commit ends in a rollback.
        bool settled = !own;
        amend::TFinally rollback([&] {
            if (!settled) db->Rollback();
        });
        int32_t result = body(progress.get());
        if (own) {
            // A nonzero result skips the commit and is returned as it is; the guard rolls back on
            // the way out.
            if (result == 0) {
                if (db->Commit() != 0) {
                    SetError(FErrorInfo.get(), ErrUserAction, "提交数据库事务失败：" + db->LastError());
                    return -1;
                }
                settled = true;
            }
        }
        return result;
    });
}

// The unnamed number is accepted for the interface and has no effect here; the same holds for the
// two methods below.
int32_t T12WDeclareFeedMgr::AmendObjects(I12WReportList* list, int32_t, IProgressView* view) {
    return RunAmendment("T12WDeclareFeedMgr.AmendObjects", list, view,
                        [&](IProgressView* v) { return DoAmendObjects(list, v); });
}

int32_t T12WDeclareFeedMgr::RevokeAmendObjects(I12WReportList* list, int32_t, IProgressView* view) {
    return RunAmendment("T12WDeclareFeedMgr.RevokeAmendObjects", list, view,
                        [&](IProgressView* v) { return DoRevokeAmendObjects(list, v); });
}

// Here sbcs is the generation to go back to. It reaches DoInvalidAmendObjects as r, the lower
// bound for the backups it looks at.
int32_t T12WDeclareFeedMgr::InvalidAmendObjects(I12WReportList* list, int32_t sbcs, int32_t, IProgressView* view) {
    return RunAmendment("T12WDeclareFeedMgr.InvalidAmendObjects", list, view,
                        [&](IProgressView* v) { return DoInvalidAmendObjects(list, sbcs, v); });
}

// Saves each record's present rows as generation c, its current SBCS, then raises the report row
// to n = c + 1. A record at SBCS 1 thus leaves generation 1 in the backups and continues as 2, and
// a later revocation finds that copy at 2 - 1.
int32_t T12WDeclareFeedMgr::DoAmendObjects(I12WReportList* list, IProgressView* view) {
    return RunMethod<int32_t>(FErrorInfo.get(), "T12WDeclareFeedMgr.DoAmendObjects", -1, [&]() -> int32_t {
        if (!list || list->Count() == 0) {
            SetError(FErrorInfo.get(), ErrUserAction, kMsgEmpty);
            return -1;
        }
        auto manager = annual::DLReportManager();
        const auto tables = Tables(manager.get());
        auto db = HostDB();
        TColumnCache columnsOf(db.get());
        const int32_t count = list->Count();
        TProgressScope progress(view, kProgressBackup, count);
        for (int32_t i = 0; i < count; ++i) {
            auto report = list->Item(i);
            // The message counts from 1, as the progress text does. The exception leaves the loop
            // before this record is touched.
            if (!report) throw std::runtime_error("申报表列表的第" + std::to_string(i + 1) + "项为空！");
            const std::string name = report->GetNSRXM(), number = report->GetZZHM(), year = report->GetSDNF();
            const int32_t c = report->GetSBCS(), n = c + 1;
            progress.Position(i);
            progress.Text(FormatMessageText(kProgressBackupItem, {i + 1, count, name, number}));
            for (const TTable& t : tables) {
                // Clears an older copy tagged c first. Without this, amending again after the
                // count has come back to c would store the generation twice, and a restore would
                // insert both copies. XZCS serves for both tables here because the copy below tags
                // both.
                if (!Run(db.get(), FormatSql(kSqlDeleteGeneration, t.Backup(), c), report.get())) {
                    SetError(FErrorInfo.get(), ErrUserAction,
                             FormatMessageText(kMsgDelete, {name, number, t.Backup(), year}));
                    return -1;
                }
                const std::vector<std::string>* known = columnsOf.Of(t.name);
                if (!known) {
                    SetError(FErrorInfo.get(), ErrUserAction, FormatMessageText(kMsgColumns, {name, number, t.name}));
                    return -1;
                }
                const std::vector<std::string>& columns = *known;
                std::vector<std::string> target = columns;
                // The tag goes last because the statement selects the number c after the column
                // list. With columns A and B and c = 1, the target A, B, XZCS is filled from A, B,
                // 1. Naming the columns makes the backup's own column order irrelevant, but the
                // backup must have each of them.
                target.emplace_back("XZCS");
                const std::string copy =
                    FormatSql(kSqlBackup, {t.Backup(), SqlNames(target), SqlNames(columns), c, t.name});
                // The copy has to run before the update below, so that the backup keeps the old
                // SBZT, SBLX, SBCS and WYSBH.
                if (!Run(db.get(), copy, report.get())) {
                    SetError(FErrorInfo.get(), ErrUserAction,
                             FormatMessageText(kMsgBackup, {name, number, t.name, year}));
                    return -1;
                }
            }
            // Derived from the present number with the same 1 and n that the update writes to SBLX
            // and SBCS. An empty result stops the run before the report row is changed.
            auto renewed = annual::RenewWysbh(report->GetWYSBH(), 1, n);
            if (!renewed) throw std::runtime_error("申报表的唯一申报号[" + report->GetWYSBH() + "]不完整。");
            int64_t rows = 0;
            const std::string update = FormatSql(kSqlUpdateAmended, tables.front().name, 0, 1, n);
            // Exactly one report row must change. Zero would mean that the keys match no row, more
            // than one that they do not single out a declaration; both end the run.
            if (!Run(db.get(), update, report.get(), &rows, {{"WYSBH", *renewed}}) || rows != 1) {
                SetError(FErrorInfo.get(), ErrUserAction,
                         FormatMessageText(kMsgUpdate, {name, number, tables.back().name, year}));
                return -1;
            }
            // The list is not reloaded after an amendment, so the object takes over the values
            // just written to its row.
            report->SetSBZT(0);
            report->SetSBLX(1);
            report->SetSBCS(n);
            report->SetWYSBH(*renewed);
        }
        ProcessMessages();
        return 0;
    });
}

// Undoes the latest amendment: the present rows of both tables are replaced by generation SBCS -
// 1, which then leaves the backups. The restored report row brings back its former status, count
// and WYSBH, so no update follows.
int32_t T12WDeclareFeedMgr::DoRevokeAmendObjects(I12WReportList* list, IProgressView* view) {
    return RunMethod<int32_t>(FErrorInfo.get(), "T12WDeclareFeedMgr.DoRevokeAmendObjects", -1, [&]() -> int32_t {
        if (!list || list->Count() == 0) {
            SetError(FErrorInfo.get(), ErrUserAction, kMsgEmptyRevoke);
            return -1;
        }
        auto manager = annual::DLReportManager();
        const auto tables = Tables(manager.get());
        auto db = HostDB();
        TColumnCache columnsOf(db.get());
        const int32_t count = list->Count();
        {
            // The enclosing block ends the progress scope before the list is reloaded.
            TProgressScope progress(view, kProgressBackup, count);
            for (int32_t i = 0; i < count; ++i) {
                auto report = list->Item(i);
                if (!report) throw std::runtime_error("申报表列表的第" + std::to_string(i + 1) + "项为空！");
                const std::string name = report->GetNSRXM(), number = report->GetZZHM(), year = report->GetSDNF();
                // The amendment stored its copy under the count before the increase, so a record
                // now at 3 returns to generation 2.
                const int32_t k = report->GetSBCS() - 1;
                progress.Position(i);
                progress.Text(FormatMessageText(kProgressRestoreItem, {i + 1, count, name, number}));
                // Nothing is deleted unless the generation to restore is there.
                auto present =
                    Number(db.get(), FormatSql(kSqlCountGeneration, tables.front().Backup(), k), report.get(), 0);
                // A failed query and a count of zero are treated alike. The report backup alone is
                // checked, not the detail backup.
                if (!present || *present == 0) {
                    SetError(FErrorInfo.get(), ErrUserAction,
                             FormatMessageText(kMsgRestore, {name, number, tables.front().name, year}));
                    return -1;
                }
                for (const TTable& t : tables) {
                    // The present rows must go first, otherwise the restored ones would stand
                    // beside them under the same keys.
                    if (!Run(db.get(), FormatSql(kSqlDeleteData, t.name), report.get())) {
                        SetError(FErrorInfo.get(), ErrUserAction,
                                 FormatMessageText(kMsgDelete, {name, number, t.name, year}));
                        return -1;
                    }
                    const std::vector<std::string>* known = columnsOf.Of(t.name);
                    if (!known) {
                        SetError(FErrorInfo.get(), ErrUserAction,
                                 FormatMessageText(kMsgColumns, {name, number, t.name}));
                        return -1;
                    }
                    const std::vector<std::string>& columns = *known;
                    // The same column list serves as target and source. It lacks XZCS, so the
                    // backup's tag is not carried into the main table.
                    const std::string restore = FormatSql(t.report ? kSqlRestoreReport : kSqlRestoreDetail,
                                                          {t.name, SqlNames(columns), SqlNames(columns), t.Backup(), k});
                    if (!Run(db.get(), restore, report.get())) {
                        SetError(FErrorInfo.get(), ErrUserAction,
                                 FormatMessageText(kMsgRestore, {name, number, t.name, year}));
                        return -1;
                    }
                    // Only the revoked generation goes: earlier ones stay for a void.
                    const std::string drop =
                        FormatSql(t.report ? kSqlDeleteReportGeneration : kSqlDeleteGeneration, t.Backup(), k);
                    if (!Run(db.get(), drop, report.get())) {
                        SetError(FErrorInfo.get(), ErrUserAction,
                                 FormatMessageText(kMsgDelete, {name, number, t.Backup(), year}));
                        return -1;
                    }
                }
            }
        }
        // The restored values came from the database, so the objects in the list are still out of
        // date. The reload runs inside the transaction, and its failure fails the whole operation.
        if (manager->ReloadReports(list) != 0) {
            CopyError(manager->GetErrorInfo().get(), FErrorInfo.get());
            return -1;
        }
        return 0;
    });
}

// Puts back the lowest stored generation from r up, drops the backups from r up, and resets the
// report row to count 1 with a new WYSBH. With r = 2 and generations 1, 3 and 4 stored, it
// restores 3, deletes 3 and 4 and keeps 1.
int32_t T12WDeclareFeedMgr::DoInvalidAmendObjects(I12WReportList* list, int32_t r, IProgressView* view) {
    return RunMethod<int32_t>(FErrorInfo.get(), "T12WDeclareFeedMgr.DoInvalidAmendObjects", -1, [&]() -> int32_t {
        if (!list || list->Count() == 0) {
            SetError(FErrorInfo.get(), ErrUserAction, kMsgEmpty);
            return -1;
        }
        auto manager = annual::DLReportManager();
        const auto tables = Tables(manager.get());
        auto db = HostDB();
        TColumnCache columnsOf(db.get());
        const int32_t count = list->Count();
        {
            TProgressScope progress(view, kProgressBackup, count);
            for (int32_t i = 0; i < count; ++i) {
                auto report = list->Item(i);
                if (!report) throw std::runtime_error("申报表列表的第" + std::to_string(i + 1) + "项为空！");
                const std::string name = report->GetNSRXM(), number = report->GetZZHM(), year = report->GetSDNF();
                progress.Position(i);
                progress.Text(FormatMessageText(kProgressRestoreItem, {i + 1, count, name, number}));
                // A record with a count of 1 or less skips the backups and goes straight to the
                // update.
                if (report->GetSBCS() > 1) {
                    // The count also rises on refused declarations, which
                    // leave no backup: the lowest generation from r up is
                    // the one to restore, and without any the data stay.
                    auto lowest =
                        Number(db.get(), FormatSql(kSqlLowestGeneration, tables.front().Backup(), r), report.get(), 0);
                    // Only a failed query ends the run here. Finding no generation gives 0, which
                    // is a valid answer.
                    if (!lowest) {
                        SetError(FErrorInfo.get(), ErrUserAction,
                                 FormatMessageText(kMsgRestore, {name, number, tables.front().name, year}));
                        return -1;
                    }
                    const int64_t g = *lowest;
                    // With g = 0 the loop runs over an empty list, so both tables and their
                    // backups stay as they are, while the update below still takes place.
                    for (const TTable& t : g > 0 ? tables : std::vector<TTable>{}) {
                        if (!Run(db.get(), FormatSql(kSqlDeleteData, t.name), report.get())) {
                            SetError(FErrorInfo.get(), ErrUserAction,
                                     FormatMessageText(kMsgDelete, {name, number, t.name, year}));
                            return -1;
                        }
                        const std::vector<std::string>* known = columnsOf.Of(t.name);
                        if (!known) {
                            SetError(FErrorInfo.get(), ErrUserAction,
                                     FormatMessageText(kMsgColumns, {name, number, t.name}));
                            return -1;
                        }
                        const std::vector<std::string>& columns = *known;
                        // Restores by g, the generation found, and not by r, for which there may
                        // be no backup.
                        const std::string restore =
                            FormatSql(t.report ? kSqlRestoreReport : kSqlRestoreDetail,
                                      {t.name, SqlNames(columns), SqlNames(columns), t.Backup(), g});
                        if (!Run(db.get(), restore, report.get())) {
                            SetError(FErrorInfo.get(), ErrUserAction,
                                     FormatMessageText(kMsgRestore, {name, number, t.name, year}));
                            return -1;
                        }
                        // Deletes from r and not from g. As g is the lowest report generation from
                        // r up, both bounds remove the same report backups.
                        const std::string drop =
                            FormatSql(t.report ? kSqlDeleteReportFrom : kSqlDeleteDetailFrom, t.Backup(), r);
                        if (!Run(db.get(), drop, report.get())) {
                            SetError(FErrorInfo.get(), ErrUserAction,
                                     FormatMessageText(kMsgDelete, {name, number, t.Backup(), year}));
                            return -1;
                        }
                    }
                }
                // Must follow the restore, since the restored row brings its old WYSBH and count
                // along. After restoring generation 3, for example, the update sets SBCS from 3 to
                // 1.
                const std::string fresh = manager->NewWYSBH(0, 1, "SB0627");
                if (fresh.empty()) throw std::runtime_error("生成唯一申报号失败。");
                int64_t rows = 0;
                const std::string update = FormatSql(kSqlUpdateVoided, tables.front().name, 0, 0, 1);
                if (!Run(db.get(), update, report.get(), &rows, {{"WYSBH", fresh}, {"FKXX", kVoidedText}})) {
                    SetError(FErrorInfo.get(), ErrUserAction,
                             FormatMessageText(kMsgUpdate, {name, number, tables.front().name, year}));
                    return -1;
                }
                // Run succeeds even when no row matches, so the number is checked separately: one
                // record must have exactly one report row.
                if (rows != 1) {
                    SetError(FErrorInfo.get(), ErrUserAction,
                             FormatMessageText(kMsgRestore, {name, number, tables.front().name, year}));
                    return -1;
                }
            }
        }
        // Brings the objects in line with the rows after the loop, still before RunAmendment
        // commits. If it fails, a transaction opened there is rolled back.
        if (manager->ReloadReports(list) != 0) {
            CopyError(manager->GetErrorInfo().get(), FErrorInfo.get());
            return -1;
        }
        return 0;
    });
}

}  // namespace taxdecl
