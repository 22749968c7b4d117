// The service's dispatch: the declaration operations of IDeclareFeedback,
// the checks before declaring, the base versions of the virtual
// operations and the result text file.
#include "declare/f_DeclareFeedback.h"

#include <fstream>
#include <stdexcept>

#include "declare/f_DeclareFeedbackIntf.h"
#include "declare/f_DeclareSupport.h"
#include "frame/f_BusinessObject.h"
#include "frame/f_Convert.h"
#include "frame/f_DeclareCodes.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"

namespace taxdecl {
using namespace declare;

namespace {

constexpr const char* kMsgDeclaring = "正在进行申报，请稍等";
constexpr const char* kMsgNetDeclaring = "正在进行网络申报，请稍等";
constexpr const char* kMsgCztfMedia = "财政统发暂时不支持介质申报。";
constexpr const char* kMsgCancelMissing = "撤销功能尚未提供。";

}  // namespace

TDeclareFeedbackBase::TDeclareFeedbackBase() : FErrorInfo(NewErrorInfo()) {
    // The revenue information serves media feedback only; a host without
    // it (logged by the getter) still declares.
    try {
        // FRevenueInfo stays null when there is no manager or the call throws, so code that uses
        // it has to test it first.
        if (auto dkdj = DKDJManager()) FRevenueInfo = dkdj->NewItemList(0);
    } catch (const std::exception& e) {
        LogError(std::string("[TDeclareFeedbackBase.Create]") + e.what());
    }
}

ComPtr<IDecFBCondition> TDeclareFeedbackBase::CreateCondition() {
    return RunMethod<ComPtr<IDecFBCondition>>(FErrorInfo.get(), "TDeclareFeedbackBase.CreateCondition", {},
                                              [] { return ComPtr<IDecFBCondition>(CreateBusinessObject<TDecFBCondition>()); });
}

int32_t TDeclareFeedbackBase::Declare(IDecFBCondition* condition, IDeclareInfoList* list, IProgressView* view) {
    return RunMethod<int32_t>(FErrorInfo.get(), "TDeclareFeedbackBase.Declare", -1,
                              [&] { return DeclareRun(condition, list, view, false); });
}

int32_t TDeclareFeedbackBase::Declare_CZTF(IDecFBCondition* condition, IDeclareInfoList* list, IProgressView* view) {
    return RunMethod<int32_t>(FErrorInfo.get(), "TDeclareFeedbackBase.Declare_CZTF", -1,
                              [&] { return DeclareRun(condition, list, view, true); });
}

// Shared body of Declare and Declare_CZTF: refuse an empty list, check the records, then hand the
// whole list to the virtual operation of the condition's channel. Any nonzero result from that
// operation becomes -1.
int32_t TDeclareFeedbackBase::DeclareRun(IDecFBCondition* condition, IDeclareInfoList* list, IProgressView* view,
                                         bool cztf) {
    if (!list || list->Count() == 0) {
        LogError(kMsgEmptyList);
        SetError(FErrorInfo.get(), ErrUserAction, kMsgEmptyList);
        return -1;
    }
    // Set before the checks, so the mode remains on even if this run is refused, and a later plain
    // Declare on the same object still finds it set.
    if (cztf) FIsCZTF = true;
    RequireCondition(condition);
    // Cleared ahead of the checks, so that whatever they or the channel operation record belongs
    // to this run.
    if (FErrorInfo) FErrorInfo->Clear();
    ComPtr<IProgressView> progress = ViewOrSilent(view);
    progress->Begin(kMsgDeclaring, 100, kCaption);
    // Declared after progress and so destroyed before it, while the view it points to is still
    // held.
    TViewEnd viewEnd(progress.get());

    if (!(cztf ? CheckBeforeDeclare_CZTF(list) : CheckBeforeDeclare(list))) return -1;
    // Armed only once the checks have passed, since a refused list has not reached the operations
    // that declare records. It is in place before either channel runs and so spans their failing
    // returns too.
    TReloadOnExit reload;
    reload.Arm();

    if (condition->GetSBQD() == ChannelNetwork) {
        progress->Begin(kMsgNetDeclaring, 100, kCaption);
        FSBQD = ChannelNetwork;
        if (NetDeclare(list, condition, progress.get()) != 0) return -1;
        // Reached only when NetDeclare succeeded for the list; unified-payment runs send no
        // contexts.
        if (!cztf) SendSBInfoContexts(list);
    } else {
        // The caller sees plain success here: the reason goes to the log and not to the error
        // record, and FSBQD keeps its earlier value.
        if (cztf) {
            LogError(kMsgCztfMedia);
            return 0;
        }
        progress->Begin(kMsgMediaDeclaring, 100, kCaption);
        FSBQD = ChannelMedia;
        if (MediaDeclare(list, condition, progress.get()) != 0) return -1;
    }
    return 0;
}

int32_t TDeclareFeedbackBase::DeclareCancel(IDeclareInfoList*, IProgressView*) {
    return RunMethod<int32_t>(FErrorInfo.get(), "TDeclareFeedbackBase.DeclareCancel", -1, [&] {
        SetError(FErrorInfo.get(), ErrUserAction, kMsgCancelMissing);
        return -1;
    });
}

// Returning 0 lets a derived class override just the operations it supports. Declare on a plain
// base object therefore runs its checks, reports success and declares nothing.
int32_t TDeclareFeedbackBase::NetDeclare(IDeclareInfoList*, IDecFBCondition*, IProgressView*) { return 0; }
int32_t TDeclareFeedbackBase::MediaDeclare(IDeclareInfoList*, IDecFBCondition*, IProgressView*) { return 0; }
int32_t TDeclareFeedbackBase::NetFeedback(IDeclareInfoList*, IDecFBCondition*, IProgressView*) { return 0; }
int32_t TDeclareFeedbackBase::MediaFeedback(IDecFBCondition*, IProgressView*) { return 0; }
int32_t TDeclareFeedbackBase::DoDeclareCancel(IDeclareInfo*, IProgressView*) { return 0; }
int32_t TDeclareFeedbackBase::MediaDeclare_DSF(IDeclareInfoList*, IDecFBCondition*, IProgressView*,
                                               const std::string&) {
    return 0;
}

// Goes through the records in list order and stops at the first failing one, whose manager's error
// is copied because callers read only this service's record. An empty or null list passes.
bool TDeclareFeedbackBase::CheckBeforeDeclare(IDeclareInfoList* list) {
    return RunMethod<bool>(FErrorInfo.get(), "TDeclareFeedbackBase.CheckBeforeDeclare", false, [&] {
        int32_t n = list ? list->Count() : 0;
        if (n == 0) return true;
        auto jmxx = JMXXManager();
        if (!jmxx) throw std::runtime_error("创建减免信息管理接口失败！");
        auto syjkbx = SYJKBXManager();
        bool bims = HostSysConfig()->IsBIMSMode();
        std::string previous;
        for (int32_t i = 0; i < n; ++i) {
            auto info = RequireItem(list, i);
            std::string sdyf = info->GetSDYF();
            // A month is loaded again only when it differs from the previous record's: months 1,
            // 1, 2 load twice, but 1, 2, 1 load three times. The i == 0 test matters when the
            // first month is empty text, which would equal the initial previous.
            if (i == 0 || !SameText(sdyf, previous)) jmxx->LoadMonth(sdyf, "");
            previous = sdyf;
            // In BIMS mode empty text replaces the record's own BBLB.
            if (!jmxx->CheckMonth(sdyf, bims ? std::string() : info->GetBBLB())) {
                CopyError(jmxx->GetErrorInfo().get(), FErrorInfo.get());
                return false;
            }
            // This manager signals success with 0, unlike the bool of the check above.
            if (syjkbx->CheckMonth(sdyf) != 0) {
                CopyError(syjkbx->GetErrorInfo().get(), FErrorInfo.get());
                return false;
            }
        }
        return true;
    });
}

bool TDeclareFeedbackBase::CheckBeforeDeclare_CZTF(IDeclareInfoList* list) {
    return RunMethod<bool>(FErrorInfo.get(), "TDeclareFeedbackBase.CheckBeforeDeclare_CZTF", false, [&] {
        int32_t n = list ? list->Count() : 0;
        if (n == 0) return true;
        auto jmxx = JMXXManager();
        if (!jmxx) throw std::runtime_error("创建减免信息管理接口失败！");
        std::string params;
        // This parameter is what sets the loads below apart from those of CheckBeforeDeclare,
        // which pass empty text. It is the same for each month and so is built once.
        HostBaseFuncs()->AppendNameValue(params, "AllCompany", "1");
        std::string previous;
        for (int32_t i = 0; i < n; ++i) {
            auto info = RequireItem(list, i);
            std::string sdyf = info->GetSDYF();
            if (i == 0 || !SameText(sdyf, previous)) jmxx->LoadMonth(sdyf, params);
            previous = sdyf;
            if (!jmxx->CheckMonth(sdyf, info->GetBBLB())) {
                CopyError(jmxx->GetErrorInfo().get(), FErrorInfo.get());
                return false;
            }
        }
        return true;
    });
}

// Success is reported through the error record, as ErrResultFile with the path for its text, so
// the file is left in place for whoever reads that record.
bool TDeclareFeedbackBase::WriteResultText(const std::string& text, const char* method) {
    std::string path = HostBaseFuncs()->NewTempFileName(".~tmp");
    if (!path.empty()) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // Binary mode writes the converted bytes unchanged, line breaks included.
        std::string gbk = GbkLossy(text);
        out.write(gbk.data(), static_cast<std::streamsize>(gbk.size()));
        // Closed before the test because buffered bytes may reach the disk only now; a failed
        // flush, like a failed open, then shows in the stream's state.
        out.close();
        if (out) {
            SetError(FErrorInfo.get(), ErrResultFile, path);
            return true;
        }
    }
    LogError(std::string("[") + method + "]写入结果文件失败：" + (path.empty() ? "没有临时文件" : path));
    return false;
}

}  // namespace taxdecl
