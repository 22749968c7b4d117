// The row copy of the withholding report: the month's detail rows named by
// GenReportDataConfig copied into the report table, in row-id segments
// where the table has row ids, then the summary.
#include "generation/f_GenReportDataImpl.h"

#include <vector>

#include "frame/f_Convert.h"
#include "frame/f_DeclareCodes.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_MessageText.h"
#include "frame/f_SettingKeys.h"
#include "frame/f_SqlFormat.h"
#include "generation/f_GenerationSupport.h"

namespace taxdecl {

using generation::NeedManager;

namespace {

// --- statements ----------------------------------------------------------------
// KJYWRID, SDYF, CBBZ.
constexpr const char* kSqlDeleteKJSDSBGB = "DELETE FROM KJSDSBGB WHERE KJYWRID=%d AND SDYF=%q AND CBBZ=%d ";
// SBTABLE, target list, select list, TABLE, KJYWRID, SDYF, CBBZ.
constexpr const char* kSqlCopy = "INSERT INTO %s(%s) SELECT %s FROM %s WHERE KJYWRID=%d AND SDYF=%q AND CBBZ=%d ";
// The same statement for an entry without fields (its lists are empty, so
// the database refuses it and the failure is reported like any other).
constexpr const char* kSqlCopyNoFields = "INSERT INTO %s() SELECT  FROM %s WHERE KJYWRID=%d AND SDYF=%q AND CBBZ=%d ";
// Appended, filled on its own, to the filled copy statement: column, low,
// column, high.
constexpr const char* kSqlSegment = " AND %s>%d and %s<=%d";
// The month's rows of every partition: the detail tables' index on
// (KJYWRID, SDYF, ...) holds the row id, so the table itself is not read.
// Column, column, TABLE, KJYWRID, SDYF.
constexpr const char* kSqlMonthIdRange =
    "SELECT max(%s) as max_id, min(%s) as min_id FROM %s WHERE KJYWRID=%d and SDYF=%q ";
// The first and the last row in force within that range, each a short
// walk along the row ids from its end. Column, TABLE, KJYWRID, SDYF,
// CBBZ, column, low, column, high.
constexpr const char* kSqlFirstId =
    "SELECT min(%s) as min_id FROM %s WHERE KJYWRID=%d and SDYF=%q and CBBZ=%d and %s>=%d and %s<=%d";
constexpr const char* kSqlLastId =
    "SELECT max(%s) as max_id FROM %s WHERE KJYWRID=%d and SDYF=%q and CBBZ=%d and %s>=%d and %s<=%d";

// --- texts ---------------------------------------------------------------------
constexpr const char* kMsgQueryDetail = "查询[%s]表数据时出错！";
constexpr const char* kMsgSegmentCopy = "分段生成[%s]表ID为[%d-%d]间申报数据时出错，原因：%s";
constexpr const char* kMsgCopy = "生成[%s]表申报数据时出错，原因：%s";
// A configuration without entries would generate an empty report of a
// month that has data.
constexpr const char* kMsgNoMapping = "生成申报数据的配置文件（GenReportDataConfig）没有任何映射，不能生成申报表。";
constexpr const char* kProgressGenerate = "正在生成申报数据";
constexpr const char* kProgressEntry = "正在生成[%s]月份的[%s]表申报数据";

// The column that cuts a detail table's copy into segments; empty when
// the whole month is copied by one statement.
std::string SegmentColumn(IDBMechanism* db, const std::string& table) {
    if (SameText(db->DBKind(), "SQLITE")) return "ROWID";
    if (db->HasColumn(table, "ID")) return "ID";
    return {};
}

int64_t SegmentSize() {
    int64_t size = HostSysConfig()->GetInteger(setting::SegmentSize, 5000);
    return size < 1 ? 1 : size;
}

// The lowest and highest row id of the month's rows in force, as one
// aggregate over the rows in force would give them; any is false when
// there are none. False when a query fails.
bool IdRangeInForce(IDBMechanism* db, const std::string& column, const std::string& table, int32_t kjywrid,
                    const std::string& sdyf, int32_t cbbz, int64_t& minId, int64_t& maxId, bool& any) {
    any = false;
    // One aggregate value of a query; null when no row has one.
    auto value = [db](const std::string& sql, const char* name, int64_t& out, bool& null) {
        auto q = db->NewQuery(sql);
        if (!q || !q->Open()) return false;
        const int32_t index = q->FieldIndex(name);
        null = q->Eof() || index < 0 || q->IsNull(index);
        if (!null) out = q->AsInteger(index);
        q->Close();
        return true;
    };
    auto month = db->NewQuery(FormatSql(kSqlMonthIdRange, column, column, table, kjywrid, sdyf));
    if (!month || !month->Open()) return false;
    if (month->Eof() || month->IsNull(month->FieldIndex("min_id"))) return true;
    const int64_t low = month->AsIntegerByName("min_id");
    const int64_t high = month->AsIntegerByName("max_id");
    month->Close();
    bool null = true;
    if (!value(FormatSql(kSqlFirstId, column, table, kjywrid, sdyf, cbbz, column, low, column, high), "min_id", minId,
               null))
        return false;
    if (null) return true;
    if (!value(FormatSql(kSqlLastId, column, table, kjywrid, sdyf, cbbz, column, minId, column, high), "max_id", maxId,
               null))
        return false;
    any = !null;
    return true;
}

// The copy statement of an entry, without its segment condition.
std::string CopyStatement(IXMLGenReportDataType* entry, int32_t kjywrid, const std::string& sdyf, int32_t cbbz) {
    const std::string table = entry->GetTABLE();
    const int32_t fields = entry->Count();
    if (fields == 0) return FormatSql(kSqlCopyNoFields, entry->GetSBTABLE(), table, kjywrid, sdyf, cbbz);
    std::vector<std::string> targets;
    std::string selects;
    for (int32_t f = 0; f < fields; ++f) {
        auto field = entry->GetGenReportDataField(f);
        targets.push_back(field->GetTOFIELD());
        // Each entry is an expression of the library's own file; checked
        // on its own before the list is put together.
        const std::string name = field->GetNAME();
        FormatSql("%s", SqlFragment(name));
        if (f > 0) selects += ", ";
        selects += name;
    }
    return FormatSql(kSqlCopy, entry->GetSBTABLE(), SqlNames(targets), SqlFragment(selects), table, kjywrid, sdyf,
                     cbbz);
}

}  // namespace

int32_t TGenerateReportData::DoGenerateKJSDSBGB(IDeclareInfo* info, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.DoGenerateKJSDSBGB", -1, [&]() -> int32_t {
        auto service = HostDeclareInfoService();
        const int32_t entries = FGenReportDatas ? FGenReportDatas->Count() : 0;
        TCurrentMonthKeeper keep(service.get());
        TProgressScope progress(view, kProgressGenerate, entries + 3);
        {
            TStageScope copyStage(view, 0, 90);
            if (CopyDetailRows(info, view, service->GetCBBZ()) != 0) return -1;
        }
        TStageScope summaryStage(view, 90, 100);
        return DoGenerateHZInfo(info, view) != 0 ? -1 : 0;
    });
}

int32_t TGenerateReportData::CopyDetailRows(IDeclareInfo* info, IProgressView* view, int32_t cbbz) {
    auto db = HostDB();
    auto cmd = Required(db->NewCommand(""), "创建数据库命令失败");
    auto reports = ReportManagement();
    const int32_t entries = FGenReportDatas ? FGenReportDatas->Count() : 0;
    const int32_t kjywrid = HostKjywrInfo()->GetKJYWRID();
    const std::string sdyf = info->GetSDYF();
    if (entries == 0) {
        SetError(FErrorInfo.get(), ErrUserAction, kMsgNoMapping);
        return -1;
    }

    cmd->SetSQL(FormatSql(kSqlDeleteKJSDSBGB, kjywrid, sdyf, cbbz));
    if (!cmd->Execute()) {
        SetError(FErrorInfo.get(), ErrClearReportData,
                 FormatMessageText(MsgClearReportData, {NeedManager(reports->GetKJBGManager())->GetName(), sdyf}));
        return -1;
    }

    const bool onlyNormalWages = generation::OnlyNormalWages(info);
    const std::string normalWageTable =
        onlyNormalWages ? NeedManager(reports->GetZCGZManager())->GetTableName() : std::string();
    const int64_t size = entries > 0 ? SegmentSize() : 1;

    for (int32_t i = 0; i < entries; ++i) {
        auto entry = FGenReportDatas->GetGenReportData(i);
        const std::string table = entry->GetTABLE();
        const std::string display = entry->GetDISPLAY();
        if (onlyNormalWages && !SameText(table, normalWageTable)) continue;

        view->SetText(FormatMessageText(kProgressEntry, {sdyf, display}));
        view->SetPosition(i);
        ProcessMessages();

        const std::string column = SegmentColumn(db.get(), table);
        const std::string copy = CopyStatement(entry.get(), kjywrid, sdyf, cbbz);
        if (column.empty()) {
            cmd->SetSQL(copy);
            if (!cmd->Execute()) {
                SetError(FErrorInfo.get(), ErrUserAction, FormatMessageText(kMsgCopy, {table, cmd->LastError()}));
                return -1;
            }
            continue;
        }

        int64_t minId = 0, maxId = 0;
        bool any = false;
        if (!IdRangeInForce(db.get(), column, table, kjywrid, sdyf, cbbz, minId, maxId, any)) {
            SetError(FErrorInfo.get(), ErrUserAction, FormatMessageText(kMsgQueryDetail, {display}));
            return -1;
        }
        if (!any) continue;

        const int64_t span = maxId - minId + 1;
        const int64_t segments = span / size + (span % size != 0 ? 1 : 0);
        int64_t low = minId - 1;
        for (int64_t j = 1; j <= segments; ++j) {
            ProcessMessages();
            const int64_t high = minId + j * size;
            cmd->SetSQL(copy + FormatSql(kSqlSegment, column, low, column, high));
            if (!cmd->Execute()) {
                SetError(FErrorInfo.get(), ErrUserAction,
                         FormatMessageText(kMsgSegmentCopy, {display, low, high, cmd->LastError()}));
                return -1;
            }
            low = high;
            ProcessMessages();
        }
    }
    return 0;
}

}  // namespace taxdecl
