// Network feedback: the feedback request (transaction "6022") for the
// selected records with its GBK request document, and every answer file
// applied in a transaction of its own.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "declare/f_DeclareFeedback.h"
#include "declare/f_DeclareSupport.h"
#include "frame/f_Convert.h"
#include "frame/f_DeclareCodes.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_Gbk.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_SettingKeys.h"

namespace taxdecl {
using namespace declare;

namespace {

constexpr const char* kDefaultTranId = "6022";
constexpr const char* kMsgGettingFeedback = "正在获取反馈信息";
constexpr const char* kMsgDone = "“获取反馈”操作完成。";
constexpr const char* kHeadFile = "SB_HEAD.xml";
// A record without a feedback reference, and one without a void request
// awaiting the authority.
constexpr const char* kNoReference = "123";
constexpr const char* kNoVoidRequest = "N";
// Void-request state: sent, awaiting the authority.
constexpr int32_t kVoidSent = 2;
// Tries at a request file name no other run holds.
constexpr int kNameTries = 100;

// Creates the file exclusively and writes all bytes; false with errno kept
// when it exists already or cannot be written.
bool WriteNewFile(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int saved = errno;
            ::close(fd);
            ::unlink(path.c_str());
            errno = saved;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0;
}

}  // namespace

int32_t TDeclareFeedback::BuildHQFKQQ(std::string& path) {
    return RunMethod<int32_t>(FErrorInfo.get(), "TDeclareFeedback.BuildHQFKQQ", -1, [&] {
        auto base = HostBaseFuncs();
        auto agent = HostKjywrInfo();
        // Values from the host go into attributes: escaped, so that a name
        // with "&", "<" or a quote keeps the document well formed.
        auto attr = [&](const std::string& v) { return base->XmlEscape(v); };
        std::string text = "<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB>  <QQIDFK>    <BTXX KJYWRBM=\"" +
                           attr(agent->GetNSRSBH()) + "\" KJYWRMC=\"" + attr(agent->GetKJYWRMC()) + "\" SWDJZH=\"" +
                           attr(agent->GetValue("SWDJZH")) + "\" FFYF=\"" + attr(HostDeclareInfoService()->GetCurSDYF()) +
                           "\" QQRQ=\"" + attr(base->CurrentDateText()) +
                           "\" WJLX=\"20\" FILEVERSION=\"1.02\" />    <QQID></QQID>    <SLID></SLID>    <SBLX></SBLX>"
                           "    <SBCS></SBCS>  </QQIDFK></DZSBB>";
        auto gbk = Utf8ToGbk(text);
        if (!gbk) throw std::runtime_error("反馈请求中有GBK编码无法表示的字符：" + agent->GetKJYWRMC());
        std::string tranId = HostSysConfig()->GetText(setting::FeedbackTranId, kDefaultTranId);
        std::string dir = HostApplication()->GetWorkDirectory();
        // Named by a time text, so created exclusively: a second run in the
        // same millisecond takes the next name instead of this file.
        for (int tries = 0; tries < kNameTries; ++tries) {
            std::string candidate = dir + "Request_" + tranId + "_" + base->CurrentTimeText() + ".xml";
            if (WriteNewFile(candidate, *gbk)) {
                path = candidate;
                return 0;
            }
            if (errno != EEXIST) throw std::runtime_error("写入反馈请求文件[" + candidate + "]失败");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        throw std::runtime_error("没有可用的反馈请求文件名");
    });
}

int32_t TDeclareFeedback::NetFeedback(IDeclareInfoList* list, IDecFBCondition*, IProgressView* view) {
    return RunMethod<int32_t>(FErrorInfo.get(), "TDeclareFeedback.NetFeedback", -1, [&] {
        ComPtr<IProgressView> progress = ViewOrSilent(view);
        progress->SetMaximum(100);
        progress->SetText(kMsgGettingFeedback);
        progress->SetPosition(0);

        int32_t n = list ? list->Count() : 0;
        if (n == 0) throw std::invalid_argument("没有待反馈的申报表");
        std::string numbers, references, voids, last;
        for (int32_t i = 0; i < n; ++i) {
            auto info = RequireItem(list, i);
            std::string separator = i == 0 ? "" : ",";
            last = info->GetWYSBH();
            numbers += separator + last;
            std::string reference = info->GetFKBS();
            references += separator + (reference.empty() ? std::string(kNoReference) : reference);
            auto request = info->GetCurInvalidInfo();
            voids += separator + (request && request->GetState() == kVoidSent ? request->GetRequestId()
                                                                              : std::string(kNoVoidRequest));
        }
        progress->SetPosition(40);
        ProcessMessages();

        auto net = GlobalAccess()->GetNetManager();
        if (!net) throw std::runtime_error("创建网络管理接口失败！");
        auto request = net->NewRequest(HostSysConfig()->GetText(setting::FeedbackTranId, kDefaultTranId));
        if (!request) {
            CopyError(net->GetErrorInfo().get(), FErrorInfo.get());
            if (FErrorInfo && FErrorInfo->GetErrorCode() == 0)
                SetError(FErrorInfo.get(), ErrCodeException, "创建反馈请求失败！");
            return -1;
        }
        auto head = request->GetHead();
        head->SetWYSBH(numbers);
        head->SetFileName(last + ".zip");
        head->SetFeedbackRefs(references);
        head->SetVoidRequests(voids);
        std::string document;
        if (BuildHQFKQQ(document) != 0) return -1;
        // Sent once; nothing reads it afterwards.
        TRemoveOnExit removeDocument(document);
        request->GetFileList()->Add(last + ".zip", document);
        progress->SetPosition(60);
        ProcessMessages();

        int32_t answer = net->Send(request.get());
        if (!AnswerDelivered(answer)) {
            CopyError(net->GetErrorInfo().get(), FErrorInfo.get());
            return -1;
        }
        progress->SetPosition(80);
        ProcessMessages();

        std::string text;
        std::vector<std::string> applied;
        for (const auto& file : SplitLines(net->GetResponseFiles())) {
            if (SameText(TrimText(FileNameOf(file)), kHeadFile)) continue;
            if (!ApplyFeedbackFile(file, text, progress.get(), applied)) return -1;
        }
        WriteResultText(std::string(kMsgDone) + "\r\n" + text, "TDeclareFeedback.NetFeedback");
        progress->SetPosition(100);
        ProcessMessages();
        return 0;
    });
}

}  // namespace taxdecl
