#include "generation/f_GenReportDataImpl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "frame/f_Convert.h"
#include "frame/f_DeclareCodes.h"
#include "frame/f_ErrorCode.h"
#include "generation/f_GenerationSupport.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_MessageText.h"
#include "frame/f_Registry.h"
#include "frame/f_SettingKeys.h"
#include "frame/f_SqlFormat.h"

namespace taxdecl {

using generation::DeclareInfoService;
using generation::NeedManager;
using generation::Required;
using generation::TCurrentMonthKeeper;

namespace {

constexpr const char* kConfigName = "GenReportDataConfig";

// --- statements ----------------------------------------------------------------
// Table, KJYWRID, SDYF, CBBZ.
constexpr const char* kSqlCountDetail = "Select Count(SDXM) as cn From %s Where KJYWRID=%d AND SDYF=%q AND CBBZ=%d";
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
// Column, column, TABLE, KJYWRID, SDYF, CBBZ.
constexpr const char* kSqlIdRange =
    "SELECT max(%s) as max_id, min(%s) as min_id, count(*) as count1 FROM %s WHERE KJYWRID=%d and SDYF=%q and CBBZ=%d ";
// KJYWRID, SDYF, CBBZ.
constexpr const char* kSqlTotalsSHGXHL =
    "SELECT SUM(YNSE) AS SJYNSE, 0 AS YSBSE, SUM(SRE) AS ZFSRE, COUNT(1) AS NSRC FROM SHGXHLMXB WHERE KJYWRID = %d AND "
    "SDYF = %q AND CBBZ = %d";
// Table, KJYWRID, SDYF, CBBZ. The second form serves report tables
// without a YSBSE column (the value is not used).
constexpr const char* kSqlTotalsNoYSBSE =
    "SELECT SUM(SJYNSE) AS SJYNSE, 0 AS YSBSE, SUM(SRE) AS ZFSRE, COUNT(1) AS NSRC FROM %s WHERE KJYWRID=%d "
    "AND SDYF=%q AND CBBZ=%d ";
constexpr const char* kSqlTotals =
    "SELECT SUM(SJYNSE) AS SJYNSE, SUM(YSBSE) AS YSBSE, SUM(SRE) AS ZFSRE, COUNT(1) AS NSRC FROM %s WHERE KJYWRID=%d "
    "AND SDYF=%q AND CBBZ=%d ";
// KJYWRID, SDYF, CBBZ three times.
constexpr const char* kSqlNsrsBIMS =
    "SELECT COUNT(nsrid) AS NSRS FROM (SELECT distinct nsrid FROM kjsdsbgb WHERE KJYWRID=%d AND SDYF=%q AND CBBZ=%d "
    "UNION SELECT distinct nsrid FROM xsgzrsdb WHERE KJYWRID=%d AND SDYF=%q AND CBBZ=%d UNION SELECT distinct nsrid "
    "FROM tshygzxjb WHERE KJYWRID=%d AND SDYF=%q AND CBBZ=%d) t ";
// KJYWRID, SDYF, CBBZ.
constexpr const char* kSqlNsrsSHGXHL =
    "SELECT COUNT(DISTINCT QYID) AS NSRS FROM SHGXHLMXB WHERE KJYWRID=%d AND SDYF=%q AND CBBZ=%d";
// Table, KJYWRID, SDYF, CBBZ.
constexpr const char* kSqlNsrs =
    "SELECT COUNT(DISTINCT NSRID) AS NSRS FROM %s WHERE KJYWRID=%d AND SDYF=%q AND CBBZ=%d";

// --- texts ---------------------------------------------------------------------
constexpr const char* kMsgNoData = "不能生成申报数据，原因：没有数据！";
constexpr const char* kMsgQueryDetail = "查询[%s]表数据时出错！";
constexpr const char* kMsgSegmentCopy = "分段生成[%s]表ID为[%d-%d]间申报数据时出错，原因：%s";
constexpr const char* kMsgCopy = "生成[%s]表申报数据时出错，原因：%s";
constexpr const char* kMsgStartTransaction = "开始生成申报数据的数据库事务时出错，原因：%s";
constexpr const char* kMsgCommit = "提交生成的申报数据时出错，原因：%s";
constexpr const char* kProgressGenerate = "正在生成申报数据";
constexpr const char* kProgressEntry = "正在生成[%s]月份的[%s]表申报数据";
constexpr const char* kProgressSummary = "正在统计申报信息";

int32_t FillModeType() {
    auto m = ReportFillModeManager();
    return m ? m->GetFillModeType() : 0;
}

// Runs a step when the scope is left, also by an exception.
template <class F>
class TFinally {
public:
    explicit TFinally(F f) : f_(std::move(f)) {}
    ~TFinally() {
        try {
            f_();
        } catch (...) {
        }
    }
    TFinally(const TFinally&) = delete;
    TFinally& operator=(const TFinally&) = delete;

private:
    F f_;
};

// Begins the view with caption "进度"; ends it and lets the host process
// messages when the scope is left, in every case.
class TViewRun {
public:
    TViewRun(IProgressView* view, const std::string& message, int32_t maximum) : view_(view) {
        view_->Begin(message, maximum, "进度");
        ProcessMessages();
    }
    ~TViewRun() {
        try {
            view_->End();
            ProcessMessages();
        } catch (...) {
        }
    }
    TViewRun(const TViewRun&) = delete;
    TViewRun& operator=(const TViewRun&) = delete;

private:
    IProgressView* view_;
};

// The summary values a generation sets on the record, so that a rolled
// back generation leaves the record object as the database has it.
struct TRecordSummary {
    int32_t sbbz = 0;
    Currency ykkje, zfsre;
    int32_t nsrc = 0, nsrs = 0;

    static TRecordSummary Of(IDeclareInfo* info) {
        return {info->GetSBBZ(), info->GetYKKJE(), info->GetZFSRE(), info->GetNSRC(), info->GetNSRS()};
    }
    void RestoreTo(IDeclareInfo* info) const {
        info->SetSBBZ(sbbz);
        info->SetYKKJE(ykkje);
        info->SetZFSRE(zfsre);
        info->SetNSRC(nsrc);
        info->SetNSRS(nsrs);
    }
};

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

// Removes a file when the scope is left.
class TTempFile {
public:
    explicit TTempFile(std::string path) : path_(std::move(path)) {}
    ~TTempFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

bool RegularFileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A registered path is absolute when it holds a drive (":") or, on this
// platform, starts at the root; any other is under the library directory.
std::string ResolveConfigPath(const std::string& path) {
    if (path.find(':') != std::string::npos || path.front() == '/') return path;
    return LibraryDirectory() + path;
}

}  // namespace

TGenerateReportData::TGenerateReportData() : FErrorInfo(NewErrorInfo()) {}

void TGenerateReportData::ClearError() {
    if (FErrorInfo) FErrorInfo->Clear();
}

// --- Init ------------------------------------------------------------------------

int32_t TGenerateReportData::Init() {
    FInitialized = false;
    FVerified = false;
    ClearError();
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.Init", -1, [&]() -> int32_t {
        auto root = Required(RootFactory(), "宿主程序不存在");
        auto registry = Required(root->GetConfigFileRegistry(), "配置文件注册表不可用");
        std::string path = registry->GetPath(kConfigName);
        if (path.empty()) {
            SetError(FErrorInfo.get(), ErrConfigFileMissing, FormatMessageText(MsgConfigFileMissing, {kConfigName}));
            return -1;
        }
        path = ResolveConfigPath(path);
        if (!RegularFileExists(path)) {
            SetError(FErrorInfo.get(), ErrConfigFileMissing, FormatMessageText(MsgConfigFileMissing, {kConfigName}));
            return -1;
        }
        auto base = HostBaseFuncs();
        // The host creates the file exclusively, owner-only; it is removed
        // before Init returns, whatever happens.
        TTempFile plain(base->NewTempFileName(".~tmp"));
        if (plain.Path().empty()) throw std::runtime_error("创建临时文件失败");
        if (!base->DecipherFile(path, plain.Path(), GlobalAccess()->GetConfigFileKey())) return -1;
        FGenReportDatas = LoadGenReportDatas(plain.Path());
        FInitialized = true;
        return 0;
    });
}

// --- verification ------------------------------------------------------------------
// The rules of each category (DoVerifyKJSDSBGB, DoVerifyXSG, DoVerifyTDHY,
// CheckCZTF) are in f_VerifyRules.cpp.

int32_t TGenerateReportData::VerifyReportData(IDeclareInfo* info, IProgressView* view,
                                              ComPtr<ITaxNsrList>& noIncome, ComPtr<IItemList>& faulty) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.VerifyReportData", -1, [&]() -> int32_t {
        if (!FInitialized && Init() != 0) return -1;
        ClearError();
        auto v = ViewOrSilent(view);
        return DoVerifyReportData(info, v.get(), noIncome, faulty) != 0 ? -1 : 0;
    });
}

int32_t TGenerateReportData::DoVerifyReportData(IDeclareInfo* info, IProgressView* view,
                                                ComPtr<ITaxNsrList>& noIncome, ComPtr<IItemList>& faulty) {
    // The category step sets the flag when its rules pass; a later failure
    // (no data) must not leave it set, or an unverified month could be
    // generated.
    int32_t result = RunMethod(FErrorInfo.get(), "TGenerateReportData.DoVerifyReportData", -1, [&]() -> int32_t {
        FVerified = false;
        const std::string sdyf = info->GetSDYF();
        const int32_t ztzt = info->GetZTZT();
        if (ztzt == 3) {
            SetError(FErrorInfo.get(), ErrAlreadyGenerated, FormatMessageText(MsgAlreadyGenerated, {sdyf}));
            return -1;
        }
        if (ztzt != 0 && ztzt != 1) {
            SetError(FErrorInfo.get(), ErrDataState, FormatMessageText(MsgDataState, {sdyf, ztzt}));
            return -1;
        }
        auto service = DeclareInfoService();
        const std::string bound = service->GetMaxSDYF();
        if (!(sdyf < bound) && !(sdyf == bound && HostSysConfig()->GetBoolean(setting::CurMonthSwitch, false))) {
            SetError(FErrorInfo.get(), ErrMonthBeyondBound,
                     FormatMessageText(MsgMonthBeyondBound, {sdyf, service->GetCurSBYF()}));
            return -1;
        }
        const std::string bblb = info->GetBBLB();
        int32_t r;
        if (bblb == BblbKJBGB) {
            r = DoVerifyKJSDSBGB(info, view, noIncome, faulty);
        } else if (bblb == BblbXSG) {
            r = DoVerifyXSG(info, view, noIncome, faulty);
        } else if (bblb == BblbTDHY) {
            r = DoVerifyTDHY(info, view, noIncome, faulty);
        } else {
            SetError(FErrorInfo.get(), ErrUnsupportedCategory, FormatMessageText(MsgUnsupportedCategory, {bblb}));
            return -1;
        }
        if (r != 0) return -1;
        bool hasData = false;
        if (DoVerifyExistData(info, view, hasData) != 0) return -1;
        if (!hasData) {
            SetError(FErrorInfo.get(), ErrUserAction, kMsgNoData);
            return -1;
        }
        FVerified = true;
        return 0;
    });
    if (result != 0) FVerified = false;
    return result;
}

int32_t TGenerateReportData::DoVerifyExistData(IDeclareInfo* info, IProgressView* view, bool& hasData) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.DoVerifyExistData", -1, [&]() -> int32_t {
        hasData = false;
        if (info->GetBBLB() != BblbKJBGB) {
            hasData = true;
            return 0;
        }
        auto db = HostDB();
        auto reports = ReportManagement();
        const int32_t kjywrid = HostKjywrInfo()->GetKJYWRID();
        const std::string sdyf = info->GetSDYF();
        // True when the table has rows of the month; false with the error
        // recorded when the count cannot be read.
        auto count = [&](const std::string& table, bool& failed) {
            auto q = db->NewQuery(FormatSql(kSqlCountDetail, table, kjywrid, sdyf, 0));
            if (!q || !q->Open()) {
                failed = true;
                return false;
            }
            bool any = q->AsInteger(0) > 0;
            q->Close();
            return any;
        };
        bool failed = false;
        const int32_t n = reports->GetItemManagerCount();
        for (int32_t i = 0; i < n && !hasData; ++i) {
            hasData = count(NeedManager(reports->GetItemManager(i))->GetTableName(), failed);
            if (failed) break;
        }
        if (!failed && !hasData && HostSysConfig()->IsBIMSMode()) {
            hasData = count(NeedManager(reports->GetXSGManager())->GetTableName(), failed);
            if (!failed && !hasData) hasData = count(NeedManager(reports->GetTDHYManager())->GetTableName(), failed);
        }
        if (failed) {
            hasData = false;
            SetError(FErrorInfo.get(), ErrCountDeclare, MsgCountDeclare);
            return -1;
        }
        return 0;
    });
}

// --- generation ----------------------------------------------------------------------

int32_t TGenerateReportData::GenerateReportData(IDeclareInfo* info, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.GenerateReportData", -1, [&]() -> int32_t {
        ClearError();
        if (!FInitialized && Init() != 0) return -1;
        const std::string sdyf = info->GetSDYF();
        if (!FVerified) {
            SetError(FErrorInfo.get(), ErrNotVerified, FormatMessageText(MsgNotVerified, {sdyf}));
            return -1;
        }
        auto v = ViewOrSilent(view);
        auto db = HostDB();
        if (db->StartTransaction() != 0) {
            SetError(FErrorInfo.get(), ErrUserAction, FormatMessageText(kMsgStartTransaction, {db->LastError()}));
            return -1;
        }
        const TRecordSummary before = TRecordSummary::Of(info);
        bool committed = false;
        {
            // Rolls back unless the commit went through, also when an
            // exception leaves the step.
            TFinally rollback([&] {
                if (committed) return;
                db->Rollback();
                before.RestoreTo(info);
            });
            if (DoGenerateReportData(info, v.get()) != 0) return -1;
            FVerified = false;
            if (db->Commit() != 0) {
                SetError(FErrorInfo.get(), ErrUserAction, FormatMessageText(kMsgCommit, {db->LastError()}));
                return -1;
            }
            committed = true;
        }
        // The cloud copy learns that the month's report rows changed.
        if (auto sync = GlobalAccess()->GetSyncService()) {
            auto agent = HostKjywrInfo();
            if (sync->AppendChangeRecord("KJSDSBGB", agent->GetDJXH(), sdyf, "SDYF", agent->GetValue("SWDJZH"),
                                         agent->GetKJYWRID()) != 0)
                LogError("追加云端变更记录失败：" + (sync->GetErrorInfo() ? sync->GetErrorInfo()->GetErrorMsg() : ""));
        }
        return 0;
    });
}

int32_t TGenerateReportData::DoGenerateReportData(IDeclareInfo* info, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.DoGenerateReportData", -1, [&]() -> int32_t {
        const std::string sdyf = info->GetSDYF();
        const int32_t ztzt = info->GetZTZT();
        if (ztzt == 3) {
            SetError(FErrorInfo.get(), ErrAlreadyGenerated, FormatMessageText(MsgAlreadyGenerated, {sdyf}));
            return -1;
        }
        if (ztzt != 0 && ztzt != 1) {
            SetError(FErrorInfo.get(), ErrDataState, FormatMessageText(MsgDataState, {sdyf, ztzt}));
            return -1;
        }
        const std::string bblb = info->GetBBLB();
        int32_t r;
        if (bblb == BblbKJBGB)
            r = DoGenerateKJSDSBGB(info, view);
        else if (bblb == BblbXSG)
            r = DoGenerateXSG(info, view);
        else if (bblb == BblbTDHY)
            r = DoGenerateTDHY(info, view);
        else if (bblb == BblbSHGXHL)
            r = DoGenerateSHGXHL(info, view);
        else {
            SetError(FErrorInfo.get(), ErrUnsupportedCategory, FormatMessageText(MsgUnsupportedCategory, {bblb}));
            return -1;
        }
        return r != 0 ? -1 : 0;
    });
}

namespace {
// A progress sub-range that is closed on every way out of its scope.
class TStageRun {
public:
    TStageRun(IProgressView* view, int32_t from, int32_t to) : view_(view) { view_->BeginStage(from, to); }
    ~TStageRun() { Close(); }
    void Close() {
        if (open_) view_->EndStage();
        open_ = false;
    }

private:
    IProgressView* view_;
    bool open_ = true;
};
}  // namespace

int32_t TGenerateReportData::DoGenerateKJSDSBGB(IDeclareInfo* info, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.DoGenerateKJSDSBGB", -1, [&]() -> int32_t {
        auto db = HostDB();
        auto cmd = Required(db->NewCommand(""), "创建数据库命令失败");
        auto reports = ReportManagement();
        auto service = DeclareInfoService();
        const int32_t entries = FGenReportDatas ? FGenReportDatas->Count() : 0;
        TCurrentMonthKeeper keep(service.get());
        TViewRun progress(view, kProgressGenerate, entries + 3);
        TStageRun copyStage(view, 0, 90);

        const int32_t kjywrid = HostKjywrInfo()->GetKJYWRID();
        const std::string sdyf = info->GetSDYF();
        const int32_t cbbz = service->GetCBBZ();

        cmd->SetSQL(FormatSql(kSqlDeleteKJSDSBGB, kjywrid, sdyf, cbbz));
        if (!cmd->Execute()) {
            SetError(FErrorInfo.get(), ErrClearReportData,
                     FormatMessageText(MsgClearReportData, {NeedManager(reports->GetKJBGManager())->GetName(), sdyf}));
            return -1;
        }

        // Filling mode 1: a normal declaration carries normal wages only.
        const bool onlyNormalWages = FillModeType() == 1 && info->GetSBLX() == SblxNormal;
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
            std::vector<std::string> targets;
            std::string selects;
            const int32_t fields = entry->Count();
            for (int32_t f = 0; f < fields; ++f) {
                auto field = entry->GetGenReportDataField(f);
                targets.push_back(field->GetTOFIELD());
                // Each entry is an expression of the library's own file;
                // checked on its own before the list is put together.
                const std::string name = field->GetNAME();
                FormatSql("%s", SqlFragment(name));
                if (f > 0) selects += ", ";
                selects += name;
            }
            const std::string copy =
                fields > 0 ? FormatSql(kSqlCopy, entry->GetSBTABLE(), SqlNames(targets), SqlFragment(selects), table,
                                       kjywrid, sdyf, cbbz)
                           : FormatSql(kSqlCopyNoFields, entry->GetSBTABLE(), table, kjywrid, sdyf, cbbz);

            if (column.empty()) {
                cmd->SetSQL(copy);
                if (!cmd->Execute()) {
                    SetError(FErrorInfo.get(), ErrUserAction, FormatMessageText(kMsgCopy, {table, cmd->LastError()}));
                    return -1;
                }
                continue;
            }

            auto range = db->NewQuery(FormatSql(kSqlIdRange, column, column, table, kjywrid, sdyf, cbbz));
            if (!range || !range->Open()) {
                SetError(FErrorInfo.get(), ErrUserAction, FormatMessageText(kMsgQueryDetail, {display}));
                return -1;
            }
            const int64_t maxId = range->AsIntegerByName("max_id");
            const int64_t minId = range->AsIntegerByName("min_id");
            const int64_t rows = range->AsIntegerByName("count1");
            range->Close();
            if (rows == 0) continue;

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

        copyStage.Close();
        TStageRun summaryStage(view, 90, 100);
        if (DoGenerateHZInfo(info, view) != 0) return -1;
        return 0;
    });
}

int32_t TGenerateReportData::GenerateCategory(IDeclareInfo* info, IProgressView* view, bool tdhy) {
    auto service = DeclareInfoService();
    TCurrentMonthKeeper keep(service.get());
    if (FillModeType() == 1 && info->GetSBLX() == SblxNormal) {
        if (service->DeleteDeclareInfo(info, true, 0) != 0) {
            CopyError(service->GetErrorInfo().get(), FErrorInfo.get());
            return -1;
        }
        return 0;
    }
    if (DoGenerateHZInfo(info, view) != 0) return -1;
    if ((tdhy ? DoDeleteTDHYNullData(info, view) : DoDeleteXSGNullData(info, view)) != 0) return -1;
    return 0;
}

int32_t TGenerateReportData::DoGenerateXSG(IDeclareInfo* info, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.DoGenerateXSG", -1,
                     [&] { return GenerateCategory(info, view, false); });
}

int32_t TGenerateReportData::DoGenerateTDHY(IDeclareInfo* info, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.DoGenerateTDHY", -1,
                     [&] { return GenerateCategory(info, view, true); });
}

int32_t TGenerateReportData::DeleteNullData(IDeclareInfo* info, IProgressView* view, bool tdhy) {
    auto reports = ReportManagement();
    auto manager = NeedManager(tdhy ? reports->GetTDHYManager() : reports->GetXSGManager());
    auto items = Required(manager->NewItemList(), "创建收入信息列表失败");
    auto condition = Required(manager->NewCondition(), "创建查询条件失败");
    const std::string sdyf = info->GetSDYF();
    condition->SetStartMonth(sdyf);
    condition->SetEndMonth(sdyf);
    if (manager->LoadItemsByCondition(items.get(), condition.get(), view) != 0) {
        CopyError(manager->GetErrorInfo().get(), FErrorInfo.get());
        return -1;
    }
    if (items->Count() == 0) {
        auto service = DeclareInfoService();
        if (service->DeleteDeclareInfo(info, true, 0) != 0) {
            CopyError(service->GetErrorInfo().get(), FErrorInfo.get());
            return -1;
        }
    }
    return 0;
}

int32_t TGenerateReportData::DoDeleteXSGNullData(IDeclareInfo* info, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.DoDeleteXSGNullData", -1,
                     [&] { return DeleteNullData(info, view, false); });
}

int32_t TGenerateReportData::DoDeleteTDHYNullData(IDeclareInfo* info, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.DoDeleteTDHYNullData", -1,
                     [&] { return DeleteNullData(info, view, true); });
}

int32_t TGenerateReportData::DoGenerateSHGXHL(IDeclareInfo* info, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.DoGenerateSHGXHL", -1, [&]() -> int32_t {
        auto service = DeclareInfoService();
        TCurrentMonthKeeper keep(service.get());
        return DoGenerateHZInfo(info, view) != 0 ? -1 : 0;
    });
}

// --- summary -------------------------------------------------------------------------

int32_t TGenerateReportData::ChangeHZInfo(IDeclareInfo* info, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.ChangeHZInfo", -1, [&]() -> int32_t {
        auto v = ViewOrSilent(view);
        return DoChangeHZInfo(info, v.get()) != 0 ? -1 : 0;
    });
}

int32_t TGenerateReportData::DoChangeHZInfo(IDeclareInfo* info, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.DoChangeHZInfo", -1, [&]() -> int32_t {
        const std::string bblb = info->GetBBLB();
        std::string table;
        if (bblb == BblbKJBGB)
            table = "KJSDSBGB";
        else if (bblb == BblbXSG)
            table = NeedManager(ReportManagement()->GetXSGManager())->GetTableName();
        else if (bblb == BblbTDHY)
            table = NeedManager(ReportManagement()->GetTDHYManager())->GetTableName();
        else if (bblb == BblbSHGXHL)
            table = "SHGXHLMXB";
        else
            return -1;

        TViewRun progress(view, kProgressSummary, 100);
        auto db = HostDB();
        const int32_t kjywrid = HostKjywrInfo()->GetKJYWRID();
        const std::string sdyf = info->GetSDYF();
        const int32_t cbbz = DeclareInfoService()->GetCBBZ();
        const bool shgxhl = bblb == BblbSHGXHL;

        std::string totalsSql;
        if (shgxhl)
            totalsSql = FormatSql(kSqlTotalsSHGXHL, kjywrid, sdyf, cbbz);
        else
            totalsSql = FormatSql(db->HasColumn(table, "YSBSE") ? kSqlTotals : kSqlTotalsNoYSBSE, table, kjywrid,
                                  sdyf, cbbz);
        auto totals = db->NewQuery(totalsSql);
        if (!totals || !totals->Open()) {
            SetError(FErrorInfo.get(), ErrCountDeclare, MsgCountDeclare);
            return -1;
        }
        info->SetYKKJE(totals->AsCurrencyByName("SJYNSE"));
        info->SetZFSRE(totals->AsCurrencyByName("ZFSRE"));
        info->SetNSRC(static_cast<int32_t>(totals->AsIntegerByName("NSRC")));
        totals->Close();

        view->SetPosition(50);
        ProcessMessages();

        std::string nsrsSql;
        if (HostSysConfig()->IsBIMSMode()) {
            if (bblb == BblbKJBGB)
                nsrsSql = FormatSql(kSqlNsrsBIMS, kjywrid, sdyf, cbbz, kjywrid, sdyf, cbbz, kjywrid, sdyf, cbbz);
            else
                info->SetNSRS(0);
        } else {
            nsrsSql = shgxhl ? FormatSql(kSqlNsrsSHGXHL, kjywrid, sdyf, cbbz)
                             : FormatSql(kSqlNsrs, table, kjywrid, sdyf, cbbz);
        }
        if (!nsrsSql.empty()) {
            auto nsrs = db->NewQuery(nsrsSql);
            if (!nsrs || !nsrs->Open()) {
                SetError(FErrorInfo.get(), ErrCountDeclare, MsgCountDeclare);
                return -1;
            }
            info->SetNSRS(static_cast<int32_t>(nsrs->AsIntegerByName("NSRS")));
            nsrs->Close();
        }
        return 0;
    });
}

int32_t TGenerateReportData::DoGenerateHZInfo(IDeclareInfo* info, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.DoGenerateHZInfo", -1, [&]() -> int32_t {
        TViewRun progress(view, kProgressSummary, 100);
        if (DoChangeHZInfo(info, view) != 0) return -1;

        // Last to first, so that removing a line keeps the others' places.
        if (auto lines = info->GetHZInfos()) {
            for (int32_t i = lines->Count() - 1; i >= 0; --i) {
                auto line = lines->Item(i);
                if (!line) continue;
                // A line that cannot be recounted would be kept or dropped
                // on a stale count: the summary fails instead.
                if (line->Refresh(0) != 0) {
                    SetError(FErrorInfo.get(), ErrCountDeclare, MsgCountDeclare);
                    return -1;
                }
                if (line->RecordCount() == 0) lines->Delete(i);
            }
        }

        const int32_t sbbz = info->GetSBBZ();
        info->SetSBBZ(SbbzGenerated);
        if (DeclareInfoService()->StoreDeclareInfo(info, true, 0) != 0) {
            info->SetSBBZ(sbbz);
            SetError(FErrorInfo.get(), ErrStoreDeclare, MsgStoreDeclare);
            return -1;
        }
        view->SetPosition(100);
        ProcessMessages();
        return 0;
    });
}

ComPtr<IGenerateReportData> CreateGenerateReportData() {
    return ComPtr<IGenerateReportData>(CreateBusinessObject<TGenerateReportData>());
}

}  // namespace taxdecl
