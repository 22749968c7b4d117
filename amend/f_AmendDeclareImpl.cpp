/*
 * Runs the starting and revoking of amendments around the table work. A public operation clears
 * the shared error object, loads the configuration if needed, and runs its step, for one category
 * or for the BIMS list, inside RunInOwnTransaction. Steps report through their result and
 * FErrorInfo, and any result but 0 rolls everything back. After such a failure the service's
 * record lists are reloaded; after a commit the companion app is told, so it never hears of a
 * change that was undone.
 */
#include "amend/f_AmendDeclareImpl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "amend/f_AmendSupport.h"
#include "frame/f_SBInfoContext.h"
#include "config/f_ConfigFileCopy.h"
#include "frame/f_Convert.h"
#include "frame/f_DeclareCodes.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_MessageText.h"
#include "frame/f_Registry.h"
#include "frame/f_SettingKeys.h"

namespace taxdecl {

using amend::kBIMSSteps;
using amend::RequireRecord;
using amend::TFinally;

namespace {

constexpr const char* kConfigName = "AmendDeclareConfig";
// The state code the app is sent when an amendment begins.
constexpr const char* kAmendStartedState = "10";

// Revoking an amendment the authority already holds would restore the old
// data and drop the record of a live declaration.
constexpr const char* kMsgRevokeNotEnabled = "当前所得月份[%s]的更正申报已申报或正在申报，不能撤销。";
constexpr const char* kMsgRevokeLockedBIMS = "所得月份[%s]的[%s]更正申报已申报或正在申报，不能撤销。";
constexpr const char* kMsgStartTransaction = "开始更正申报的数据库事务时出错，原因：%s";
constexpr const char* kMsgCommit = "提交更正申报的数据时出错，原因：%s";

}  // namespace

TAmendDeclare::TAmendDeclare() : FErrorInfo(NewErrorInfo()) {}

// Called only where a public operation begins, so an error recorded by a nested step is still
// there when the operation returns.
void TAmendDeclare::ClearError() {
    if (FErrorInfo) FErrorInfo->Clear();
}

// An empty result keeps a failed start or commit apart from a step that gave -1; in both cases the
// error is already recorded.
std::optional<int32_t> TAmendDeclare::RunInOwnTransaction(const char* startFailed, const char* commitFailed,
                                                          const std::function<int32_t()>& step) {
    auto db = HostDB();
    if (db->StartTransaction() != 0) {
        SetError(FErrorInfo.get(), ErrUserAction, FormatMessageText(startFailed, {db->LastError()}));
        // Leaves before the rollback guard exists, as there is no transaction to take back.
        return std::nullopt;
    }
    // Declared before the guard, which reads it by reference when the function is left.
    bool committed = false;
    // Rolls back unless the commit went through, also when an exception
    // leaves the step.
    TFinally rollback([&] {
        if (!committed) db->Rollback();
    });
    int32_t result = step();
    // Returning is enough here: committed is still false, so the guard rolls back.
    if (result != 0) return result;
    // A failed commit also leaves committed false, so the rollback follows it.
    if (db->Commit() != 0) {
        SetError(FErrorInfo.get(), ErrUserAction, FormatMessageText(commitFailed, {db->LastError()}));
        return std::nullopt;
    }
    committed = true;
    return 0;
}

// --- Init ------------------------------------------------------------------------

int32_t TAmendDeclare::Init() {
    // Reset first, so that after a failed load the next start or revoke tries Init again.
    FInitialized = false;
    return RunMethod(FErrorInfo.get(), "TAmendDeclare.Init", -1, [&]() -> int32_t {
        if (!ReadConfigFileCopy(FErrorInfo.get(), kConfigName,
                                [&](const std::string& plain) { FAmendDeclareConfig = LoadAmendDeclareConfig(plain); }))
            return -1;
        FInitialized = true;
        return 0;
    });
}

int32_t TAmendDeclare::DoGetAmendDeclareTables(const std::string& bblb, ComPtr<IXMLTablesType>& tables) {
    // Emptied before the search, so a caller never keeps the entry of an earlier category after a
    // failure.
    tables = {};
    return RunMethod(FErrorInfo.get(), "TAmendDeclare.DoGetAmendDeclareTables", -1, [&]() -> int32_t {
        // Without a loaded configuration the loop runs zero times and the call ends in the missing
        // category error.
        int32_t n = FAmendDeclareConfig ? FAmendDeclareConfig->Count() : 0;
        for (int32_t i = 0; i < n; ++i) {
            auto entry = FAmendDeclareConfig->GetTables(i);
            if (SameText(entry->GetBBLB(), bblb)) {
                tables = entry;
                return 0;
            }
        }
        SetError(FErrorInfo.get(), ErrAmendCategoryMissing, FormatMessageText(MsgAmendCategoryMissing, {bblb}));
        return -1;
    });
}

// --- checks ----------------------------------------------------------------------

bool TAmendDeclare::StartAmendDeclareEnable(IDeclareInfo* info) {
    return RunMethod(FErrorInfo.get(), "TAmendDeclare.StartAmendDeclareEnable", false, [&] {
        RequireRecord(info);
        // A host without this setting counts as allowing amendments.
        if (!HostSysConfig()->GetBoolean(setting::AmendSwitch, true)) return false;
        if (info->GetSBZT() != SbztDeclared) return false;
        // State 2 is a void request sent and not yet answered; amending waits for it, because the
        // declaration may still be voided.
        auto request = info->GetCurInvalidInfo();
        return !request || request->GetState() != 2;
    });
}

bool TAmendDeclare::RevokedAmendDeclareEnable(IDeclareInfo* info) {
    return RunMethod(FErrorInfo.get(), "TAmendDeclare.RevokedAmendDeclareEnable", false, [&] {
        RequireRecord(info);
        // SBBZ 0 or generated means the amendment has not gone out yet; any other flag refuses the
        // revoke.
        return info->GetSBLX() == SblxAmended && (info->GetSBBZ() == 0 || info->GetSBBZ() == SbbzGenerated);
    });
}

// --- start -----------------------------------------------------------------------

int32_t TAmendDeclare::StartAmendDeclare(IDeclareInfo* info, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TAmendDeclare.StartAmendDeclare", -1, [&]() -> int32_t {
        ClearError();
        RequireRecord(info);
        if (!FInitialized && Init() != 0) return -1;
        // Gives the steps a view they can use without a null check, even when the caller passed
        // none.
        auto v = ViewOrSilent(view);
        const bool bims = HostSysConfig()->IsBIMSMode();
        auto outcome = RunInOwnTransaction(kMsgStartTransaction, kMsgCommit, [&] {
            return bims ? DoStartAmendDeclare_BIMS(info, v.get()) : DoStartAmendDeclare(info, v.get());
        });
        if (!outcome) return -1;
        if (*outcome != 0) {
            // The service's record lists may hold what the rollback undid.
            HostDeclareInfoService()->ReloadDeclareInfoList();
            return -1;
        }
        NotifyApp(info, false);
        return 0;
    });
}

// All categories share the caller's transaction, so a failure in the third also takes back the
// first two.
int32_t TAmendDeclare::DoStartAmendDeclare_BIMS(IDeclareInfo* info, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TAmendDeclare.DoStartAmendDeclare_BIMS", -1, [&]() -> int32_t {
        ProcessMessages();
        auto service = HostDeclareInfoService();
        for (const auto& step : kBIMSSteps) {
            TStageScope stage(view, step.from, step.to);
            // Only the month is taken from info; each category amends its own current record, and
            // one without a record is skipped.
            auto record = service->GetCurDeclareInfo(info->GetSDYF(), step.bblb);
            if (!record) continue;
            if (DoStartAmendDeclare(record.get(), view) != 0) return -1;
        }
        return 0;
    });
}

// --- revoke ----------------------------------------------------------------------

int32_t TAmendDeclare::RevokedAmendDeclare(IDeclareInfo* info, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TAmendDeclare.RevokedAmendDeclare", -1, [&]() -> int32_t {
        ClearError();
        RequireRecord(info);
        if (!FInitialized && Init() != 0) return -1;
        auto v = ViewOrSilent(view);
        const std::string sdyf = info->GetSDYF();
        // Tested before the general check, which would refuse the record as well but with a text
        // about amendments already declared.
        if (info->GetSBLX() != SblxAmended) {
            SetError(FErrorInfo.get(), ErrRevokeNotAmended, FormatMessageText(MsgRevokeNotAmended, {sdyf}));
            return -1;
        }
        if (!RevokedAmendDeclareEnable(info)) {
            SetError(FErrorInfo.get(), ErrUserAction, FormatMessageText(kMsgRevokeNotEnabled, {sdyf}));
            return -1;
        }
        const bool bims = HostSysConfig()->IsBIMSMode();
        // A transaction of its own also inside the caller's (a savepoint
        // there): a failure takes back this revoke's changes only, so no
        // table keeps a partial restore whoever opened the transaction.
        auto outcome = RunInOwnTransaction(kMsgStartTransaction, kMsgCommit, [&] {
            return bims ? DoRevokedAmendDeclare_BIMS(info, v.get()) : DoRevokedAmendDeclare(info, v.get());
        });
        if (!outcome) return -1;
        if (*outcome != 0) {
            HostDeclareInfoService()->ReloadDeclareInfoList();
            return -1;
        }
        // The app learns the state of the record that is current again; the
        // revoked one is gone.
        auto current = HostDeclareInfoService()->GetCurDeclareInfo(sdyf, info->GetBBLB());
        // If no record is current after the revoke, the app is sent the one the caller passed.
        // True makes the state code come from the record instead of the fixed "10".
        NotifyApp(current ? current.get() : info, true);
        return 0;
    });
}

int32_t TAmendDeclare::DoRevokedAmendDeclare_BIMS(IDeclareInfo* info, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TAmendDeclare.DoRevokedAmendDeclare_BIMS", -1, [&]() -> int32_t {
        ProcessMessages();
        auto service = HostDeclareInfoService();
        for (const auto& step : kBIMSSteps) {
            TStageScope stage(view, step.from, step.to);
            auto record = service->GetCurDeclareInfo(info->GetSDYF(), step.bblb);
            // A category whose current record is no amendment has nothing
            // to revoke; restoring it would lose the month's rows.
            if (!record || record->GetSBLX() != SblxAmended) continue;
            // The check in RevokedAmendDeclare covered only the caller's record, so each
            // category's own record is tested here. A locked one stops the run, and the rollback
            // restores the amendments already revoked in it.
            if (!RevokedAmendDeclareEnable(record.get())) {
                SetError(FErrorInfo.get(), ErrUserAction,
                         FormatMessageText(kMsgRevokeLockedBIMS, {info->GetSDYF(), step.bblb}));
                return -1;
            }
            if (DoRevokedAmendDeclare(record.get(), view) != 0) return -1;
        }
        return 0;
    });
}

// The void operations: f_AmendInvalid.cpp.

// --- the app ---------------------------------------------------------------------

int32_t TAmendDeclare::BuildSBInfoContext(IDeclareInfo* info, bool useState, std::string& context) {
    // Cleared outside the guarded part, so the text is empty after any failure.
    context.clear();
    return RunMethod(FErrorInfo.get(), "TAmendDeclare.BuildSBInfoContext", -1, [&]() -> int32_t {
        if (!info) return -1;
        const std::string state = useState ? std::to_string(CloudStateCode(info)) : kAmendStartedState;
        context = SBInfoContextText(HostKjywrInfo().get(), info, state);
        return 0;
    });
}

void TAmendDeclare::NotifyApp(IDeclareInfo* info, bool useState) {
    // The app's mirror is a courtesy: nothing here may undo the amendment.
    try {
        auto sync = GlobalAccess()->GetSyncService();
        // Only a service that reports itself switched off stops the message; a host without one
        // still notifies the app.
        if (sync && sync->IsSyncOff()) return;
        std::string context;
        BuildSBInfoContext(info, useState, context);
        auto app = QZPNAPPManager();  // logs its own failure
        if (app) app->SendSBInfo(context);
    } catch (const std::exception& e) {
        // Logging may throw as well, and by now the amendment is committed, so nothing may leave
        // this method.
        try {
            LogError(std::string("[QZPNAPPManager]") + e.what());
        } catch (...) {
        }
    }
}

ComPtr<IAmendDeclare> CreateAmendDeclare() { return ComPtr<IAmendDeclare>(CreateBusinessObject<TAmendDeclare>()); }

}  // namespace taxdecl
