// Media feedback: a package from the tax office, deciphered when the
// authority enciphered it, unpacked into a folder of this run, its
// initialisation data handed to the host and every feedback file applied
// in a transaction of its own.
#include <filesystem>
#include <stdexcept>

#include "declare/f_DeclareFeedback.h"
#include "declare/f_DeclareSupport.h"
#include "frame/f_Convert.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"

namespace taxdecl {
using namespace declare;

namespace {

constexpr const char* kMsgNoPackage = "介质反馈包文件不存在！";
constexpr const char* kMsgDecipherFailed = "解析反馈文件失败。原因：总局解密失败。";
constexpr const char* kMsgUnzipFailed = "解析反馈文件失败。原因：解压缩失败。";
constexpr const char* kMsgEmptyPackage = "解析反馈文件失败。原因：反馈包中没有文件。";
constexpr const char* kHeadFile = "SB_HEAD.xml";
constexpr const char* kRevenueFile = "jcxx_cshgzwj.zip";

// "0001" to "0004" before the four-character extension: enciphered by the
// authority.
bool IsEnciphered(const std::string& fileName) {
    if (fileName.size() < 8) return false;
    std::string mark = fileName.substr(fileName.size() - 8, 4);
    return mark == "0001" || mark == "0002" || mark == "0003" || mark == "0004";
}

}  // namespace

int32_t TDeclareFeedback::MediaFeedback(IDecFBCondition* condition, IProgressView* view) {
    return RunMethod<int32_t>(FErrorInfo.get(), "TDeclareFeedback.MediaFeedback", -1, [&] {
        RequireCondition(condition);
        ComPtr<IProgressView> progress = ViewOrSilent(view);
        auto fail = [&](int32_t code, const char* message) {
            LogError(message);
            SetError(FErrorInfo.get(), code, message);
            return -1;
        };
        std::string package = condition->GetFKPath();
        std::error_code ec;
        if (package.empty() || !std::filesystem::is_regular_file(package, ec)) return fail(ErrUserAction, kMsgNoPackage);

        auto base = HostBaseFuncs();
        // One folder per run for what the package brings: two runs (or two
        // packages within a millisecond) never share a file.
        std::string folder = MakeExclusiveFolder(HostApplication()->GetWorkDirectory(), "MediaFK_");
        if (folder.empty()) return fail(ErrCodeException, kMsgUnzipFailed);
        TRemoveOnExit removeFolder(folder);

        if (IsEnciphered(FileNameOf(package))) {
            std::string plain = folder + "DeCrypt_" + base->CurrentTimeText() + ".dat";
            if (!base->BureauCipher(package, plain, GlobalAccess()->GetBureauCipherParam(), 0))
                return fail(ErrCodeException, kMsgDecipherFailed);
            package = plain;
        }
        std::string extracted;
        if (!base->ExtractZip(package, folder + "files/", extracted)) return fail(ErrCodeException, kMsgUnzipFailed);
        auto files = SplitLines(extracted);
        if (files.empty()) return fail(ErrCodeException, kMsgEmptyPackage);

        std::string text;
        std::vector<std::string> applied;
        for (const auto& file : files) {
            std::string name = FileNameOf(file);
            if (TrimText(name) == kHeadFile) continue;
            if (name == kRevenueFile) {
                // The initialisation data only refreshes what the host
                // holds: a failed import is logged and the run goes on.
                auto dkdj = DKDJManager();
                if (dkdj && dkdj->ImportRevenueInfos(FRevenueInfo.get(), 0, TrimText(file)) == -1)
                    LogError("[DKDJManager.GetRevenueInfos]" + dkdj->GetErrorInfo()->GetErrorMsg());
                continue;
            }
            if (!ApplyFeedbackFile(file, text, progress.get(), applied)) return -1;
        }
        WriteResultText(text, "TDeclareFeedback.MediaFeedback");
        return 0;
    });
}

}  // namespace taxdecl
