/*
 * Stores annual reports with their item rows, reads them back as objects and makes new report
 * numbers. The manager holds the store it hands out, and each of the two has its own error record:
 * a failed StoreReport is explained in the store, a failed GetReports in the manager. Data goes
 * from a T12WReport through bound parameters into the report and item tables and comes back
 * through load, on which GetReports, FindReport and ReloadReports rest. Prepare makes the backup
 * tables, which IsReady asks for and stampTaken searches as well. NewWYSBH relies on lastStamp_,
 * so makers of numbers in one process have to share one manager.
 */
#include "host/annual/f_12WReportManager.h"

#include <optional>
#include <stdexcept>

#include "frame/f_Clock.h"
#include "host/annual/f_12WSchema.h"
#include "host/config/f_HostErrorInfo.h"

namespace taxdecl::host {
namespace {

// Column list of both the insert in StoreReport and the select in load. INSERT OR REPLACE writes
// the whole row anew, so a table column left out here would fall back to its default at every
// store.
constexpr const char* kHeadColumns =
    "KJYWRID, SDNF, NSRID, XM, ZZLX, ZZHM, NSRSBH, GJ, ZW, ZY, LXDH, JYDWNSRSBH, JYDWNSRMC, ZHTS, JNYXLXDZ, "
    "JNJZDYZBM, JNSDE, JWSDE, SDEHJ, YNSSDE, YNSE, YKJSE, DKSE, JMSE, YBSE, YTSE, BZ, SBZT, SBLX, SBCS, WYSBH, FKXX, "
    "FKBZ, FSBZ";

// Derives the parameter list from the column list, so that the two cannot drift apart: "KJYWRID,
// SDNF" gives ":KJYWRID, :SDNF". The comma is found at 7, the next name starts at 8 and loses its
// leading blank. An empty list gives an empty string.
std::string params(const std::string& columns) {
    std::string out;
    size_t start = 0;
    while (start < columns.size()) {
        size_t comma = columns.find(',', start);
        std::string name = columns.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        while (!name.empty() && name.front() == ' ') name.erase(0, 1);
        out += (out.empty() ? ":" : ", :") + name;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// The parameters are named like the columns, which lets one helper fill the report insert and the
// item insert; both statements must carry all ten amounts and :BZ.
void bindAmounts(IDBParams* p, const T12WIncome& income) {
    for (size_t i = 0; i < T12WIncome::Count; ++i) p->SetParamCurrency(k12WAmountColumns[i], income.v[i]);
    p->SetParamText("BZ", income.bz);
}

// Reads by name and not by position, so it fits the explicit column list of the reports and the
// SELECT * of the items alike.
void readAmounts(IQuery* q, T12WIncome& income) {
    for (size_t i = 0; i < T12WIncome::Count; ++i) income.v[i] = q->AsCurrencyByName(k12WAmountColumns[i]);
    income.bz = q->AsStringByName("BZ");
}

// Gives null for a null report and for an I12WReport of another class. Callers test for it before
// they use fields that the interface does not offer.
T12WReport* implementation(I12WReport* report) { return dynamic_cast<T12WReport*>(report); }

}  // namespace

// ---------------------------------------------------------------------------

T12WReportDBManager::T12WReportDBManager(ComPtr<IDBMechanism> db)
    : db_(std::move(db)), error_(ComPtr<IErrorInfo>::Adopt(NewHostErrorInfo())) {}

// Way out for a failure after StartTransaction was tried. The caller has built the message,
// LastError included, before the rollback runs, so the rollback cannot replace the reason. The
// depth is tested because StartTransaction itself may have failed with nothing open.
int32_t T12WReportDBManager::fail(const std::string& message) {
    error_->SetError(1, message);
    if (db_->TransactionDepth() > 0) db_->Rollback();
    return -1;
}

// Writes the report row and then exchanges the item rows, all or nothing. Without withItems the
// stored item rows stay as they are. The totals are written as they stand in the report; nothing
// here sums the items.
int32_t T12WReportDBManager::StoreReport(I12WReport* report, bool withItems) {
    error_->Clear();
    T12WReport* r = implementation(report);
    // Returns directly and not through fail: this call has opened no transaction yet, and one
    // opened by a caller must not be rolled back.
    if (!r) {
        error_->SetError(1, "年度申报表不是本系统的对象。");
        return -1;
    }
    if (db_->StartTransaction() != 0) return fail("保存年度申报表失败：" + db_->LastError());
    // A row with the same KJYWRID, SDNF and NSRID, the primary key, is replaced; otherwise a new
    // one is added.
    auto cmd = db_->NewCommand(std::string("INSERT OR REPLACE INTO ") + k12WReportTable + " (" + kHeadColumns +
                               ") VALUES (" + params(kHeadColumns) + ")");
    if (!cmd) return fail("保存年度申报表失败：" + db_->LastError());
    cmd->SetParamInteger("KJYWRID", r->kjywrid);
    cmd->SetParamText("SDNF", r->sdnf);
    cmd->SetParamInteger("NSRID", r->nsrid);
    const std::pair<const char*, const std::string*> texts[] = {{"XM", &r->xm},
                                                                {"ZZLX", &r->zzlx},
                                                                {"ZZHM", &r->zzhm},
                                                                {"NSRSBH", &r->nsrsbh},
                                                                {"GJ", &r->gj},
                                                                {"ZW", &r->zw},
                                                                {"ZY", &r->zy},
                                                                {"LXDH", &r->lxdh},
                                                                {"JYDWNSRSBH", &r->jydwNsrsbh},
                                                                {"JYDWNSRMC", &r->jydwNsrmc},
                                                                {"JNYXLXDZ", &r->jnyxlxdz},
                                                                {"JNJZDYZBM", &r->jnjzdyzbm},
                                                                {"WYSBH", &r->wysbh},
                                                                {"FKXX", &r->fkxx}};
    for (const auto& [name, value] : texts) cmd->SetParamText(name, *value);
    cmd->SetParamInteger("ZHTS", r->zhts);
    bindAmounts(cmd.get(), *r->totals);
    cmd->SetParamInteger("SBZT", r->sbzt);
    cmd->SetParamInteger("SBLX", r->sblx);
    cmd->SetParamInteger("SBCS", r->sbcs);
    cmd->SetParamInteger("FKBZ", r->fkbz);
    cmd->SetParamInteger("FSBZ", r->fsbz);
    if (!cmd->Execute()) return fail("保存年度申报表失败：" + cmd->LastError());
    if (withItems) {
        // The old rows go first. An item no longer in the map would otherwise survive, and a code
        // that is still there would violate the primary key at the insert.
        auto del = db_->NewCommand(std::string("DELETE FROM ") + k12WItemTable +
                                   " WHERE KJYWRID = :K AND SDNF = :Y AND NSRID = :N");
        if (!del) return fail("保存年度申报明细失败：" + db_->LastError());
        del->SetParamInteger("K", r->kjywrid);
        del->SetParamText("Y", r->sdnf);
        del->SetParamInteger("N", r->nsrid);
        if (!del->Execute()) return fail("保存年度申报明细失败：" + del->LastError());
        auto ins = db_->NewCommand(std::string("INSERT INTO ") + k12WItemTable +
                                   " (KJYWRID, SDNF, NSRID, NDSDXM, JNSDE, JWSDE, SDEHJ, YNSSDE, YNSE, YKJSE, DKSE, "
                                   "JMSE, YBSE, YTSE, BZ) VALUES (:K, :Y, :N, :NDSDXM, :JNSDE, :JWSDE, :SDEHJ, "
                                   ":YNSSDE, :YNSE, :YKJSE, :DKSE, :JMSE, :YBSE, :YTSE, :BZ)");
        if (!ins) return fail("保存年度申报明细失败：" + db_->LastError());
        for (const auto& [code, item] : r->items) {
            // Zero items get no row. Nothing is lost for readers, as GetIncome answers a missing
            // code with zero amounts.
            if (item->IsZero()) continue;
            ins->SetParamInteger("K", r->kjywrid);
            ins->SetParamText("Y", r->sdnf);
            ins->SetParamInteger("N", r->nsrid);
            ins->SetParamText("NDSDXM", code);
            bindAmounts(ins.get(), *item);
            if (!ins->Execute()) return fail("保存年度申报明细失败：" + ins->LastError());
        }
    }
    if (db_->Commit() != 0) return fail("保存年度申报表失败：" + db_->LastError());
    return 0;
}

// Both deletes stand in one transaction, so a failure at the second table brings back the item
// rows. The schema declares no foreign key, hence the items are removed explicitly. The backup
// tables are left alone, and the numbers in them stay taken for stampTaken.
int32_t T12WReportDBManager::DeleteReport(const T12WReport& r) {
    error_->Clear();
    if (db_->StartTransaction() != 0) return fail("删除年度申报表失败：" + db_->LastError());
    for (const char* table : {k12WItemTable, k12WReportTable}) {
        auto del =
            db_->NewCommand(std::string("DELETE FROM ") + table + " WHERE KJYWRID = :K AND SDNF = :Y AND NSRID = :N");
        if (!del) return fail("删除年度申报表失败：" + db_->LastError());
        del->SetParamInteger("K", r.kjywrid);
        del->SetParamText("Y", r.sdnf);
        del->SetParamInteger("N", r.nsrid);
        if (!del->Execute()) return fail("删除年度申报表失败：" + del->LastError());
    }
    if (db_->Commit() != 0) return fail("删除年度申报表失败：" + db_->LastError());
    return 0;
}

// ---------------------------------------------------------------------------

T12WDLReportManager::T12WDLReportManager(THostGlobalAccess* global)
    : global_(global),
      db_(global->db),
      store_(MakeCom<T12WReportDBManager>(global->db)),
      error_(ComPtr<IErrorInfo>::Adopt(NewHostErrorInfo())),
      lastStamp_(TDateTime::Min()) {}

// The cast to the base interface must come before the pointer becomes void*, because the receiver
// can no longer adjust the address. Other ids give null.
void* T12WDLReportManager::QueryExtra(const TGUID& iid) {
    return iid == I12WReportManager::IID ? static_cast<I12WReportManager*>(this) : nullptr;
}

// Gives 0 when there is no valid agent; GetReports and FindReport then search for reports under
// agent id 0 instead of failing.
int32_t T12WDLReportManager::CurrentAgent() {
    auto agent = global_->GetKjywrInfo();
    return agent && agent->IsValid() ? agent->GetKJYWRID() : 0;
}

// An item that exists is handed out itself, so changes to it change the report. For a missing code
// the caller gets a detached zero object: writing to it does not reach the report, unlike with
// T12WReport::Item. A foreign report gives an empty pointer.
ComPtr<I12WIncome> T12WDLReportManager::GetIncome(I12WReport* report, const std::string& itemCode) {
    T12WReport* r = implementation(report);
    if (!r) return {};
    auto it = r->items.find(itemCode);
    return it != r->items.end() ? ComPtr<I12WIncome>(it->second) : ComPtr<I12WIncome>(MakeCom<T12WIncome>());
}

bool T12WDLReportManager::IsReady() {
    for (const char* table : {k12WReportTable, k12WItemTable, k12WReportBackup, k12WItemBackup})
        if (!db_->HasTable(table)) return false;
    return true;
}

// May be called again: a backup table that exists is skipped and keeps its rows. The two source
// tables must exist, since the copies take their columns from them.
int32_t T12WDLReportManager::Prepare() {
    error_->Clear();
    // The backups keep every column of their table and the amendment
    // count the copy belongs to.
    const std::pair<const char*, const char*> backups[] = {{k12WReportTable, k12WReportBackup},
                                                           {k12WItemTable, k12WItemBackup}};
    for (const auto& [table, backup] : backups) {
        if (db_->HasTable(backup)) continue;
        // WHERE 0 is false for every row, so the columns are copied without data. CREATE TABLE AS
        // takes over no primary key, which lets a backup hold several copies of one report, told
        // apart by XZCS.
        auto cmd = db_->NewCommand(std::string("CREATE TABLE ") + backup + " AS SELECT * FROM " + table + " WHERE 0");
        if (!cmd || !cmd->Execute()) {
            error_->SetError(
                1, std::string("创建备份表") + backup + "失败：" + (cmd ? cmd->LastError() : db_->LastError()));
            return -1;
        }
        auto add = db_->NewCommand(std::string("ALTER TABLE ") + backup + " ADD COLUMN XZCS INTEGER DEFAULT 0");
        if (!add || !add->Execute()) {
            error_->SetError(
                1, std::string("创建备份表") + backup + "失败：" + (add ? add->LastError() : db_->LastError()));
            return -1;
        }
    }
    return 0;
}

std::string T12WDLReportManager::GetReportTableName() { return k12WReportTable; }
std::string T12WDLReportManager::GetItemTableName() { return k12WItemTable; }

// Three answers: true for taken, false for free, nothing for a failed query. The range replaces a
// prefix search: for "B_77_<stamp>_" the last character '_' is raised to '`', and every number
// beginning with the prefix sorts from the first string up to, but not including, the second. The
// argument must not be empty.
std::optional<bool> T12WDLReportManager::stampTaken(const std::string& stamped) {
    // Numbers of one stamp differ only in their type and count: a stamp
    // once used, by a report or one of its backups, is never given again.
    const std::string upper = stamped.substr(0, stamped.size() - 1) + static_cast<char>(stamped.back() + 1);
    for (const char* table : {k12WReportTable, k12WReportBackup}) {
        // The backup table is missing until Prepare has run; it then holds no numbers to compare
        // with.
        if (!db_->HasTable(table)) continue;
        auto q = db_->NewQuery(std::string("SELECT 1 FROM ") + table +
                               " WHERE WYSBH >= :LOW AND WYSBH < :HIGH LIMIT 1");
        if (!q) return error_->SetError(1, "生成唯一申报号失败：" + db_->LastError()), std::nullopt;
        q->SetParamText("LOW", stamped);
        q->SetParamText("HIGH", upper);
        if (!q->Open()) return error_->SetError(1, "生成唯一申报号失败：" + q->LastError()), std::nullopt;
        if (!q->Eof()) return true;
    }
    return false;
}

// Builds bblb, agent number, stamp, sblx and sbcs joined by '_': "B", "77", 1 and 2 give
// "B_77_<stamp>_1_02". Nothing is reserved in the database; until the number is stored, only
// lastStamp_ keeps it from being given again.
std::string T12WDLReportManager::NewWYSBH(int32_t sblx, int32_t sbcs, const std::string& bblb) {
    error_->Clear();
    auto agent = global_->GetKjywrInfo();
    const std::string prefix = bblb + "_" + (agent ? agent->GetNSRSBH() : std::string()) + "_";
    // Numbers made in one millisecond would be equal: each takes a later
    // stamp than the one before, in this process and in the database (a
    // clock that stands still, or is set back, gives an earlier stamp in a
    // later run).
    TDateTime stamp = clock::Now();
    if (stamp <= lastStamp_) stamp = lastStamp_.AddMs(1);
    for (int tries = 0;; ++tries) {
        auto taken = stampTaken(prefix + stamp.Format("yyyymmddhhnnsszzz") + "_");
        if (!taken) return {};
        if (!*taken) break;
        // The test follows the query, so 100001 stamps are looked up before giving up, a span of
        // about 100 seconds. lastStamp_ is unchanged in that case.
        if (tries >= kMaxStampTries) {
            error_->SetError(1, "生成唯一申报号失败：没有未用的时间戳。");
            return {};
        }
        stamp = stamp.AddMs(1);
    }
    lastStamp_ = stamp;
    std::string count = std::to_string(sbcs);
    // Pads to two digits: 3 becomes "03", while 12 and 100 stay as they are.
    if (sbcs >= 0 && count.size() < 2) count = "0" + count;
    return prefix + stamp.Format("yyyymmddhhnnsszzz") + "_" + std::to_string(sblx) + "_" + count;
}

// The condition goes into both the report and the item query, so it may name only columns that
// both tables have. It must contain :N just when nsrid is positive. On false, out may already hold
// reports without their items, so callers drop it.
bool T12WDLReportManager::load(const std::string& where, int32_t kjywrid, const std::string& sdnf, int32_t nsrid,
                               std::vector<ComPtr<T12WReport>>& out) {
    auto q = db_->NewQuery(std::string("SELECT ") + kHeadColumns + " FROM " + k12WReportTable + " WHERE " + where +
                           " ORDER BY NSRID");
    if (!q) return error_->SetError(1, "读取年度申报表失败：" + db_->LastError()), false;
    q->SetParamInteger("K", kjywrid);
    q->SetParamText("Y", sdnf);
    if (nsrid > 0) q->SetParamInteger("N", nsrid);
    if (!q->Open()) return error_->SetError(1, "读取年度申报表失败：" + q->LastError()), false;
    std::map<int32_t, T12WReport*> byNsrid;
    for (; !q->Eof(); q->Next()) {
        auto r = MakeCom<T12WReport>();
        r->kjywrid = static_cast<int32_t>(q->AsIntegerByName("KJYWRID"));
        r->sdnf = q->AsStringByName("SDNF");
        r->nsrid = static_cast<int32_t>(q->AsIntegerByName("NSRID"));
        r->xm = q->AsStringByName("XM");
        r->zzlx = q->AsStringByName("ZZLX");
        r->zzhm = q->AsStringByName("ZZHM");
        r->nsrsbh = q->AsStringByName("NSRSBH");
        r->gj = q->AsStringByName("GJ");
        r->zw = q->AsStringByName("ZW");
        r->zy = q->AsStringByName("ZY");
        r->lxdh = q->AsStringByName("LXDH");
        r->jydwNsrsbh = q->AsStringByName("JYDWNSRSBH");
        r->jydwNsrmc = q->AsStringByName("JYDWNSRMC");
        r->zhts = static_cast<int32_t>(q->AsIntegerByName("ZHTS"));
        r->jnyxlxdz = q->AsStringByName("JNYXLXDZ");
        r->jnjzdyzbm = q->AsStringByName("JNJZDYZBM");
        readAmounts(q.get(), *r->totals);
        r->sbzt = static_cast<int32_t>(q->AsIntegerByName("SBZT"));
        r->sblx = static_cast<int32_t>(q->AsIntegerByName("SBLX"));
        r->sbcs = static_cast<int32_t>(q->AsIntegerByName("SBCS"));
        r->wysbh = q->AsStringByName("WYSBH");
        r->fkxx = q->AsStringByName("FKXX");
        r->fkbz = static_cast<int32_t>(q->AsIntegerByName("FKBZ"));
        r->fsbz = static_cast<int32_t>(q->AsIntegerByName("FSBZ"));
        // The map holds plain pointers; out owns the objects, and they do not move when the vector
        // grows. NSRID is enough as key because agent and year are fixed by the condition.
        byNsrid[r->nsrid] = r.get();
        out.push_back(r);
    }
    // One query fetches the items of all reports found, and the map assigns each row to its
    // report.
    auto items = db_->NewQuery(std::string("SELECT * FROM ") + k12WItemTable + " WHERE " + where);
    if (!items) return error_->SetError(1, "读取年度申报明细失败：" + db_->LastError()), false;
    items->SetParamInteger("K", kjywrid);
    items->SetParamText("Y", sdnf);
    if (nsrid > 0) items->SetParamInteger("N", nsrid);
    if (!items->Open()) return error_->SetError(1, "读取年度申报明细失败：" + items->LastError()), false;
    for (; !items->Eof(); items->Next()) {
        auto it = byNsrid.find(static_cast<int32_t>(items->AsIntegerByName("NSRID")));
        // Item rows without a report row are passed over.
        if (it == byNsrid.end()) continue;
        readAmounts(items.get(), *it->second->Item(items->AsStringByName("NDSDXM")));
    }
    return true;
}

// A failed read gives an empty list, not a null one; the error record tells it from a year without
// reports.
ComPtr<I12WReportList> T12WDLReportManager::GetReports(const std::string& sdnf) {
    error_->Clear();
    auto list = MakeCom<T12WReportList>();
    std::vector<ComPtr<T12WReport>> reports;
    if (!load("KJYWRID = :K AND SDNF = :Y", CurrentAgent(), sdnf, 0, reports)) return list;
    for (auto& r : reports) list->items.emplace_back(r.get());
    return list;
}

// The primary key allows at most one row. Empty means either no such report or a failed read, and
// the latter leaves its reason in the error record.
ComPtr<T12WReport> T12WDLReportManager::FindReport(const std::string& sdnf, int32_t nsrid) {
    std::vector<ComPtr<T12WReport>> reports;
    if (!load("KJYWRID = :K AND SDNF = :Y AND NSRID = :N", CurrentAgent(), sdnf, nsrid, reports) || reports.empty())
        return {};
    return reports.front();
}

// Refreshes the objects in place, so holders of these reports see the new values. Each report is
// looked up under its own KJYWRID, not the current agent's. The first failure ends the loop, with
// earlier reports already refreshed. A null list gives 0.
int32_t T12WDLReportManager::ReloadReports(I12WReportList* list) {
    error_->Clear();
    for (int32_t i = 0; list && i < list->Count(); ++i) {
        T12WReport* r = implementation(list->Item(i).get());
        if (!r) {
            error_->SetError(1, "年度申报表不是本系统的对象。");
            return -1;
        }
        std::vector<ComPtr<T12WReport>> fresh;
        if (!load("KJYWRID = :K AND SDNF = :Y AND NSRID = :N", r->kjywrid, r->sdnf, r->nsrid, fresh)) return -1;
        if (fresh.empty()) {
            error_->SetError(1, "纳税人[" + r->xm + "]的" + r->sdnf + "年度申报表已不存在。");
            return -1;
        }
        r->AssignFrom(*fresh.front());
    }
    return 0;
}

}  // namespace taxdecl::host
