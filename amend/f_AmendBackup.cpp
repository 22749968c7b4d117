// Backing up a category's data tables of a month when an amendment starts,
// and putting them back when it is revoked. Table names come from the
// AmendDeclareConfig file and column names from the database; both pass
// the statement formatter's name check.
#include <stdexcept>
#include <string>
#include <vector>

#include "amend/f_AmendClaim.h"
#include "amend/f_AmendDeclareImpl.h"
#include "amend/f_AmendSupport.h"
#include "frame/f_Convert.h"
#include "frame/f_DeclareCodes.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_MessageText.h"
#include "frame/f_SqlFormat.h"

namespace taxdecl {
namespace {

// BKTABLE, KJYWRID, SDYF, XZCS.
constexpr const char* kSqlDeleteBackup = "DELETE FROM %s WHERE KJYWRID=%d AND SDYF=%q AND XZCS=%d ";
// NAME (or BKTABLE): the columns, no rows.
constexpr const char* kSqlColumns = "SELECT * FROM %s WHERE 1=0 ";
// The restore reads its column list from the backup table with this, so XZCS comes back among the
// names and has to be taken out before the insert.
constexpr const char* kSqlBackupColumns = "SELECT * FROM %s WHERE 1=0";
// BKTABLE, target list, column list, XZCS, NAME, KJYWRID, SDYF.
constexpr const char* kSqlBackup = "INSERT INTO %s(%s) SELECT %s, %d FROM %s WHERE KJYWRID=%d AND SDYF=%q ";
// NAME, KJYWRID, SDYF.
constexpr const char* kSqlDeleteData = "DELETE FROM %s WHERE KJYWRID=%d AND SDYF=%q ";
// NAME, list, list, BKTABLE, KJYWRID, SDYF, XZCS.
constexpr const char* kSqlRestore = "INSERT INTO %s(%s) SELECT %s FROM %s WHERE KJYWRID=%d AND SDYF=%q AND XZCS=%d ";
// Appended to a filled statement of a partitioned table: CBBZ.
constexpr const char* kSqlCbbzCondition = "AND CBBZ=%d";
// Table, KJYWRID, SDYF.
constexpr const char* kSqlCountMonth = "select count (1) from %s where kjywrid = %d and sdyf = '%s'";

constexpr const char* kProgressBackup = "正在备份原有数据";
constexpr const char* kProgressBackupTable = "[%d/%d]正在备份%s[%s]表";
constexpr const char* kProgressRestore = "正在恢复原有数据";
constexpr const char* kProgressRestoreTable = "[%d/%d]正在恢复%s[%s]表";

// One configured table, read once.
struct TAmendTable {
    // The bktable holds copies of the rows of name plus an XZCS column telling which amendment
    // saved them, so one month can have several sets there.
    std::string name, display, bktable;
    // True adds the CBBZ condition to the deletes and copies, so rows of other partitions of the
    // month stay as they are.
    bool partitioned;
};

// Keeps the order of the configuration entry, which is the order in which tables are backed up and
// restored.
std::vector<TAmendTable> TablesOf(IXMLTablesType* entry) {
    std::vector<TAmendTable> out;
    for (int32_t i = 0; i < entry->Count(); ++i) {
        auto t = entry->GetTable(i);
        out.push_back({t->GetNAME(), t->GetDISPLAY(), t->GetBKTABLE(), TablePartitioned(t->GetCBBZ())});
    }
    return out;
}

// The condition on the partition in force, read afresh for each statement.
std::string Partition(const TAmendTable& table) {
    // An empty text leaves the statement as it is, so callers can append the result without asking
    // whether the table is partitioned.
    if (!table.partitioned) return {};
    // The condition starts without a blank, so each statement it is appended to must end with one.
    return FormatSql(kSqlCbbzCondition, HostDeclareInfoService()->GetCBBZ());
}

// Logs the failed statement but records nothing for the user; each caller sets the error that fits
// its step.
bool Run(IDBMechanism* db, const std::string& sql) {
    auto cmd = db->NewCommand(sql);
    if (cmd && cmd->Execute()) return true;
    // Without a command object there is no command error to read, so the text then comes from the
    // connection.
    LogError(sql + "：" + (cmd ? cmd->LastError() : db->LastError()));
    return false;
}

// The table's column names in column order; false when the query fails.
bool Columns(IDBMechanism* db, const std::string& sql, std::vector<std::string>& names) {
    // Cleared first, so a failed query leaves an empty list and no names of the table before.
    names.clear();
    auto q = db->NewQuery(sql);
    if (!q || !q->Open()) {
        LogError(sql + "：" + (q ? q->LastError() : db->LastError()));
        return false;
    }
    // The query's 1=0 condition yields no rows, but an opened result still describes its fields,
    // and those are all that is needed.
    for (int32_t i = 0; i < q->FieldCount(); ++i) names.push_back(q->FieldName(i));
    q->Close();
    return true;
}

}  // namespace

// Copies each table's rows of the month to its backup table, then stores the amended record. It
// opens no transaction itself: the caller's transaction takes back the tables already copied when
// a later step gives -1.
int32_t TAmendDeclare::DoStartAmendDeclare(IDeclareInfo* info, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TAmendDeclare.DoStartAmendDeclare", -1, [&]() -> int32_t {
        // Comes before the first write, so a record that has moved on leaves tables and backups
        // untouched.
        if (!amend::RecordStillAsRead(info, FErrorInfo.get())) return -1;
        ComPtr<IXMLTablesType> entry;
        if (DoGetAmendDeclareTables(info->GetBBLB(), entry) != 0) return -1;
        const std::vector<TAmendTable> tables = TablesOf(entry.get());
        auto db = HostDB();
        const int32_t n = static_cast<int32_t>(tables.size());
        const int32_t kjywrid = HostKjywrInfo()->GetKJYWRID();
        const std::string sdyf = info->GetSDYF();
        // The count of the new amendment, and the key that ties the saved rows to it. Amending a
        // record with XZCS 0 saves the rows under 1 and creates a record with XZCS 1; revoking
        // that record looks for rows under 1 again.
        const int32_t k = info->GetXZCS() + 1;
        TProgressScope progress(view, kProgressBackup, n);
        for (int32_t i = 0; i < n; ++i) {
            const TAmendTable& t = tables[static_cast<size_t>(i)];
            progress.Position(i);
            progress.Text(FormatMessageText(kProgressBackupTable, {i + 1, n, t.display, t.name}));
            // Must precede the delete: the change is noted only when the source still has rows of
            // the month, and afterwards they may be gone.
            DoCloudAppendModifyRecord(t.bktable, t.bktable, sdyf);
            // Removes rows left under the same count, which would otherwise be mixed with the new
            // copy. Copies saved under other counts stay.
            if (!Run(db.get(), FormatSql(kSqlDeleteBackup, t.bktable, kjywrid, sdyf, k) + Partition(t))) {
                SetError(FErrorInfo.get(), ErrClearTableData,
                         FormatMessageText(MsgClearTableData, {t.display, t.name, sdyf}));
                return -1;
            }
            std::vector<std::string> columns;
            // The names are read from the data table at run time, so every column it has must also
            // exist in the backup table, or the insert fails.
            if (!Columns(db.get(), FormatSql(kSqlColumns, t.name), columns)) {
                SetError(FErrorInfo.get(), ErrQueryTableData,
                         FormatMessageText(MsgQueryTableData, {t.display, t.name, sdyf}));
                return -1;
            }
            std::vector<std::string> target = columns;
            // XZCS goes last because the select puts its literal last. With columns A and B and k
            // = 1, the copy inserts into (A, B, XZCS) the values A, B, 1.
            target.emplace_back("XZCS");
            const std::string copy =
                FormatSql(kSqlBackup, {t.bktable, SqlNames(target), SqlNames(columns), k, t.name, kjywrid, sdyf}) +
                Partition(t);
            if (!Run(db.get(), copy)) {
                SetError(FErrorInfo.get(), ErrBackupTableData,
                         FormatMessageText(MsgBackupTableData, {t.display, t.name, sdyf}));
                return -1;
            }
            // Here the data table is counted but the backup table is reported: if the month had
            // rows, the copy has just changed the backup.
            DoCloudAppendModifyRecord(t.name, t.bktable, sdyf);
        }

        auto service = HostDeclareInfoService();
        const std::string sbyf = service->GetCurSBYF();
        auto amended =
            service->NewDeclareInfo(info->GetBBLB(), SblxAmended, info->GetSBCS() + 1, sdyf, sbyf, info->GetWYSBH());
        if (amended) {
            // The setters follow CopyFrom so that the new month, count and empty SDXX stand
            // whatever was copied from the old record.
            amended->CopyFrom(info);
            amended->SetSBYF(sbyf);
            amended->SetXZCS(k);
            // CancelDeclareEnable refuses a record whose SDXX is not empty, so the old text must
            // not be carried into the amended record.
            amended->SetSDXX("");
        }
        // A failure here also costs the copies made above, since the -1 makes the caller roll
        // back.
        if (!amended || service->StoreDeclareInfo(amended.get(), false, 0) != 0) {
            LogError("[TAmendDeclare.DoStartAmendDeclare]" + service->GetErrorInfo()->GetErrorMsg());
            SetError(FErrorInfo.get(), ErrStoreDeclare, MsgStoreDeclare);
            return -1;
        }
        service->ReloadDeclareInfoList();
        return 0;
    });
}

// The rows are put back before the record is deleted, because the record's XZCS is what finds
// them. Both belong to the caller's transaction, so a failed delete undoes the restore too.
int32_t TAmendDeclare::DoRevokedAmendDeclare(IDeclareInfo* info, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TAmendDeclare.DoRevokedAmendDeclare", -1, [&]() -> int32_t {
        if (!amend::RecordStillAsRead(info, FErrorInfo.get())) return -1;
        if (DoRecoveryAmendDetailData(info, info->GetXZCS(), view) != 0) return -1;
        auto service = HostDeclareInfoService();
        if (service->DeleteDeclareInfo(info, false, 0) != 0) {
            LogError("[TAmendDeclare.DoRevokedAmendDeclare]" + service->GetErrorInfo()->GetErrorMsg());
            SetError(FErrorInfo.get(), ErrStoreDeclare, MsgStoreDeclare);
            return -1;
        }
        return 0;
    });
}

// For each table this empties the month, copies back the rows saved under xzcs and then drops that
// saved set. If nothing was saved under xzcs the month ends up empty, so callers must first make
// sure that the record is an amendment.
int32_t TAmendDeclare::DoRecoveryAmendDetailData(IDeclareInfo* info, int32_t xzcs, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TAmendDeclare.DoRecoveryAmendDetailData", -1, [&]() -> int32_t {
        ComPtr<IXMLTablesType> entry;
        if (DoGetAmendDeclareTables(info->GetBBLB(), entry) != 0) return -1;
        const std::vector<TAmendTable> tables = TablesOf(entry.get());
        auto db = HostDB();
        const int32_t n = static_cast<int32_t>(tables.size());
        const int32_t kjywrid = HostKjywrInfo()->GetKJYWRID();
        const std::string sdyf = info->GetSDYF();
        {
            // The inner block ends the progress scope before messages are processed and the
            // reports reload.
            TProgressScope progress(view, kProgressRestore, n);
            for (int32_t i = 0; i < n; ++i) {
                const TAmendTable& t = tables[static_cast<size_t>(i)];
                progress.Position(i);
                progress.Text(FormatMessageText(kProgressRestoreTable, {i + 1, n, t.display, t.name}));
                // Noted while the rows to be deleted can still be counted.
                DoCloudAppendModifyRecord(t.name, t.name, sdyf);
                // The month must be emptied first, or the saved rows would be inserted next to the
                // amended ones.
                if (!Run(db.get(), FormatSql(kSqlDeleteData, t.name, kjywrid, sdyf) + Partition(t))) {
                    SetError(FErrorInfo.get(), ErrClearTableData,
                             FormatMessageText(MsgClearTableData, {t.display, t.name, sdyf}));
                    return -1;
                }
                std::vector<std::string> columns;
                if (!Columns(db.get(), FormatSql(kSqlBackupColumns, t.bktable), columns)) {
                    SetError(FErrorInfo.get(), ErrQueryTableData,
                             FormatMessageText(MsgQueryTableData, {t.display, t.name, sdyf}));
                    return -1;
                }
                // XZCS belongs to the backup table only. The comparison ignores case, so the
                // spelling in which the database reports the name does not matter.
                std::erase_if(columns, [](const std::string& c) { return SameText(c, "XZCS"); });
                const std::string restore = FormatSql(kSqlRestore, {t.name, SqlNames(columns), SqlNames(columns),
                                                                    t.bktable, kjywrid, sdyf, xzcs}) +
                                            Partition(t);
                if (!Run(db.get(), restore)) {
                    SetError(FErrorInfo.get(), ErrRestoreTableData,
                             FormatMessageText(MsgRestoreTableData, {t.display, t.name, sdyf}));
                    return -1;
                }
                // Both notes count the backup rows and so must come before the delete below: the
                // first reports the data table just refilled, the second the backup table about to
                // shrink.
                DoCloudAppendModifyRecord(t.bktable, t.name, sdyf);
                DoCloudAppendModifyRecord(t.bktable, t.bktable, sdyf);
                // Only the set of this amendment goes. After revoking count 2, the rows saved
                // under 1 are still there for revoking the first amendment.
                if (!Run(db.get(), FormatSql(kSqlDeleteBackup, t.bktable, kjywrid, sdyf, xzcs) + Partition(t))) {
                    SetError(FErrorInfo.get(), ErrClearTableData,
                             FormatMessageText(MsgClearTableData, {t.display, t.name, sdyf}));
                    return -1;
                }
            }
        }
        ProcessMessages();
        // The item managers read the restored rows afresh; a host without
        // them has nothing cached.
        try {
            // A failing reload is only logged, as an exception leaving here would have the
            // finished restore rolled back.
            if (auto reports = ReportManagement()) reports->Reload();
        } catch (const std::exception& e) {
            LogError(std::string("[TAmendDeclare.DoRecoveryAmendDetailData]") + e.what());
        }
        return 0;
    });
}

void TAmendDeclare::DoCloudAppendModifyRecord(const std::string& source, const std::string& target,
                                              const std::string& sdyf) {
    // The result is dropped on purpose: a missed change note must not stop a backup or a restore.
    RunMethod(FErrorInfo.get(), "TAmendDeclare.DoCloudAppendModifyRecord", -1, [&]() -> int32_t {
        auto agent = HostKjywrInfo();
        const int32_t kjywrid = agent->GetKJYWRID();
        const std::string sql = FormatSql(kSqlCountMonth, source, kjywrid, sdyf);
        auto q = HostDB()->NewQuery(sql);
        if (!q || !q->Open()) {
            LogError(sql);
            return -1;
        }
        const int64_t count = q->Eof() ? 0 : q->AsInteger(0);
        q->Close();
        // The count covers the whole month, whatever the XZCS or partition. With no rows there is
        // nothing to report.
        if (count <= 0) return 0;
        auto sync = GlobalAccess()->GetSyncService();
        if (sync) sync->AppendChangeRecord(target, agent->GetDJXH(), sdyf, "SDYF", agent->GetValue("SWDJZH"), kjywrid);
        return 0;
    });
}

}  // namespace taxdecl
