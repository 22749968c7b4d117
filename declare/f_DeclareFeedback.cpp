#include "frame/f_MessageText.h"
#include "declare/f_DeclareFeedback.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "frame/f_BusinessObject.h"
#include "frame/f_Clock.h"
#include "frame/f_Convert.h"
#include "declare/f_DeclareFeedbackIntf.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_Gbk.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_Registry.h"
#include "frame/f_SettingKeys.h"
#include "frame/f_SqlFormat.h"
#include "reportfile/f_GenerateReportFile.h"

namespace taxdecl {
namespace {

constexpr const char* kCaption = "进度";
constexpr const char* kMsgDeclaring = "正在进行申报，请稍等";
constexpr const char* kMsgNetDeclaring = "正在进行网络申报，请稍等";
constexpr const char* kMsgMediaDeclaring = "正在进行介质申报，请稍等";
constexpr const char* kMsgEmptyList = "申报失败。请选择待申报的申报表。";
constexpr const char* kMsgLockFailed = "申报失败。原因：锁定申报表出错。";
constexpr const char* kMsgCztfMedia = "财政统发暂时不支持介质申报。";
constexpr const char* kMsgFeedbackMissing = "反馈功能尚未提供。";
constexpr const char* kMsgCancelMissing = "撤销功能尚未提供。";
constexpr const char* kMsgWithdrawLogQuery = "TCAManager.SaveSBFileToMedia查询数据库错误。";
constexpr const char* kMsgExportedAfterWithdrawal =
    "介质申报文件导出成功。请使用最新介质包进行申报，否则会造成申报数据不一致！";
constexpr const char* kMsgExported = "介质申报文件导出成功，请尽快带至税局大厅完成申报。";
constexpr const char* kMsgNoExportDir = "申报失败。请选择介质申报文件的导出目录。";
constexpr const char* kDefaultTranId = "6012";
// Tries at a zip name that no earlier month of the run took.
constexpr int kZipNameTries = 100;

ComPtr<IDeclareInfoService> DeclareInfoService() {
    auto service = GlobalAccess()->GetDeclareInfoService();
    if (!service) throw std::runtime_error("创建申报信息服务接口失败！");
    return service;
}

ComPtr<ICAManager> CAManager() {
    auto ca = GlobalAccess()->GetCAManager();
    if (!ca) throw std::runtime_error("创建介质管理接口失败！");
    return ca;
}

void RequireCondition(IDecFBCondition* condition) {
    if (!condition) throw std::invalid_argument("没有指定申报条件！");
}

ComPtr<IDeclareInfo> RequireItem(IDeclareInfoList* list, int32_t index) {
    auto info = list->Item(index);
    if (!info) throw std::runtime_error("申报表列表的第" + std::to_string(index + 1) + "项为空！");
    return info;
}

bool SwitchOn(const std::string& text) {
    int64_t v = 0;
    return ParseIntegerText(TrimText(text), INT64_MIN, INT64_MAX, v) == TParseStatus::Ok && v != 0;
}

// "yyyy-MM-dd" as "yyyyMMdd".
std::string CompactDate(const std::string& date) {
    std::string out;
    for (char c : date)
        if (c != '-') out += c;
    return out;
}

// A value from the host as one component of a file name: path
// separators and control characters cannot reach the file system.
std::string SafeNameComponent(const std::string& value) {
    std::string out;
    for (unsigned char c : value) out += (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) ? '_' : static_cast<char>(c);
    if (out.empty() || out == "." || out == "..") out = "_" + out;
    return out;
}

std::string FileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The GBK form of a text; a character GBK cannot hold becomes "?".
std::string GbkLossy(const std::string& utf8) {
    if (auto gbk = Utf8ToGbk(utf8)) return *gbk;
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        auto gbk = Utf8ToGbk(utf8.substr(i, len));
        out += gbk ? *gbk : "?";
        i += len;
    }
    return out;
}

// Ends a begun view when the operation is left, also on failure.
class TViewEnd {
public:
    explicit TViewEnd(IProgressView* view) : FView(view) {}
    ~TViewEnd() {
        try {
            FView->End();
        } catch (...) {
        }
    }
    TViewEnd(const TViewEnd&) = delete;
    TViewEnd& operator=(const TViewEnd&) = delete;

private:
    IProgressView* FView;
};

// Has the declaration-information service read its records again when
// the operation is left, once armed.
class TReloadOnExit {
public:
    TReloadOnExit() = default;
    ~TReloadOnExit() {
        if (!FArmed) return;
        try {
            if (auto service = GlobalAccess()->GetDeclareInfoService()) service->ReloadDeclareInfoList();
        } catch (...) {
        }
    }
    void Arm() { FArmed = true; }
    TReloadOnExit(const TReloadOnExit&) = delete;
    TReloadOnExit& operator=(const TReloadOnExit&) = delete;

private:
    bool FArmed = false;
};

// The view shown again after the media service had the screen.
void ShowAgain(IProgressView* view) {
    view->Begin(kMsgMediaDeclaring, 100, kCaption);
    view->SetPosition(90);
}

}  // namespace

// ---------------------------------------------------------------------------
// TDeclareFeedbackBase

TDeclareFeedbackBase::TDeclareFeedbackBase() : FErrorInfo(NewErrorInfo()) {
    // The revenue information serves media feedback only; a host without
    // it (logged by the getter) still declares.
    try {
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

int32_t TDeclareFeedbackBase::DeclareRun(IDecFBCondition* condition, IDeclareInfoList* list, IProgressView* view,
                                         bool cztf) {
    if (!list || list->Count() == 0) {
        LogError(kMsgEmptyList);
        SetError(FErrorInfo.get(), ErrUserAction, kMsgEmptyList);
        return -1;
    }
    if (cztf) FIsCZTF = true;
    RequireCondition(condition);
    if (FErrorInfo) FErrorInfo->Clear();
    ComPtr<IProgressView> progress = ViewOrSilent(view);
    progress->Begin(kMsgDeclaring, 100, kCaption);
    TViewEnd viewEnd(progress.get());

    if (!(cztf ? CheckBeforeDeclare_CZTF(list) : CheckBeforeDeclare(list))) return -1;
    TReloadOnExit reload;
    reload.Arm();

    if (condition->GetSBQD() == 0) {
        progress->Begin(kMsgNetDeclaring, 100, kCaption);
        FSBQD = 0;
        if (NetDeclare(list, condition, progress.get()) != 0) return -1;
        if (!cztf) SendSBInfoContexts(list);
    } else {
        if (cztf) {
            LogError(kMsgCztfMedia);
            return 0;
        }
        progress->Begin(kMsgMediaDeclaring, 100, kCaption);
        FSBQD = 1;
        if (MediaDeclare(list, condition, progress.get()) != 0) return -1;
    }
    return 0;
}

int32_t TDeclareFeedbackBase::Feedback(IDecFBCondition*, IDeclareInfoList*, IProgressView*) {
    return RunMethod<int32_t>(FErrorInfo.get(), "TDeclareFeedbackBase.Feedback", -1, [&] {
        SetError(FErrorInfo.get(), ErrUserAction, kMsgFeedbackMissing);
        return -1;
    });
}

int32_t TDeclareFeedbackBase::DeclareCancel(IDeclareInfoList*, IProgressView*) {
    return RunMethod<int32_t>(FErrorInfo.get(), "TDeclareFeedbackBase.DeclareCancel", -1, [&] {
        SetError(FErrorInfo.get(), ErrUserAction, kMsgCancelMissing);
        return -1;
    });
}

int32_t TDeclareFeedbackBase::FeedBack(IProgressView*) {
    return RunMethod<int32_t>(FErrorInfo.get(), "TDeclareFeedbackBase.FeedBack", -1, [&] {
        SetError(FErrorInfo.get(), ErrUserAction, kMsgFeedbackMissing);
        return -1;
    });
}

int32_t TDeclareFeedbackBase::NetDeclare(IDeclareInfoList*, IDecFBCondition*, IProgressView*) { return 0; }
int32_t TDeclareFeedbackBase::MediaDeclare(IDeclareInfoList*, IDecFBCondition*, IProgressView*) { return 0; }
int32_t TDeclareFeedbackBase::NetFeedback(IDeclareInfoList*, IDecFBCondition*, IProgressView*) { return 0; }
int32_t TDeclareFeedbackBase::MediaFeedback(IDecFBCondition*, IProgressView*) { return 0; }
int32_t TDeclareFeedbackBase::DoDeclareCancel(IDeclareInfo*, IProgressView*) { return 0; }
int32_t TDeclareFeedbackBase::MediaDeclare_DSF(IDeclareInfoList*, IDecFBCondition*, IProgressView*,
                                               const std::string&) {
    return 0;
}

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
            if (i == 0 || !SameText(sdyf, previous)) jmxx->LoadMonth(sdyf, "");
            previous = sdyf;
            if (!jmxx->CheckMonth(sdyf, bims ? std::string() : info->GetBBLB())) {
                CopyError(jmxx->GetErrorInfo().get(), FErrorInfo.get());
                return false;
            }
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

bool TDeclareFeedbackBase::WriteResultText(const std::string& text, const char* method) {
    std::string path = HostBaseFuncs()->NewTempFileName(".~tmp");
    if (!path.empty()) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        std::string gbk = GbkLossy(text);
        out.write(gbk.data(), static_cast<std::streamsize>(gbk.size()));
        out.close();
        if (out) {
            SetError(FErrorInfo.get(), ErrResultFile, path);
            return true;
        }
    }
    LogError(std::string("[") + method + "]写入结果文件失败：" + (path.empty() ? "没有临时文件" : path));
    return false;
}

// ---------------------------------------------------------------------------
// TDeclareFeedback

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
            if (!LockSBB(info.get(), 7001)) {
                LogError(kMsgLockFailed);
                SetError(FErrorInfo.get(), ErrCodeException, kMsgLockFailed);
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
        info->SetSBBZ(2);
        info->SetSBSJ(clock::Now());
        info->SetSBQD(FSBQD);
        if (code == 7001) info->SetSBZT(5);
        if (info->GetSBQD() == 1) info->SetSBZT(0);
        if (info->GetSBLX() == 0) {
            auto agent = HostKjywrInfo();
            bool departments = TrimText(agent->GetValue("BMMS")) == "1" && SwitchOn(agent->GetValue("BMKG"));
            info->SetBMBH(departments ? agent->GetValue("BMBH") : std::string());
        }
        return DeclareInfoService()->StoreDeclareInfo(info, false, 0) == 0;
    });
}

bool TDeclareFeedback::CancelSBFKBZ(IDeclareInfo* info) {
    return RunMethod<bool>(FErrorInfo.get(), "TDeclareFeedback.CancelSBFKBZ", false, [&] {
        info->SetSBZT(0);
        info->SetSBBZ(1);
        info->SetSBSJ(TDateTime::Min());
        // The record is locked: the host must take the undo.
        return DeclareInfoService()->StoreDeclareInfo(info, true, 0) == 0;
    });
}

int32_t TDeclareFeedback::PackMonthZips(IDeclareInfoList* list, IDecFBCondition* condition, IProgressView* view,
                                        TDeclareMonthFile& months, std::vector<std::string>& zips) {
    bool needNsrFiles = true;
    int32_t n = list ? list->Count() : 0;
    int32_t share = n == 0 ? 100 : 100 / n;
    auto ca = CAManager();
    {
        TStageScope outer(view, 0, 90);
        view->SetMaximum(100);
        ca->SetDeclareCount(0);
        for (int32_t i = 0; i < n; ++i) {
            TStageScope stage(view, i * share, (i + 1) * share);
            auto info = RequireItem(list, i);
            std::string params, packagePaths;
            needNsrFiles = true;  // each package registers its own report's taxpayers
            if (GenerateReportFile(info.get(), condition->GetSBQD(), params, needNsrFiles, true, view, packagePaths) !=
                0)
                return -1;
            months.Add(info->GetSDYF(), packagePaths);
            ca->SetDeclareCount(ca->GetDeclareCount() + 1);
        }
    }

    auto base = HostBaseFuncs();
    // The host's work directory ends with this platform's separator; so
    // does the export folder.
    std::string exportDir = HostApplication()->GetWorkDirectory() + base->CurrentTimeText() + "/";
    std::error_code ec;
    std::filesystem::create_directories(exportDir, ec);
    view->SetPosition(90);
    std::string nsrsbh = SafeNameComponent(HostKjywrInfo()->GetNSRSBH());
    for (int32_t m = 0; m < months.Count(); ++m) {
        // Two months must never share a zip: a name an earlier month took
        // waits for the next time text.
        std::string zipPath;
        for (int tries = 0; tries < kZipNameTries; ++tries) {
            zipPath = exportDir + "SQSB06_" + nsrsbh + "_" + base->CurrentTimeText() + ".zip";
            if (std::find(zips.begin(), zips.end(), zipPath) == zips.end()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (std::find(zips.begin(), zips.end(), zipPath) != zips.end() ||
            !base->CompressFiles(months.Text(m), zipPath)) {
            LogError(MsgPackZipMonthPackages);
            SetError(FErrorInfo.get(), ErrCodeException, MsgPackZipMonthPackages);
            return -1;
        }
        zips.push_back(zipPath);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

int32_t TDeclareFeedback::LockAll(IDeclareInfoList* list, IProgressView* view) {
    ShowAgain(view);
    int32_t n = list ? list->Count() : 0;
    for (int32_t i = 0; i < n; ++i) {
        auto info = RequireItem(list, i);
        if (!LockSBB(info.get(), -1)) {
            LogError(kMsgLockFailed);
            SetError(FErrorInfo.get(), ErrCodeException, kMsgLockFailed);
            return -1;
        }
    }
    view->SetPosition(100);
    return 0;
}

int32_t TDeclareFeedback::MediaDeclare(IDeclareInfoList* list, IDecFBCondition* condition, IProgressView* view) {
    return RunMethod<int32_t>(FErrorInfo.get(), "TDeclareFeedback.MediaDeclare", -1, [&] {
        RequireCondition(condition);
        ComPtr<IProgressView> progress = ViewOrSilent(view);
        TDeclareMonthFile months;
        std::vector<std::string> zips;
        if (PackMonthZips(list, condition, progress.get(), months, zips) != 0) return -1;

        progress->End();
        auto paths = RootFactory()->GetListService()->NewStringList();
        if (!paths) throw std::runtime_error("创建字符串列表失败！");
        for (const auto& zip : zips) paths->Add(zip);
        std::string message;
        if (CAManager()->SaveSBFileToMedia(paths.get(), message) != 0) {
            LogError(message);
            SetError(FErrorInfo.get(), ErrCodeException, message);
            return -1;
        }
        if (LockAll(list, progress.get()) != 0) return -1;
        WriteResultText(message, "TDeclareFeedback.MediaDeclare");
        return 0;
    });
}

int32_t TDeclareFeedback::MediaDeclare_DSF(IDeclareInfoList* list, IDecFBCondition* condition, IProgressView* view,
                                           const std::string& directory) {
    return RunMethod<int32_t>(FErrorInfo.get(), "TDeclareFeedbackBase.MediaDeclare_DSF", -1, [&] {
        if (!list || list->Count() == 0) {
            LogError(kMsgEmptyList);
            SetError(FErrorInfo.get(), ErrUserAction, kMsgEmptyList);
            return -1;
        }
        // An empty name would put the packages at the file-system root.
        if (TrimText(directory).empty()) {
            LogError(kMsgNoExportDir);
            SetError(FErrorInfo.get(), ErrUserAction, kMsgNoExportDir);
            return -1;
        }
        RequireCondition(condition);
        if (FErrorInfo) FErrorInfo->Clear();
        // The exported records are media declarations: locked with the
        // media channel, not with whatever the service last declared by.
        FSBQD = 1;
        ComPtr<IProgressView> progress = ViewOrSilent(view);
        progress->Begin(kMsgMediaDeclaring, 100, kCaption);
        TViewEnd viewEnd(progress.get());
        TReloadOnExit reload;
        reload.Arm();

        TDeclareMonthFile months;
        std::vector<std::string> zips;
        if (PackMonthZips(list, condition, progress.get(), months, zips) != 0) return -1;
        progress->End();

        // A copy that fails must not be reported as an export.
        std::string target = directory;
        if (target.back() != '/') target += '/';
        std::error_code ec;
        std::filesystem::create_directories(target, ec);
        std::string text, lastPath;
        for (const auto& zip : zips) {
            std::string dest = target + FileNameOf(zip);
            ec.clear();
            std::filesystem::copy_file(zip, dest, std::filesystem::copy_options::overwrite_existing, ec);
            if (ec) {
                std::string message = "导出介质申报文件失败。原因：复制文件[" + zip + "]到[" + dest + "]时出错：" + ec.message();
                LogError(message);
                SetError(FErrorInfo.get(), ErrCodeException, message);
                return -1;
            }
            text += "\r\n" + dest;
            lastPath = dest;
        }

        auto service = DeclareInfoService();
        auto query = HostDB()->NewQuery(FormatSql("SELECT * FROM SBCXRZB WHERE SDYF = %q AND KJYWRID = %d",
                                                  service->GetCurSDYF(), HostKjywrInfo()->GetKJYWRID()));
        if (!query || !query->Open()) {
            text = kMsgWithdrawLogQuery + text;
            LogError(text);
            SetError(FErrorInfo.get(), ErrCodeException, text);
            return -1;
        }
        bool withdrawn = !query->Eof();
        query->Close();
        if (withdrawn) {
            text = kMsgExportedAfterWithdrawal + text;
            HostUserInterface()->RevealFile(lastPath);
        } else {
            text = kMsgExported + text;
        }

        if (LockAll(list, progress.get()) != 0) return -1;
        WriteResultText(text, "TDeclareFeedbackBase.MediaDeclare_DSF");
        return 0;
    });
}

}  // namespace taxdecl
