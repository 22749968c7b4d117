/*
 * Runs the exchange of annual reports with the tax authority's service. Declare and Feedback check
 * their input, open the progress view and pass the list to a network or a media branch that the
 * condition selects. NetDeclare has one envelope built for the whole list, sends it as request
 * 6012 and moves the reports to state 1; NetFeedback sends request 6022 and gives the response
 * files one by one to SaveHQFKXX. Results are 0 or -1, with the text in the shared FErrorInfo, so
 * a caller reads that record right after the call. A successful network feedback fills it too: it
 * then holds the path of the result file.
 */
#include "annual/f_12WDeclareFeedBackMgrImpl.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "annual/f_12WGenerateReportFile.h"
#include "annual/f_12WSupport.h"
#include "declare/f_DeclareFeedbackIntf.h"
#include "frame/f_Clock.h"
#include "frame/f_Convert.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_Registry.h"

namespace taxdecl {
namespace {

constexpr const char* kCaption = "进度";
constexpr const char* kMsgEmptyDeclare = "申报失败。请选择待申报的申报表。";
constexpr const char* kMsgNoTaxpayer = "请选择需要申报的纳税人。";
constexpr const char* kMsgEmptyFeedbackLog = "请选择待反馈的报表！";
constexpr const char* kMsgEmptyFeedback = "请选择待反馈的报表。";
constexpr const char* kMsgStoreDeclared = "申报，锁定[%s][%s][%s]纳税人申报表时失败。";

// Decides whether NetDeclare may mark the reports after a send. Only these five codes count as not
// delivered; another non-zero answer, say 1, still counts as delivered, whereas NetFeedback
// accepts 0 alone.
bool Delivered(int32_t code) { return code != 8001 && code != 9001 && code != 9002 && code != 9999 && code != -1; }

ComPtr<INetManager> NetManager() {
    auto net = GlobalAccess()->GetNetManager();
    if (!net) throw std::runtime_error("创建网络管理接口失败！");
    return net;
}

// Numbers are joined in list order without spaces: "A1" and "A2" give "A1,A2", an empty list gives
// an empty text. A null item throws with its position counted from 1.
std::string JoinedNumbers(I12WReportList* list) {
    std::string out;
    for (int32_t i = 0; i < list->Count(); ++i) {
        auto report = list->Item(i);
        if (!report) throw std::runtime_error("申报表列表的第" + std::to_string(i + 1) + "项为空！");
        if (i > 0) out += ",";
        out += report->GetWYSBH();
    }
    return out;
}

// Ends a begun view when the operation is left, also on failure.
class TViewEnd {
public:
    // The view is borrowed, not owned, so it must outlive this object.
    explicit TViewEnd(IProgressView* view) : FView(view) {}
    ~TViewEnd() {
        // The destructor may run while another exception unwinds the stack; letting a second one
        // out of it would end the process.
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

}  // namespace

T12WDeclareFeedMgr::T12WDeclareFeedMgr() : FErrorInfo(NewErrorInfo()) {
    try {
        // A failure here is logged and leaves FDBManager null, so the object can still be created;
        // DBManager() asks again on first use.
        FDBManager = annual::DLReportManager()->GetReportDBManager();
    } catch (const std::exception& e) {
        LogError(std::string("[T12WDeclareFeedMgr.Create]") + e.what());
    }
}

ComPtr<I12WReportDBManager> T12WDeclareFeedMgr::DBManager() {
    // After a failed construction the getter is tried again on each call until it delivers; from
    // then on the stored pointer is used.
    if (!FDBManager) FDBManager = annual::DLReportManager()->GetReportDBManager();
    if (!FDBManager) throw std::runtime_error("创建12万代理申报管理接口失败！");
    return FDBManager;
}

void T12WDeclareFeedMgr::StoreOrLog(I12WReport* report, const char* message) {
    // Zero means stored. An exception from DBManager() is not caught here, so only a refused store
    // is limited to a log entry.
    if (DBManager()->StoreReport(report, false) == 0) return;
    LogError(FormatMessageText(
        message, {report->GetNSRXM(), CodeDictionary()->GetZZLXName(report->GetZZLX()), report->GetZZHM()}));
}

// State 2 is set by ProcessDeclareFeedback for result 1, so an amendment opens only from there. A
// null report gives false.
bool T12WDeclareFeedMgr::AmendObjectsEnable(I12WReport* report) { return report && report->GetSBZT() == 2; }

bool T12WDeclareFeedMgr::RevokeAmendObjectsEnable(I12WReport* report) {
    // Type 1 with state 0 is an amendment that has not been sent. Once NetDeclare sets state 1 the
    // answer turns false.
    return report && report->GetSBLX() == 1 && report->GetSBZT() == 0;
}

// The state plays no part here, so unlike the revoke check this stays true after the amendment was
// sent.
bool T12WDeclareFeedMgr::InvalidAmendObjectsEnable(I12WReport* report) { return report && report->GetSBLX() == 1; }

ComPtr<IDecFBCondition> T12WDeclareFeedMgr::CreateCondition() {
    return RunMethod<ComPtr<IDecFBCondition>>(FErrorInfo.get(), "T12WDeclareFeedMgr.CreateCondition", {}, [] {
        return ComPtr<IDecFBCondition>(CreateBusinessObject<TDecFBCondition>());
    });
}

int32_t T12WDeclareFeedMgr::Declare(IDecFBCondition* condition, I12WReportList* list, IProgressView* view) {
    return RunMethod<int32_t>(FErrorInfo.get(), "T12WDeclareFeedMgr.Declare", -1, [&] {
        // Checked before the record is cleared and the view is opened, so this exit shows no
        // progress and needs no clean-up.
        if (!list || list->Count() == 0) {
            LogError(kMsgEmptyDeclare);
            SetError(FErrorInfo.get(), ErrUserAction, kMsgEmptyDeclare);
            return -1;
        }
        if (!condition) throw std::invalid_argument("没有指定申报条件！");
        // Cleared before the work starts, so a text found afterwards belongs to this run and not
        // to an earlier one.
        if (FErrorInfo) FErrorInfo->Clear();
        ComPtr<IProgressView> progress = ViewOrSilent(view);
        progress->Begin("申报", 100, kCaption);
        // Declared after progress and therefore destroyed before it: End still reaches a live
        // view, also when the branch below throws.
        TViewEnd viewEnd(progress.get());
        // Kind 0 goes over the network, any other value to the media branch. Whatever non-zero
        // result comes back is folded into -1.
        int32_t result = condition->GetSBQD() == 0 ? NetDeclare(list, condition, progress.get())
                                                   : MediaDeclare(list, condition, progress.get());
        return result == 0 ? 0 : -1;
    });
}

// Works in a fixed order: build the envelope, send it, then change the reports. A failure before
// or during the send leaves the states of the reports as they were, so the same list can be
// declared again.
int32_t T12WDeclareFeedMgr::NetDeclare(I12WReportList* list, IDecFBCondition* condition, IProgressView* view) {
    return RunMethod<int32_t>(FErrorInfo.get(), "T12WDeclareFeedMgr.NetDeclare", -1, [&] {
        if (!list || list->Count() == 0) {
            SetError(FErrorInfo.get(), ErrUserAction, kMsgNoTaxpayer);
            return -1;
        }
        ComPtr<IProgressView> progress = ViewOrSilent(view);
        // One batch number for the whole list; it goes into the envelope and into the request
        // head, which ties the two together.
        const std::string batch = HostBaseFuncs()->NewGuid();
        std::string envelope;
        {
            // The generator has an error record of its own, so its text must be copied over before
            // the block releases it. Only the path in envelope outlives the block.
            auto generator = std::make_unique<annual::TGenerateReportFile>();
            if (generator->DoGenerateReportFile(batch, condition->GetSBQD(), list, envelope, progress.get()) != 0) {
                CopyError(generator->GetErrorInfo().get(), FErrorInfo.get());
                return -1;
            }
        }
        progress->SetPosition(70);

        auto net = NetManager();
        auto request = net->NewRequest("6012");
        // Without a request the reason stands in the net manager's record, not in ours.
        if (!request) {
            CopyError(net->GetErrorInfo().get(), FErrorInfo.get());
            return -1;
        }
        auto head = request->GetHead();
        head->SetWYSBH(JoinedNumbers(list));
        head->SetSBPCH(batch);
        head->SetSWJGDM(HostKjywrInfo()->GetSWJGDM());
        auto files = request->GetFileList();
        // The attachment carries the whole list but is named after the first report, for example
        // "A1.zip" for the numbers A1 and A2. The head takes the name back from the file list, so
        // both agree.
        files->Add(list->Item(0)->GetWYSBH() + ".zip", envelope);
        head->SetFileName(files->GetName(0));

        int32_t answer = net->Send(request.get());
        // Copied before the answer is judged, so what the send recorded reaches the caller in both
        // outcomes.
        CopyError(net->GetErrorInfo().get(), FErrorInfo.get());
        progress->SetPosition(90);
        if (!Delivered(answer)) return -1;

        // The batch has gone out by now. A report that cannot be stored is therefore logged and
        // the loop goes on, instead of the whole call failing as if nothing had been sent.
        for (int32_t i = 0; i < list->Count(); ++i) {
            auto report = list->Item(i);
            report->SetSBZT(1);
            report->SetFSBZ(0);
            StoreOrLog(report.get(), kMsgStoreDeclared);
        }
        progress->SetPosition(100);
        return 0;
    });
}

int32_t T12WDeclareFeedMgr::MediaDeclare(I12WReportList*, IDecFBCondition*, IProgressView*) {
    return RunMethod<int32_t>(FErrorInfo.get(), "T12WDeclareFeedMgr.MediaDeclare", -1, [] { return 0; });
}

int32_t T12WDeclareFeedMgr::MediaFeedback(I12WReportList*, IProgressView*) {
    return RunMethod<int32_t>(FErrorInfo.get(), "T12WDeclareFeedMgr.MediaFeedback", -1, [] { return 0; });
}

int32_t T12WDeclareFeedMgr::Feedback(IDecFBCondition* condition, I12WReportList* list, IProgressView* view) {
    return RunMethod<int32_t>(FErrorInfo.get(), "T12WDeclareFeedMgr.Feedback", -1, [&] {
        if (!condition) throw std::invalid_argument("没有指定反馈条件！");
        if (FErrorInfo) FErrorInfo->Clear();
        ComPtr<IProgressView> progress = ViewOrSilent(view);
        progress->Begin("获取反馈", 100, kCaption);
        TViewEnd viewEnd(progress.get());
        int32_t result = 0;
        if (condition->GetFKQD() == 0) {
            // Only the network branch needs a list here. The view is already open, so this case
            // sets result instead of returning, and passes the common end below.
            if (!list || list->Count() == 0) {
                LogError(kMsgEmptyFeedbackLog);
                SetError(FErrorInfo.get(), ErrUserAction, kMsgEmptyFeedback);
                result = -1;
            } else {
                result = NetFeedback(list, progress.get());
            }
        } else {
            result = MediaFeedback(list, progress.get());
        }
        // The view is still open during this pause and the message run; viewEnd closes it when the
        // lambda returns.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ProcessMessages();
        return result == 0 ? 0 : -1;
    });
}

// Sends the request document and then applies the response files in the order received. The texts
// gathered by SaveHQFKXX are written to one temporary file for display.
int32_t T12WDeclareFeedMgr::NetFeedback(I12WReportList* list, IProgressView* view) {
    return RunMethod<int32_t>(FErrorInfo.get(), "T12WDeclareFeedMgr.NetFeedback", -1, [&] {
        ComPtr<IProgressView> progress = ViewOrSilent(view);
        progress->SetPosition(0);
        progress->SetPosition(10);
        auto net = NetManager();
        auto request = net->NewRequest("6022");
        if (!request) {
            CopyError(net->GetErrorInfo().get(), FErrorInfo.get());
            return -1;
        }
        auto head = request->GetHead();
        head->SetWYSBH(JoinedNumbers(list));
        std::string requestPath;
        // BuildHQFKQQ writes to the same error record, so its text is already in place.
        if (BuildHQFKQQ(requestPath) != 0) return -1;
        const std::string name = list->Item(0)->GetWYSBH() + ".zip";
        request->GetFileList()->Add(name, requestPath);
        head->SetFileName(name);

        int32_t answer = net->Send(request.get());
        if (answer != 0) {
            CopyError(net->GetErrorInfo().get(), FErrorInfo.get());
            return -1;
        }
        progress->SetPosition(50);
        std::vector<std::string> responses;
        {
            std::string all = net->GetResponseFiles();
            size_t start = 0;
            // Splits at line feeds, drops a trailing carriage return and skips empty lines:
            // "a\r\n\r\nb" gives a and b. A last line without a line end counts too, because end
            // then falls on the text's size.
            while (start < all.size()) {
                size_t end = all.find('\n', start);
                if (end == std::string::npos) end = all.size();
                std::string line = all.substr(start, end - start);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (!line.empty()) responses.push_back(line);
                start = end + 1;
            }
        }
        std::string text;
        const size_t n = responses.size();
        for (size_t i = 0; i < n; ++i) {
            ProcessMessages();
            std::string fileName = TrimText(std::filesystem::path(responses[i]).filename().string());
            // This file belongs to no single report, so it must not reach SaveHQFKXX, which would
            // find no number in the list for it and stop the run.
            if (fileName == "SB_HEAD.xml") continue;
            // The first failure ends the run: later files are not read and no result file is
            // written, while changes from earlier files remain.
            if (!SaveHQFKXX(list, responses[i], progress.get(), text)) return -1;
            // Spreads the files over the upper half of the bar: with four files the first gives 50
            // + 50 / 4 = 62 and the last 100. n is at least 1 inside the loop, so the division is
            // sound.
            progress->SetPosition(50 + static_cast<int32_t>((i + 1) * 50 / n));
        }

        std::string path = HostBaseFuncs()->NewTempFileName(".~tmp");
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        std::string gbk = annual::GbkWithReferences(text);
        out.write(gbk.data(), static_cast<std::streamsize>(gbk.size()));
        // Closed before the test below, since a buffered write may fail only when it is flushed.
        out.close();
        if (path.empty() || !out) throw std::runtime_error("写入反馈结果文件失败。");
        // This is the success path: the code ErrResultFile tells the caller that the text is a
        // file path and not an error. It has to come last, after the steps that may record a
        // failure.
        SetError(FErrorInfo.get(), ErrResultFile, path);
        return 0;
    });
}

int32_t T12WDeclareFeedMgr::BuildHQFKQQ(std::string& path) {
    return RunMethod<int32_t>(FErrorInfo.get(), "T12WDeclareFeedMgr.BuildHQFKQQ", -1, [&] {
        auto agent = HostKjywrInfo();
        // Read once, so the date in the document and the stamp in the file name cannot fall on
        // different days.
        auto now = clock::Now();
        // Each attribute brings its own leading space, so calls can simply be chained. Only the
        // value is escaped; the name must already be valid XML.
        auto attribute = [](const char* name, const std::string& value) {
            return std::string(" ") + name + "=\"" + annual::EscapeAttribute(value) + "\"";
        };
        std::string doc = "<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB>  <QQIDFK>    <BTXX";
        doc += attribute("KJYWRBM", agent->GetNSRSBH());
        doc += attribute("KJYWRMC", agent->GetKJYWRMC());
        doc += attribute("SWDJZH", agent->GetValue("SWDJZH"));
        doc += attribute("FFYF", "");
        doc += attribute("QQRQ", now.Format("yyyymmdd"));
        doc += attribute("WJLX", "20");
        doc += attribute("FILEVERSION", "1.02");
        doc += " />    <QQID></QQID>    <SLID></SLID>    <SBLX></SBLX>    <SBCS></SBCS>  </QQIDFK></DZSBB>";
        std::string target = annual::AnnualDirectory() + "Request_6022_" + now.Format("yyyymmddhhnnsszzz") + ".xml";
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        std::string gbk = annual::GbkWithReferences(doc);
        out.write(gbk.data(), static_cast<std::streamsize>(gbk.size()));
        out.close();
        if (!out) throw std::runtime_error("写入文件[" + target + "]失败。");
        // Set only after the file was written and closed without error; on failure the caller's
        // string stays untouched.
        path = target;
        return 0;
    });
}

namespace {

// Must stand before unit: objects in one file are built in order and destroyed in reverse, so the
// class object whose address is registered exists for as long as unit does.
const TBusinessClass<T12WDeclareFeedMgr> annualManagerClass("T12WDeclareFeedMgr");

void InitUnit() { RegisterServiceClass(I12WDeclareFeedMgr::IID, &annualManagerClass); }
void FinalUnit() { UnregisterServiceClass(I12WDeclareFeedMgr::IID); }

const TUnitRegistration unit(InitUnit, FinalUnit);

}  // namespace
}  // namespace taxdecl
