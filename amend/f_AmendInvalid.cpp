// Voiding a declaration: the checks, the void request sent to the
// authority (its package built by the category's generator), and applying
// the authority's void of declaration N of a month and category (the
// voided records marked SBBZ 3 with the authority's text, a new current
// record in their place).
#include <memory>
#include <stdexcept>
#include <string>

#include "amend/f_AmendDeclareImpl.h"
#include "amend/f_AmendSupport.h"
#include "frame/f_Clock.h"
#include "frame/f_Convert.h"
#include "frame/f_DeclareCodes.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_MessageText.h"
#include "frame/f_SettingKeys.h"
#include "frame/f_SqlFormat.h"
#include "reportfile/f_GenerateReportFile.h"

namespace taxdecl {

using amend::kBIMSSteps;
using amend::RequireRecord;
using amend::TFinally;

namespace {

// Void-request states: not sent (or sending failed), sent and awaiting the
// authority's answer, the authority never received it.
constexpr int32_t kVoidNotSent = 0;
// While a request is in this state, StartAmendDeclareEnable and CancelDeclareEnable refuse the
// record and CancelDeclareingEnable accepts it.
constexpr int32_t kVoidSent = 2;
// CancelDeclareEnable treats this like a request not sent, so a new one may be made.
constexpr int32_t kVoidNotReceived = -1;

// The agent's column that says whether it may request voids ("1").
constexpr const char* kAgentVoidIndicator = "ZFBZ";

constexpr const char* kMsgTypeConflict =
    "获取反馈的申报类型为正常申报，局端反馈的申报类型为更正，数据冲突，请联系服务商。";
constexpr const char* kProgressVoid = "正在作废[%s]月份[%s]类别报表的数据";
constexpr const char* kMsgNoGenerator = "报表类别[%s]没有申报文件生成器，不能生成作废申请文件。";
constexpr const char* kMsgNoRequest = "创建作废申请失败！";
constexpr const char* kMsgNoNetRequest = "创建作废申请的网络请求失败！";
constexpr const char* kMsgStartTransaction = "开始作废申报的数据库事务时出错，原因：%s";
constexpr const char* kMsgCommit = "提交作废申报的数据时出错，原因：%s";


// Any other payment state refuses both void checks.
bool PaymentAllowsVoid(int32_t jkzt) { return jkzt == 0 || jkzt == JkztNothingDue; }

// The network manager's answers that mean the request never reached the
// authority.
bool Delivered(int32_t code) { return code != -1 && code != 8001 && code != 9001 && code != 9002 && code != 9999; }

// "yyyy-MM-dd" as "yyyyMMdd".
std::string CompactDate(const std::string& date) {
    // "2024-03-01" becomes "20240301"; a text without hyphens passes through unchanged.
    std::string out;
    for (char c : date)
        if (c != '-') out += c;
    return out;
}

std::string FileNameOf(const std::string& path) {
    // Accepts both kinds of separator: "/tmp/a/x.zip" has its last one at 6 and gives "x.zip". A
    // path without a separator is returned whole.
    size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// The declaration type the record counts as: in BIMS mode a record of
// another declaration month than its income month is a late one (2).
int32_t EffectiveSBLX(IDeclareInfo* info, bool bims) {
    // Outside BIMS mode the record's own type stands. In BIMS mode type 0 with differing months
    // gives 2, while type 3 gives 0 whether the months differ or not.
    const int32_t sblx = info->GetSBLX();
    if (!bims) return sblx;
    if (info->GetSDYF() != info->GetSBYF() && sblx != 3) return 2;
    return sblx == 3 ? 0 : sblx;
}

}  // namespace

// --- checks ----------------------------------------------------------------------

bool TAmendDeclare::CancelDeclareEnable(IDeclareInfo* info) {
    // Decides whether a new void request may be made, so every condition must hold: switch,
    // agent's right, declared state, payment, empty SDXX and no request still under way.
    return RunMethod(FErrorInfo.get(), "TAmendDeclare.CancelDeclareEnable", false, [&] {
        RequireRecord(info);
        if (!HostSysConfig()->GetBoolean(setting::VoidSwitch, true)) return false;
        // Trimmed because padding around the value would otherwise make the comparison with "1"
        // fail.
        if (TrimText(HostKjywrInfo()->GetValue(kAgentVoidIndicator)) != "1") return false;
        if (info->GetSBZT() != SbztDeclared || !PaymentAllowsVoid(info->GetJKZT())) return false;
        if (!info->GetSDXX().empty()) return false;
        auto request = info->GetCurInvalidInfo();
        // Only states 0 and -1 let a second request follow an earlier one; state 2 would mean two
        // requests for one declaration.
        return !request || request->GetState() == kVoidNotSent || request->GetState() == kVoidNotReceived;
    });
}

bool TAmendDeclare::CancelDeclareingEnable(IDeclareInfo* info) {
    // The counterpart of CancelDeclareEnable for a request already under way. It needs a request
    // in state 2 and does not look at the agent's indicator or SDXX.
    return RunMethod(FErrorInfo.get(), "TAmendDeclare.CancelDeclareingEnable", false, [&] {
        RequireRecord(info);
        if (!HostSysConfig()->GetBoolean(setting::VoidSwitch, true)) return false;
        if (info->GetSBZT() != SbztDeclared || !PaymentAllowsVoid(info->GetJKZT())) return false;
        auto request = info->GetCurInvalidInfo();
        return request && request->GetState() == kVoidSent;
    });
}

// --- the void request --------------------------------------------------------------

bool TAmendDeclare::InvalidDeclare(IDeclareInfo* info) {
    // Stores the request, builds the package and sends it, in that order, since the request's id
    // travels in the head of the message. A step that fails leaves its reason in FErrorInfo.
    return RunMethod(FErrorInfo.get(), "TAmendDeclare.InvalidDeclare", false, [&] {
        ClearError();
        RequireRecord(info);
        if (!DoCreateInvalidInfo(info)) return false;
        auto request = info->GetCurInvalidInfo();
        if (!request) throw std::runtime_error(kMsgNoRequest);
        // The request is stored as sent before its package exists; until
        // the network manager says it was delivered, any way out (a failed
        // build, a category without a generator, an exception) sets it
        // back to "not sent", or it would block amending and a new request
        // although the authority never saw it.
        bool delivered = false;
        // Declared after request and delivered, so it runs while both still exist.
        TFinally notSent([&] {
            // DoSendInvalidInfo resets and stores an undelivered request itself; the state is then
            // no longer 2 and the guard does not store it twice.
            if (delivered || request->GetState() != kVoidSent) return;
            request->SetState(kVoidNotSent);
            if (request->Store() != 0)
                LogError("[TAmendDeclare.InvalidDeclare]" + HostDeclareInfoService()->GetErrorInfo()->GetErrorMsg());
        });
        std::unique_ptr<TGenerateReportFile> generator = CreateReportFileGenerator(info->GetBBLB());
        if (!generator) {
            const std::string why =
                "[TAmendDeclare.InvalidDeclare]" + FormatMessageText(kMsgNoGenerator, {info->GetBBLB()});
            LogError(why);
            SetError(FErrorInfo.get(), ErrCodeException, why);
            return false;
        }
        std::string path;
        if (generator->DoGenerateInvalidFile(path, info) != 0) {
            CopyError(generator->GetErrorInfo().get(), FErrorInfo.get());
            return false;
        }
        // Only the path is needed from here on, so the generator is let go before the sending; the
        // package file has to outlive it.
        generator.reset();
        if (!DoSendInvalidInfo(info, path)) return false;
        // Set only after the send has reported delivery, which turns the guard off.
        delivered = true;
        return true;
    });
}

bool TAmendDeclare::DoCreateInvalidInfo(IDeclareInfo* info) {
    return RunMethod(FErrorInfo.get(), "TAmendDeclare.DoCreateInvalidInfo", false, [&] {
        auto list = info->GetInvalidInfos();
        // A record without a list and a list that gives no request end in the same error below.
        auto request = list ? list->NewInvalidInfo() : ComPtr<IInvalidInfo>();
        if (!request) throw std::runtime_error(kMsgNoRequest);
        request->SetRecordId(info->GetID());
        request->SetWYSBH(info->GetWYSBH());
        request->SetRequestId(HostBaseFuncs()->NewGuid());
        request->SetSDYF(info->GetSDYF());
        request->SetSBYF(info->GetSBYF());
        request->SetBBLB(info->GetBBLB());
        request->SetRequestTime(clock::Now());
        // The minimum date stands for an answer that has not come yet.
        request->SetAnswerTime(TDateTime::Min());
        request->SetState(kVoidSent);
        request->SetFeedbackText("");
        list->Add(request.get());
        // Made current before the store because InvalidDeclare and DoSendInvalidInfo fetch the
        // request through the record.
        info->SetCurInvalidInfo(request.get());
        if (request->Store() == 0) return true;
        // Nothing was stored (another run may hold a request of its own):
        // the request this object keeps was never sent.
        request->SetState(kVoidNotSent);
        CopyError(HostDeclareInfoService()->GetErrorInfo().get(), FErrorInfo.get());
        return false;
    });
}

bool TAmendDeclare::DoSendInvalidInfo(IDeclareInfo* info, const std::string& path) {
    return RunMethod(FErrorInfo.get(), "TAmendDeclare.DoSendInvalidInfo", false, [&] {
        auto net = GlobalAccess()->GetNetManager();
        if (!net) throw std::runtime_error("创建网络管理接口失败！");
        auto netRequest = net->NewRequest(HostSysConfig()->GetText(setting::VoidTranId, "6047"));
        if (!netRequest) {
            CopyError(net->GetErrorInfo().get(), FErrorInfo.get());
            // The network manager may give no request and no error either; a text of our own then
            // makes sure that false comes with a reason.
            if (FErrorInfo && FErrorInfo->GetErrorCode() == 0)
                SetError(FErrorInfo.get(), ErrCodeException, kMsgNoNetRequest);
            return false;
        }
        auto request = info->GetCurInvalidInfo();
        if (!request) throw std::runtime_error(kMsgNoRequest);
        auto base = HostBaseFuncs();
        const std::string sdyf = info->GetSDYF();
        std::string params;
        base->AppendNameValue(params, "QSRQ", CompactDate(base->FirstDayOfMonth(sdyf)));
        base->AppendNameValue(params, "ZZRQ", CompactDate(base->LastDayOfMonth(sdyf)));
        base->AppendNameValue(params, "BBLB", info->GetBBLB());
        auto head = netRequest->GetHead();
        head->SetWYSBH(info->GetWYSBH());
        head->SetFileName(FileNameOf(path));
        // The head carries the id stored with the request, so both sides name the same request.
        head->SetRequestId(request->GetRequestId());
        head->SetParams(params);
        // The file is listed under the bare name also given in the head; the two must stay equal.
        netRequest->GetFileList()->Add(FileNameOf(path), path);
        const int32_t answer = net->Send(netRequest.get());
        // Copied whatever the answer, so after a delivered request FErrorInfo holds what the
        // network manager reported.
        CopyError(net->GetErrorInfo().get(), FErrorInfo.get());
        if (Delivered(answer)) return true;
        request->SetState(kVoidNotSent);
        // A failed store is only logged: the request was not delivered either way, and the result
        // stays false.
        if (request->Store() != 0)
            LogError("[TAmendDeclare.DoSendInvalidInfo]" + HostDeclareInfoService()->GetErrorInfo()->GetErrorMsg());
        return false;
    });
}

// --- applying the authority's void ----------------------------------------------

int32_t TAmendDeclare::InvalidAmendDeclare(IDeclareInfo* info, int32_t sblx, int32_t number, IProgressView* view) {
    // Declaration numbers start at 1 while XZCS starts at 0, so declaration N is the record with
    // XZCS N - 1.
    return RunMethod(FErrorInfo.get(), "TAmendDeclare.InvalidAmendDeclare", -1, [&]() -> int32_t {
        ClearError();
        RequireRecord(info);
        auto v = ViewOrSilent(view);
        const bool bims = HostSysConfig()->IsBIMSMode();
        auto outcome = RunInOwnTransaction(kMsgStartTransaction, kMsgCommit, [&] {
            return bims ? DoInvalidAmendDeclare_BIMS(info, sblx, number, v.get())
                        : DoInvalidAmendDeclare(info, sblx, number, v.get());
        });
        if (!outcome) return -1;
        // The service's record lists may hold what the rollback undid, or
        // the rows the void marked.
        HostDeclareInfoService()->ReloadDeclareInfoList();
        // Any failure code of the step becomes -1 for the caller, whose error text is already in
        // FErrorInfo.
        return *outcome == 0 ? 0 : -1;
    });
}

int32_t TAmendDeclare::DoInvalidAmendDeclare(IDeclareInfo* info, int32_t sblx, int32_t number, IProgressView* view) {
    // Marks the voided row in SBZB and stores a new record in its place, both in the caller's
    // transaction, so neither stays without the other.
    int32_t result = RunMethod(FErrorInfo.get(), "TAmendDeclare.DoInvalidAmendDeclare", -1, [&]() -> int32_t {
        const std::string sdyf = info->GetSDYF(), bblb = info->GetBBLB();
        TProgressScope progress(view, FormatMessageText(kProgressVoid, {sdyf, info->GetBBMC()}), 100);
        // With XZCS 2 there are three declarations: numbers 3 and 1 go on, while 0, 2 and 4 return
        // 0 and change nothing. With XZCS 0 only number 1 goes on.
        const int32_t xzcs = info->GetXZCS();
        // Only the first declaration or the latest one can be voided.
        if (number > xzcs + 1 || (number != xzcs + 1 && number != 1)) return 0;
        const bool bims = HostSysConfig()->IsBIMSMode();
        const int32_t effective = EffectiveSBLX(info, bims);
        // A record that counts as normal does not fit a void reported for another type, so the run
        // stops before any row is marked.
        if (effective == SblxNormal && sblx != 0) {
            SetError(FErrorInfo.get(), ErrUserAction, kMsgTypeConflict);
            return -1;
        }
        auto service = HostDeclareInfoService();
        // Prefers the service's own reason and falls back to the general text; it gives -1 so that
        // callers can return it directly.
        auto missing = [&](int32_t count) {
            auto hostError = service->GetErrorInfo();
            if (hostError && !hostError->GetErrorMsg().empty())
                CopyError(hostError.get(), FErrorInfo.get());
            else
                SetError(FErrorInfo.get(), ErrVoidRecordMissing,
                         FormatMessageText(MsgVoidRecordMissing, {sdyf, bblb, count}));
            return -1;
        };
        auto voided = service->FindDeclareInfo(sdyf, bblb, number - 1);
        if (!voided) return missing(number);
        // The source is the declaration before the voided one: XZCS 2 gives 1. The first has none
        // before it, so 0 stays 0 and source is the voided record itself.
        const int32_t m = voided->GetXZCS() > 0 ? voided->GetXZCS() - 1 : 0;
        auto source = service->FindDeclareInfo(sdyf, bblb, m);
        if (!source) return missing(m);
        progress.Position(30);

        auto agent = HostKjywrInfo();
        const int32_t kjywrid = agent->GetKJYWRID();
        auto db = HostDB();
        const std::string sql = FormatSql(SqlVoidSBZB, {SbbzVoided, kjywrid, sdyf, bblb, number - 1, SbbzVoided});
        auto cmd = db->NewCommand(sql);
        // The authority's free text is bound as a parameter, so quotes in it cannot break the
        // statement.
        if (cmd) cmd->SetParamText("SBFKXX", info->GetSBFKXX());
        if (!cmd || !cmd->Execute()) {
            LogError(sql + "：" + (cmd ? cmd->LastError() : db->LastError()));
            SetError(FErrorInfo.get(), ErrVoidUpdate, FormatMessageText(MsgVoidUpdate, {sdyf, bblb}));
            return -1;
        }
        // Noted only after the update succeeded; a host without a sync service skips it.
        if (auto sync = GlobalAccess()->GetSyncService())
            sync->AppendChangeRecord("SBZB", agent->GetDJXH(), sdyf, "SDYF", agent->GetValue("SWDJZH"), kjywrid);
        progress.Position(60);

        // A late declaration (BIMS) is created as a normal one and takes
        // its type afterwards.
        const int32_t sbcs = bims ? 1 : info->GetSBCS() + 1;
        auto record = service->NewDeclareInfo(bblb, effective == 2 ? SblxNormal : source->GetSBLX(), sbcs, sdyf,
                                              info->GetSBYF(), source->GetWYSBH());
        if (record) {
            if (effective == 2) record->SetSBLX(source->GetSBLX());
            record->CopyFrom(info);
            // Voiding a later declaration brings the one before it back into force, so flag, state
            // and payment come from source and not from the voided record that CopyFrom copied.
            if (number > 1) {
                record->SetSBBZ(source->GetSBBZ());
                record->SetSBZT(source->GetSBZT());
                record->SetJKZT(source->GetJKZT());
                record->SetKKFKXX(source->GetKKFKXX());
            } else {
                // After the first declaration is voided there is nothing to fall back to: the
                // record starts over as generated and voided, with no payment state and amendment
                // count 0.
                record->SetSBBZ(SbbzGenerated);
                record->SetSBZT(SbztVoided);
                record->SetJKZT(0);
                record->SetKKFKXX("");
                record->SetXZCS(0);
            }
            record->SetSBFKXX(info->GetSBFKXX());
        }
        // Giving -1 also undoes the mark set on the voided row, as the caller rolls back.
        if (!record || service->StoreDeclareInfo(record.get(), false, 0) != 0) {
            LogError("[TAmendDeclare.DoInvalidAmendDeclare]" + service->GetErrorInfo()->GetErrorMsg());
            SetError(FErrorInfo.get(), ErrStoreDeclare, MsgStoreDeclare);
            return -1;
        }
        progress.Position(100);
        return 0;
    });
    // Placed after the guarded part so that it also runs after an early return or a failure.
    ProcessMessages();
    return result;
}

int32_t TAmendDeclare::DoInvalidAmendDeclare_BIMS(IDeclareInfo* info, int32_t sblx, int32_t number,
                                                  IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TAmendDeclare.DoInvalidAmendDeclare_BIMS", -1, [&]() -> int32_t {
        const std::string sdyf = info->GetSDYF();
        TProgressScope progress(view, FormatMessageText(kProgressVoid, {sdyf, info->GetBBMC()}), 100);
        auto service = HostDeclareInfoService();
        // Without a current record of this category the whole void is refused, before any category
        // has been changed.
        if (!service->GetCurDeclareInfo(sdyf, BblbKJBGB)) {
            SetError(FErrorInfo.get(), ErrVoidRecordMissing,
                     FormatMessageText(MsgVoidRecordMissing, {sdyf, info->GetBBLB(), number}));
            return -1;
        }
        for (const auto& step : kBIMSSteps) {
            TStageScope stage(view, step.from, step.to);
            auto record = service->GetCurDeclareInfo(sdyf, step.bblb);
            if (!record) continue;
            // DoInvalidAmendDeclare takes the authority's text from the record it is given, so
            // each category's record must receive it first.
            record->SetSBFKXX(info->GetSBFKXX());
            // The same number goes to each category; one whose count does not fit it gives 0 and
            // is passed over, while a real failure ends the run and rolls back the categories
            // before it.
            if (DoInvalidAmendDeclare(record.get(), sblx, number, view) != 0) return -1;
        }
        return 0;
    });
}

}  // namespace taxdecl
