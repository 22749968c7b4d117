// Feedback dispatch: Feedback (network or media) and FeedBack (every
// record awaiting feedback), and the companion app's contexts after a
// network feedback run.
#include <chrono>
#include <stdexcept>
#include <thread>

#include "declare/f_DeclareFeedback.h"
#include "declare/f_DeclareSupport.h"
#include "frame/f_DeclareCodes.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"

namespace taxdecl {
using namespace declare;

namespace {

constexpr const char* kMsgFetching = "正在获取反馈，请稍等";
constexpr const char* kMsgNetFetching = "正在网络获取反馈信息，请稍等";
constexpr const char* kMsgMediaFetching = "正在获取介质反馈信息，请稍等";
constexpr const char* kMsgNoSelection = "请选择待反馈的报表！";
constexpr const char* kMsgNothingDeclared = "没有申报过的数据，不能导入反馈信息！";

}  // namespace

int32_t TDeclareFeedbackBase::Feedback(IDecFBCondition* condition, IDeclareInfoList* list, IProgressView* view) {
    return RunMethod<int32_t>(FErrorInfo.get(), "TDeclareFeedbackBase.Feedback", -1,
                              [&] { return FeedbackRun(condition, list, view); });
}

int32_t TDeclareFeedbackBase::FeedbackRun(IDecFBCondition* condition, IDeclareInfoList* list, IProgressView* view) {
    ComPtr<IProgressView> progress = ViewOrSilent(view);
    if (FErrorInfo) FErrorInfo->Clear();
    progress->Begin(kMsgFetching, 100, kCaption);
    // Last of all, also on failure: the records read again, a pause, the
    // host's messages, the end of the view.
    TViewEnd viewEnd(progress.get());
    struct TSettle {
        ~TSettle() {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            try {
                ProcessMessages();
            } catch (...) {
            }
        }
    } settle;
    RequireCondition(condition);

    TReloadOnExit reload;
    if (condition->GetFKQD() == ChannelNetwork) {
        if (!list || list->Count() == 0) {
            LogError(kMsgNoSelection);
            SetError(FErrorInfo.get(), ErrUserAction, kMsgNoSelection);
            return -1;
        }
        reload.Arm();
        progress->Begin(kMsgNetFetching, 100, kCaption);
        FFKQD = ChannelNetwork;
        if (NetFeedback(list, condition, progress.get()) != 0) return -1;
        SendStoredContexts(list);
        return 0;
    }
    if (AllDeclareInfos()->Count() == 0) {
        LogError(kMsgNothingDeclared);
        SetError(FErrorInfo.get(), ErrUserAction, kMsgNothingDeclared);
        return -1;
    }
    reload.Arm();
    progress->Begin(kMsgMediaFetching, 100, kCaption);
    FFKQD = ChannelMedia;
    return MediaFeedback(condition, progress.get()) != 0 ? -1 : 0;
}

void TDeclareFeedbackBase::SendStoredContexts(IDeclareInfoList* list) {
    // The caller's objects predate the feedback: the app is told what the
    // records hold now. A record that cannot be read again is sent as the
    // caller has it.
    try {
        auto service = HostDeclareInfoService();
        auto stored = service->NewDeclareInfoList();
        if (!stored) throw std::runtime_error("创建申报信息列表失败！");
        int32_t n = list ? list->Count() : 0;
        for (int32_t i = 0; i < n; ++i) {
            auto info = list->Item(i);
            if (!info) continue;
            auto fresh = service->FindDeclareInfo(info->GetSDYF(), info->GetBBLB(), info->GetXZCS());
            stored->Add(fresh ? fresh.get() : info.get());
        }
        SendSBInfoContexts(stored.get());
    } catch (const std::exception& e) {
        LogError(std::string("[QZPNAPPManager]") + e.what());
    }
}

int32_t TDeclareFeedbackBase::FeedBack(IProgressView* view) {
    return RunMethod<int32_t>(FErrorInfo.get(), "TTaxPayG3Manager.FeedBack", -1, [&] {
        auto manager = DeclareManagerService();
        if (!manager) throw std::runtime_error("创建申报管理服务失败！");
        auto records = manager->GetDeclareInfoList1();
        auto waiting = HostDeclareInfoService()->NewDeclareInfoList();
        if (!waiting) throw std::runtime_error("创建申报信息列表失败！");
        int32_t n = records ? records->Count() : 0;
        for (int32_t i = 0; i < n; ++i) {
            auto info = records->Item(i);
            if (info && info->IsAwaitingFeedback()) waiting->Add(info.get());
        }
        if (waiting->Count() == 0) return -1;
        auto service = manager->GetDeclareFeedback();
        if (!service) throw std::runtime_error("创建申报反馈服务失败！");
        auto condition = service->CreateCondition();
        if (!condition) {
            CopyError(service->GetErrorInfo().get(), FErrorInfo.get());
            return -1;
        }
        condition->SetFKQD(ChannelNetwork);
        int32_t result = service->Feedback(condition.get(), waiting.get(), view);
        // A caller holding a service of its own (not the one the host's
        // manager hands out) still finds the outcome in its error record.
        if (service.get() != static_cast<IDeclareFeedback*>(this))
            CopyError(service->GetErrorInfo().get(), FErrorInfo.get());
        return result;
    });
}

}  // namespace taxdecl
