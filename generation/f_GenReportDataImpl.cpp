// The generation service: Init (the configuration), the state checks of
// verification and generation, the transaction around a generation and
// the steps of the categories without a row copy. The rules are in
// f_VerifyRules.cpp, the row copy in f_GenReportDataCopy.cpp, the summary
// in f_GenReportDataSummary.cpp.
#include "generation/f_GenReportDataImpl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "config/f_ConfigFileCopy.h"
#include "frame/f_Convert.h"
#include "frame/f_DeclareCodes.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_Finally.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_MessageText.h"
#include "frame/f_Registry.h"
#include "frame/f_SettingKeys.h"
#include "frame/f_SqlFormat.h"
#include "generation/f_GenerationSupport.h"

namespace taxdecl {

using generation::NeedManager;

namespace {

constexpr const char* kConfigName = "GenReportDataConfig";

// Table, KJYWRID, SDYF, CBBZ.
constexpr const char* kSqlCountDetail = "Select Count(SDXM) as cn From %s Where KJYWRID=%d AND SDYF=%q AND CBBZ=%d";

constexpr const char* kMsgNoData = "不能生成申报数据，原因：没有数据！";
constexpr const char* kMsgStartTransaction = "开始生成申报数据的数据库事务时出错，原因：%s";
constexpr const char* kMsgCommit = "提交生成的申报数据时出错，原因：%s";

// The summary values a generation sets on the record, so that a rolled
// back generation leaves the record object as the database has it.
struct TRecordSummary {
    int32_t sbbz = 0;
    Currency ykkje, zfsre;
    int32_t nsrc = 0, nsrs = 0;

    // The values are matched to the fields by position. The two amounts share a type, and so do
    // nsrc and nsrs, so a changed field order would swap them without a compile error.
    static TRecordSummary Of(IDeclareInfo* info) {
        return {info->GetSBBZ(), info->GetYKKJE(), info->GetZFSRE(), info->GetNSRC(), info->GetNSRS()};
    }
    // Touches only the record object through its setters; the stored rows are put back by the
    // database rollback that runs just before it.
    void RestoreTo(IDeclareInfo* info) const {
        info->SetSBBZ(sbbz);
        info->SetYKKJE(ykkje);
        info->SetZFSRE(zfsre);
        info->SetNSRC(nsrc);
        info->SetNSRS(nsrs);
    }
};

}  // namespace

// The error object is made once and shared by all steps: each method frame and each SetError
// writes to it, and callers read the outcome of the last call from it.
TGenerateReportData::TGenerateReportData() : FErrorInfo(NewErrorInfo()) {}

void TGenerateReportData::ClearError() {
    if (FErrorInfo) FErrorInfo->Clear();
}

// Lets a month through only in the states "nothing entered" and "entered". A generated month gets
// a message of its own, and any other state is refused with its number in the text. Both
// verification and generation ask here, so a new state has to be admitted in this one place.
bool TGenerateReportData::MayGenerate(IDeclareInfo* info) {
    const int32_t ztzt = info->GetZTZT();
    if (ztzt == ZtztGenerated) {
        SetError(FErrorInfo.get(), ErrAlreadyGenerated, FormatMessageText(MsgAlreadyGenerated, {info->GetSDYF()}));
        return false;
    }
    if (ztzt != ZtztNothingEntered && ztzt != ZtztEntered) {
        SetError(FErrorInfo.get(), ErrDataState, FormatMessageText(MsgDataState, {info->GetSDYF(), ztzt}));
        return false;
    }
    return true;
}

// --- Init ------------------------------------------------------------------------

int32_t TGenerateReportData::Init() {
    // Both flags fall before the load starts. If a reload fails, the object counts as
    // uninitialised and unverified, even though FGenReportDatas may still hold the earlier
    // configuration, and the next verification or generation tries Init again.
    FInitialized = false;
    FVerified = false;
    ClearError();
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.Init", -1, [&]() -> int32_t {
        // The configuration is parsed inside the callback, and the member is assigned only once
        // LoadGenReportDatas has returned. An exception from the parser therefore leaves the old
        // pointer in place and skips the setting of FInitialized.
        if (!ReadConfigFileCopy(FErrorInfo.get(), kConfigName,
                                [&](const std::string& plain) { FGenReportDatas = LoadGenReportDatas(plain); }))
            return -1;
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
        // The configuration is loaded on first use, so callers need not call Init themselves.
        // ClearError comes after it, which keeps the error of a failed Init for the caller and
        // removes only leftovers of earlier calls.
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
        // An earlier success must not carry over to this run, so the flag falls before the first
        // check that can return.
        FVerified = false;
        FRowsLoaded = false;
        const std::string sdyf = info->GetSDYF();
        if (!MayGenerate(info)) return -1;
        auto service = HostDeclareInfoService();
        const std::string bound = service->GetMaxSDYF();
        // Months are compared as text, which gives calendar order as long as they are written as
        // year and month in fixed width. With a bound of "202612", "202611" passes, "202612"
        // passes only when CurMonthSwitch is on, and "202701" is refused.
        if (!(sdyf < bound) && !(sdyf == bound && HostSysConfig()->GetBoolean(setting::CurMonthSwitch, false))) {
            SetError(FErrorInfo.get(), ErrMonthBeyondBound,
                     FormatMessageText(MsgMonthBeyondBound, {sdyf, service->GetCurSBYF()}));
            return -1;
        }
        const std::string bblb = info->GetBBLB();
        int32_t r;
        // The category's rules run before the test for data, because this step is the only one
        // between the clearing of FRowsLoaded and its use: when it leaves the flag set,
        // DoVerifyExistData skips its counting queries.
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
        const int32_t existing = DoVerifyExistData(info, view, hasData);
        // The flag describes the rows of this run only, so it is dropped before the result is
        // looked at, on the failing path too.
        FRowsLoaded = false;
        if (existing != 0) return -1;
        if (!hasData) {
            SetError(FErrorInfo.get(), ErrUserAction, kMsgNoData);
            return -1;
        }
        // The last check; only when it passes as well is the month released for
        // GenerateReportData.
        if (CheckDeclareValues(info) != 0) return -1;
        FVerified = true;
        return 0;
    });
    if (result != 0) FVerified = false;
    return result;
}

int32_t TGenerateReportData::DoVerifyExistData(IDeclareInfo* info, IProgressView* view, bool& hasData) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.DoVerifyExistData", -1, [&]() -> int32_t {
        hasData = false;
        // Only BblbKJBGB is counted here. The other categories are reported as having data without
        // a query; for BblbXSG and BblbTDHY an empty month is dealt with during generation, where
        // DeleteNullData removes its record.
        if (info->GetBBLB() != BblbKJBGB || FRowsLoaded) {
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
            // Only rows in force count, and since Count(SDXM) skips nulls, a row without SDXM does
            // not make the month non-empty. The query yields exactly one row, so column 0 can be
            // read without testing for the end.
            auto q = db->NewQuery(FormatSql(kSqlCountDetail, table, kjywrid, sdyf, CbbzInForce));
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
        // One table with rows is enough, so the loop ends at the first hit. A failed query ends it
        // too, so that an unreadable table is not taken for an empty one.
        for (int32_t i = 0; i < n && !hasData; ++i) {
            hasData = count(NeedManager(reports->GetItemManager(i))->GetTableName(), failed);
            if (failed) break;
        }
        // In BIMS mode the XSG and TDHY tables count as data of the month as well, but they are
        // queried only if the item tables had none.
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
        // Init clears FVerified, so a call that has to initialise here ends at the next check with
        // "not verified". Verification has to succeed on this same object first.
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
        // Taken before the step runs, because the step changes the record object itself and a
        // database rollback does not reach that object.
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
            // A verification is used up by one successful step. It is cleared before the commit,
            // so after a failed commit the month must be verified again.
            FVerified = false;
            if (db->Commit() != 0) {
                SetError(FErrorInfo.get(), ErrUserAction, FormatMessageText(kMsgCommit, {db->LastError()}));
                return -1;
            }
            // Set only after the commit, while the guard is still in scope: the guard reads this
            // variable by reference when the block ends and then does nothing.
            committed = true;
        }
        // The cloud copy learns that the month's report rows changed.
        if (auto sync = GlobalAccess()->GetSyncService()) {
            // Runs after the transaction is closed. A failure here is only logged and the method
            // still returns 0, since the report is already committed. The table named is that of
            // BblbKJBGB, whichever category was generated.
            auto agent = HostKjywrInfo();
            if (sync->AppendChangeRecord(CategoryTable(BblbKJBGB), agent->GetDJXH(), sdyf, "SDYF",
                                         agent->GetValue("SWDJZH"), agent->GetKJYWRID()) != 0)
                LogError("追加云端变更记录失败：" + (sync->GetErrorInfo() ? sync->GetErrorInfo()->GetErrorMsg() : ""));
        }
        return 0;
    });
}

int32_t TGenerateReportData::DoGenerateReportData(IDeclareInfo* info, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.DoGenerateReportData", -1, [&]() -> int32_t {
        // The state is tested again because verification was a separate call and the record may
        // have changed since. A refusal here makes the caller roll back.
        if (!MayGenerate(info)) return -1;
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

// Shared by XSG and TDHY, which have no rows to copy: the summary is made, then the record is
// removed if the month turns out empty. The tdhy flag only chooses which of the two empty checks
// runs.
int32_t TGenerateReportData::GenerateCategory(IDeclareInfo* info, IProgressView* view, bool tdhy) {
    auto service = HostDeclareInfoService();
    TCurrentMonthKeeper keep(service.get());
    // With only normal wages to report, this category's record is deleted outright and no summary
    // is made, which counts as success.
    if (generation::OnlyNormalWages(info)) {
        if (service->DeleteDeclareInfo(info, true, 0) != 0) {
            CopyError(service->GetErrorInfo().get(), FErrorInfo.get());
            return -1;
        }
        return 0;
    }
    // The summary must come first, because the empty check after it may delete the record that the
    // summary is made for.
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

// Returns 0 both when the record was deleted and when rows were found, so a caller cannot tell the
// two apart; -1 means that the load or the deletion failed.
int32_t TGenerateReportData::DeleteNullData(IDeclareInfo* info, IProgressView* view, bool tdhy) {
    auto reports = ReportManagement();
    auto manager = NeedManager(tdhy ? reports->GetTDHYManager() : reports->GetXSGManager());
    auto items = Required(manager->NewItemList(), "创建收入信息列表失败");
    auto condition = Required(manager->NewCondition(), "创建查询条件失败");
    const std::string sdyf = info->GetSDYF();
    // The same month as start and end narrows the load to this month; a wider range could find
    // rows of other months and keep an empty record.
    condition->SetStartMonth(sdyf);
    condition->SetEndMonth(sdyf);
    if (manager->LoadItemsByCondition(items.get(), condition.get(), view) != 0) {
        // The manager records the failure in its own error object, so it is copied to the one that
        // callers of this service read.
        CopyError(manager->GetErrorInfo().get(), FErrorInfo.get());
        return -1;
    }
    if (items->Count() == 0) {
        auto service = HostDeclareInfoService();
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
        // This category consists of the summary alone: no rows are copied, and no empty check
        // follows that could delete the record.
        auto service = HostDeclareInfoService();
        TCurrentMonthKeeper keep(service.get());
        return DoGenerateHZInfo(info, view) != 0 ? -1 : 0;
    });
}

ComPtr<IGenerateReportData> CreateGenerateReportData() {
    // The new object has no configuration yet; Init can be called on it, or the first verification
    // loads it.
    return ComPtr<IGenerateReportData>(CreateBusinessObject<TGenerateReportData>());
}

}  // namespace taxdecl
