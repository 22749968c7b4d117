// Media declaring: every record's package generated, the month's packages
// zipped in a new export folder, then saved by the host's media service or,
// once its check passed them, copied into a folder of the user's choice;
// the records are locked only once every package is out.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "declare/f_DeclareFeedback.h"
#include "declare/f_DeclareFeedbackIntf.h"
#include "declare/f_DeclareSupport.h"
#include "frame/f_Convert.h"
#include "frame/f_DeclareCodes.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_Registry.h"
#include "frame/f_SqlFormat.h"

namespace taxdecl {
using namespace declare;

namespace {

constexpr const char* kMsgWithdrawLogQuery = "TCAManager.SaveSBFileToMedia查询数据库错误。";
constexpr const char* kMsgExportedAfterWithdrawal =
    "介质申报文件导出成功。请使用最新介质包进行申报，否则会造成申报数据不一致！";
constexpr const char* kMsgExported = "介质申报文件导出成功，请尽快带至税局大厅完成申报。";
constexpr const char* kMsgNoExportDir = "申报失败。请选择介质申报文件的导出目录。";
constexpr const char* kMsgExportRefused = "导出介质申报文件失败，未导出任何文件。原因：";
constexpr const char* kMsgExportNotChecked = "主机的介质服务不能检查介质申报包。";
// Tries at a zip name that no earlier month of the run took.
constexpr int kZipNameTries = 100;
// The lock code of a media declaration (no processing state).
constexpr int32_t kLockMedia = -1;

// A value from the host as one component of a file name: path
// separators and control characters cannot reach the file system.
std::string SafeNameComponent(const std::string& value) {
    std::string out;
    for (unsigned char c : value) out += (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) ? '_' : static_cast<char>(c);
    if (out.empty() || out == "." || out == "..") out = "_" + out;
    return out;
}

// The exported packages leave past the media service's save, so they pass
// its check here: a package the authority would refuse is never copied.
// False with the reason when one would be refused or the host cannot
// check them (a package nobody checked does not leave either).
bool ExportPackagesPass(const std::vector<std::string>& zips, std::string& reason) {
    auto check = CAManager().As<IMediaPackageCheck>();
    if (!check) {
        reason = kMsgExportNotChecked;
        return false;
    }
    auto paths = RootFactory()->GetListService()->NewStringList();
    if (!paths) throw std::runtime_error("创建字符串列表失败！");
    for (const auto& zip : zips) paths->Add(zip);
    std::string message;
    if (check->CheckSBFiles(paths.get(), message) == 0) return true;
    reason = message.empty() ? std::string(kMsgExportNotChecked) : message;
    return false;
}

// The view shown again after the media service had the screen.
void ShowAgain(IProgressView* view) {
    view->Begin(kMsgMediaDeclaring, 100, kCaption);
    view->SetPosition(90);
}

}  // namespace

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
    // All records or none: the month's zip holds every one of their
    // packages, and a run that dies while locking must not leave some
    // locked and the others not.
    auto db = HostDB();
    auto service = HostDeclareInfoService();
    auto refuse = [&](const std::string& reason) {
        db->Rollback();
        service->ReloadDeclareInfoList();
        LogError(kMsgLockFailed + reason);
        SetError(FErrorInfo.get(), ErrCodeException, kMsgLockFailed + reason);
        return -1;
    };
    std::vector<ComPtr<IDeclareInfo>> records;
    records.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) records.push_back(RequireItem(list, i));
    if (db->StartTransaction() != 0) {
        LogError(kMsgLockFailed + db->LastError());
        SetError(FErrorInfo.get(), ErrCodeException, kMsgLockFailed + db->LastError());
        return -1;
    }
    for (const auto& info : records) {
        if (!LockSBB(info.get(), kLockMedia)) {
            auto hostError = service->GetErrorInfo();
            return refuse(hostError ? hostError->GetErrorMsg() : std::string());
        }
    }
    if (db->Commit() != 0) return refuse(db->LastError());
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
        // Unified payment has no media form.
        FIsCZTF = false;
        // The exported records are media declarations: locked with the
        // media channel, not with whatever the service last declared by.
        FSBQD = ChannelMedia;
        ComPtr<IProgressView> progress = ViewOrSilent(view);
        progress->Begin(kMsgMediaDeclaring, 100, kCaption);
        TViewEnd viewEnd(progress.get());
        TReloadOnExit reload;
        reload.Arm();

        TDeclareMonthFile months;
        std::vector<std::string> zips;
        if (PackMonthZips(list, condition, progress.get(), months, zips) != 0) return -1;
        progress->End();

        if (std::string reason; !ExportPackagesPass(zips, reason)) {
            LogError(kMsgExportRefused + reason);
            SetError(FErrorInfo.get(), ErrCodeException, kMsgExportRefused + reason);
            return -1;
        }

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

        auto service = HostDeclareInfoService();
        auto query = HostDB()->NewQuery(
            FormatSql(SqlSelectSBCXRZBOfMonth, service->GetCurSDYF(), HostKjywrInfo()->GetKJYWRID()));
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
