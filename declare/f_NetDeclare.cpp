// Network declaring: each record locked, its package generated and sent
// as one request, and unlocked again when the request did not reach the
// authority. The package generation and the lock serve media declaring too.
#include <memory>
#include <stdexcept>

#include "declare/f_DeclareFeedback.h"
#include "declare/f_DeclareSupport.h"
#include "frame/f_Clock.h"
#include "frame/f_Convert.h"
#include "frame/f_DeclareCodes.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_MessageText.h"
#include "frame/f_SettingKeys.h"
#include "reportfile/f_GenerateReportFile.h"

namespace taxdecl {
using namespace declare;

namespace {

constexpr const char* kDefaultTranId = "6012";
// The lock code of a network declaration: the record waits for the
// authority's processing.
constexpr int32_t kLockNetwork = 7001;
// The network service's code for a declaration that went out whole with no
// answer back: the authority may hold it, so the record stays locked (the
// host settles it by asking the authority later) and the run stops, as the
// next one would meet the same silence.
constexpr int32_t kSentAnswerMissing = 9997;

// "yyyy-MM-dd" as "yyyyMMdd".
std::string CompactDate(const std::string& date) {
    std::string out;
    for (char c : date)
        if (c != '-') out += c;
    return out;
}

}  // namespace

bool TDeclareFeedback::AnswerDelivered(int32_t code) {
    return code != -1 && code != 8001 && code != 9001 && code != 9002 && code != 9999;
}

int32_t TDeclareFeedback::NetDeclare(IDeclareInfoList* list, IDecFBCondition*, IProgressView* view) {
    return RunMethod<int32_t>(FErrorInfo.get(), "TDeclareFeedback.NetDeclare", -1, [&] {
        bool needNsrFiles = true;
        ComPtr<IProgressView> progress = ViewOrSilent(view);
        int32_t n = list ? list->Count() : 0;
        progress->SetPosition(0);
        progress->SetMaximum(n > 0 ? n : 1);
        auto ca = CAManager();
        ca->SetDeclareCount(0);
        ca->SetSecondCount(0);
        for (int32_t i = 0; i < n; ++i) {
            progress->SetPosition(i);
            auto info = RequireItem(list, i);
            if (!LockSBB(info.get(), kLockNetwork)) {
                // The host says why (e.g. another run holds the record).
                auto hostError = HostDeclareInfoService()->GetErrorInfo();
                std::string reason = hostError ? hostError->GetErrorMsg() : std::string();
                LogError(kMsgLockFailed + reason);
                SetError(FErrorInfo.get(), ErrCodeException, kMsgLockFailed + reason);
                return -1;
            }
            int32_t answer = -1;
            needNsrFiles = true;  // each package registers its own report's taxpayers
            bool accepted = SendNetDelareRequest(info.get(), answer, needNsrFiles, progress.get());
            LogError("申报结果:[" + std::to_string(answer) + "]");
            LogError("申报结果：" + (FErrorInfo ? FErrorInfo->GetErrorMsg() : std::string()));
            if (!accepted) {
                CancelSBFKBZ(info.get());
                return -1;
            }
            if (answer == kSentAnswerMissing) return -1;
            ca->SetDeclareCount(ca->GetDeclareCount() + 1);
        }
        return 0;
    });
}

bool TDeclareFeedback::SendNetDelareRequest(IDeclareInfo* info, int32_t& answerCode, bool& needNsrFiles,
                                            IProgressView* view) {
    // Exceptions are logged only; the caller unlocks the record.
    return RunMethod<bool>(nullptr, "TDeclareFeedback.SendNetDelareRequest", false, [&] {
        std::string params, packagePaths;
        if (GenerateReportFile(info, FSBQD, params, needNsrFiles, false, view, packagePaths) != 0) return false;
        auto net = GlobalAccess()->GetNetManager();
        if (!net) {
            SetError(FErrorInfo.get(), ErrCodeException, "创建网络管理接口失败！");
            return false;
        }
        auto request = net->NewRequest(HostSysConfig()->GetText(setting::DeclareTranId, kDefaultTranId));
        if (!request) {
            CopyError(net->GetErrorInfo().get(), FErrorInfo.get());
            if (FErrorInfo && FErrorInfo->GetErrorCode() == 0)
                SetError(FErrorInfo.get(), ErrCodeException, "创建网络申报请求失败！");
            return false;
        }
        auto head = request->GetHead();
        head->SetWYSBH(info->GetWYSBH());
        head->SetFileName(info->GetWYSBH() + ".zip");
        head->SetParams(params);
        auto files = request->GetFileList();
        for (const auto& path : SplitLines(packagePaths)) files->Add(FileNameOf(path), path);
        answerCode = net->Send(request.get());
        CopyError(net->GetErrorInfo().get(), FErrorInfo.get());
        return AnswerDelivered(answerCode);
    });
}

int32_t TDeclareFeedback::GenerateReportFile(IDeclareInfo* info, int32_t declareKind, std::string& params,
                                             bool& needNsrFiles, bool zipped, IProgressView* view,
                                             std::string& packagePaths) {
    return RunMethod<int32_t>(FErrorInfo.get(), "TDeclareFeedback.GenerateReportFile", -1, [&] {
        std::string bblb = info->GetBBLB();
        std::unique_ptr<TGenerateReportFile> generator = CreateReportFileGenerator(bblb);
        if (!generator) {
            SetError(FErrorInfo.get(), ErrUnsupportedCategory, FormatMessageText(MsgUnsupportedCategory, {bblb}));
            return -1;
        }
        generator->FIsCZTF = FIsCZTF;
        ComPtr<IProgressView> progress = ViewOrSilent(view);
        if (generator->DoGenerateReportFile(declareKind, info, packagePaths, progress.get(), zipped, needNsrFiles) !=
            0) {
            CopyError(generator->GetErrorInfo().get(), FErrorInfo.get());
            return -1;
        }
        auto base = HostBaseFuncs();
        params.clear();
        base->AppendNameValue(params, "QSRQ", CompactDate(generator->GetSSRQ(true)));
        base->AppendNameValue(params, "ZZRQ", CompactDate(generator->GetSSRQ(false)));
        base->AppendNameValue(params, "BBLB", bblb);
        return 0;
    });
}

bool TDeclareFeedback::LockSBB(IDeclareInfo* info, int32_t code) {
    return RunMethod<bool>(FErrorInfo.get(), "TDeclareFeedback.LockSBB", false, [&] {
        info->SetSBBZ(SbbzLocked);
        info->SetSBSJ(clock::Now());
        info->SetSBQD(FSBQD);
        if (code == kLockNetwork) info->SetSBZT(SbztProcessing);
        if (info->GetSBQD() == ChannelMedia) info->SetSBZT(SbztNoFeedback);
        if (info->GetSBLX() == SblxNormal) {
            auto agent = HostKjywrInfo();
            bool departments = TrimText(agent->GetValue("BMMS")) == "1" && SwitchOn(agent->GetValue("BMKG"));
            info->SetBMBH(departments ? agent->GetValue("BMBH") : std::string());
        }
        return HostDeclareInfoService()->StoreDeclareInfo(info, false, 0) == 0;
    });
}

bool TDeclareFeedback::CancelSBFKBZ(IDeclareInfo* info) {
    return RunMethod<bool>(FErrorInfo.get(), "TDeclareFeedback.CancelSBFKBZ", false, [&] {
        info->SetSBZT(SbztNoFeedback);
        info->SetSBBZ(SbbzGenerated);
        info->SetSBSJ(TDateTime::Min());
        // The record is locked: the host must take the undo.
        return HostDeclareInfoService()->StoreDeclareInfo(info, true, 0) == 0;
    });
}

}  // namespace taxdecl
