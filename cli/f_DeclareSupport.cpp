/*
 * Gets the services the declaration commands work with and turns records and texts into what they
 * print. The feedback and amendment services both come from the one manager registered with the
 * host's factory. A missing service becomes a TCommandFailure with code 1, so callers need no null
 * check, except for the progress view, which may be null. On the output side ShownText builds on
 * TerminalText, and RecordJson adds names to several of a record's codes.
 */
#include "cli/f_DeclareSupport.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/f_GbkText.h"
#include "host/net/f_OutsideText.h"

namespace taxdecl::cli {
namespace {

// Min() marks a time that was not set, so it gives empty text instead of a date.
std::string TimeText(TDateTime t) { return t == TDateTime::Min() ? std::string() : t.Format("yyyy-mm-dd hh:nn:ss"); }

}  // namespace

ComPtr<IDeclareInfoService> DeclareInfoService(TCliContext& ctx) {
    // Called for its check alone: the result is dropped, but without a current agent the command
    // stops here.
    ctx.CurrentAgent();
    auto service = ctx.Host().Global()->GetDeclareInfoService();
    if (!service) throw TCommandFailure(1, "宿主没有提供申报信息服务");
    return service;
}

ComPtr<IDeclareManager> DeclareManager(TCliContext& ctx) {
    auto& library = ctx.Library();
    auto* factory = ctx.Host().Factory();
    // Reusing the registered manager keeps one object for the command and the library; a new one
    // is made just when none is registered.
    if (auto registered = factory->FindService(IDeclareManager::IID).As<IDeclareManager>()) return registered;
    std::string error;
    auto manager = library.Create<IDeclareManager>(error);
    if (!manager) throw TCommandFailure(1, error);
    // Init comes before the registration, so a manager that failed to initialise is not left in
    // the factory for later callers.
    if (manager->Init() != 0) throw FailureOf(manager->GetErrorInfo().get(), "申报管理服务初始化失败");
    factory->RegisterService(IDeclareManager::IID, manager.get());
    return manager;
}

ComPtr<IDeclareFeedback> DeclareService(TCliContext& ctx) {
    auto manager = DeclareManager(ctx);
    ComPtr<IDeclareFeedback> feedback;
    try {
        feedback = manager->GetDeclareFeedback();
    } catch (const std::exception& e) {
        throw TCommandFailure(1, e.what());
    }
    if (!feedback) throw TCommandFailure(1, "服务库没有提供申报服务");
    return feedback;
}

ComPtr<IAmendDeclare> AmendService(TCliContext& ctx) {
    auto manager = DeclareManager(ctx);
    try {
        auto amend = manager->GetAmendDeclare();
        if (!amend) throw TCommandFailure(1, "the service library offers no amendment service");
        return amend;
    } catch (const std::runtime_error& e) {
        // The failure thrown inside the try for a null service also lands here; it is rethrown
        // unchanged instead of being wrapped a second time.
        if (dynamic_cast<const TCommandFailure*>(&e)) throw;
        throw TCommandFailure(1, e.what());
    }
}

ComPtr<IDeclareInfo> CurrentRecord(IDeclareInfoService* service, const std::string& month,
                                   const std::string& category) {
    auto record = service->GetCurDeclareInfo(month, category);
    if (!record) {
        // A null record means either an error in the service or simply no such record; the error
        // text tells them apart.
        auto e = service->GetErrorInfo();
        if (e && !e->GetErrorMsg().empty()) throw FailureOf(e.get(), "cannot read the declaration record");
        throw TCommandFailure(1, "所得月份" + month + "没有" + category + "类别的申报信息。");
    }
    return record;
}

ComPtr<IProgressView> ProgressView(host::THost& host) {
    auto ui = host.Global()->GetUserInterface();
    return ui ? ui->GetDefaultProgressView() : ComPtr<IProgressView>();
}

// "\r\n" of the system's texts as plain line breaks for a terminal; texts
// of the authority pass through here, made harmless.
std::string TerminalText(const std::string& text) {
    std::string plain;
    plain.reserve(text.size());
    for (char c : text)
        if (c != '\r') plain += c;
    std::string out = host::OutsideText(plain, host::ShownTextBytes, true);
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out;
}

std::string ShownText(const std::string& text) {
    std::string out = TerminalText(text);
    // For a text of line breaks alone the search gives npos, and erase then clears the whole
    // string.
    out.erase(0, out.find_first_not_of('\n'));
    return out;
}

std::string ResultText(IErrorInfo* e) {
    if (!e || e->GetErrorCode() != 2) return {};
    std::string path = e->GetErrorMsg();
    std::ifstream in(path, std::ios::binary);
    std::string gbk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::error_code ec;
    // The stream is closed first, as some platforms refuse to remove an open file. The error_code
    // overload keeps a failed removal from throwing, so the text is still returned. Once the file
    // is gone, a second call for the same error gives empty text.
    std::filesystem::remove(path, ec);
    std::string text;
    GbkToUtf8(gbk, text);
    return text;
}

std::string OverallStateName(int32_t ztzt) {
    // State 2 has no name here and falls to the empty default, like an unknown value.
    switch (ztzt) {
        case 0: return "未录入数据";
        case 1: return "已录入未生成";
        case 3: return "已生成未申报";
        case 4: return "介质申报待反馈";
        case 5: return "已申报待反馈";
        case 6: return "税局已接收";
        case 7: return "申报成功";
        case 8: return "申报失败";
        case 99: return "已作废";
        default: return {};
    }
}

std::string DeclareTypeName(int32_t sblx) {
    return sblx == 0 ? "正常申报" : sblx == 1 ? "更正申报" : std::string();
}

std::string ChannelName(int32_t channel) { return channel == 0 ? "网络" : channel == 1 ? "介质" : std::string(); }

nlohmann::json RecordJson(IDeclareInfo* r) {
    TDateTime sbsj = r->GetSBSJ();
    TDateTime fksj = r->GetFKSJ();
    // Amounts go out as text with two decimals, so 12.5 reads "12.50". The FKQD code is written
    // even without feedback; just its name is held back, since 0 would otherwise read as 网络.
    return {{"BBLB", r->GetBBLB()},
            {"BBMC", r->GetBBMC()},
            {"SDYF", r->GetSDYF()},
            {"SBYF", r->GetSBYF()},
            {"XZCS", r->GetXZCS()},
            {"SBCS", r->GetSBCS()},
            {"SBLX", r->GetSBLX()},
            {"SBBZ", r->GetSBBZ()},
            {"SBZT", r->GetSBZT()},
            {"SBZTMC", r->GetSBZTMC()},
            {"ZTZT", r->GetZTZT()},
            {"SBQD", r->GetSBQD()},
            {"SBSJ", TimeText(sbsj)},
            {"YKKJE", r->GetYKKJE().ToFixed(2)},
            {"ZFSRE", r->GetZFSRE().ToFixed(2)},
            {"NSRC", r->GetNSRC()},
            {"NSRS", r->GetNSRS()},
            {"WYSBH", r->GetWYSBH()},
            {"ZTZTMC", OverallStateName(r->GetZTZT())},
            {"SBLXMC", DeclareTypeName(r->GetSBLX())},
            {"SBQDMC", ChannelName(r->GetSBQD())},
            {"JKZT", r->GetJKZT()},
            {"YKJE", r->GetYKJE().ToFixed(2)},
            {"SBFKXX", r->GetSBFKXX()},
            {"KKFKXX", r->GetKKFKXX()},
            {"FKSJ", TimeText(fksj)},
            {"FKQD", r->GetFKQD()},
            // A channel of feedback only once there was feedback.
            {"FKQDMC", fksj == TDateTime::Min() ? std::string() : ChannelName(r->GetFKQD())}};
}

nlohmann::json StoredRecordJson(IDeclareInfoService* service, IDeclareInfo* record) {
    // Month, category and amendment count together pick the record. RecordJson gives both versions
    // the same keys, so a caller can compare before and after.
    auto stored = service->FindDeclareInfo(record->GetSDYF(), record->GetBBLB(), record->GetXZCS());
    return RecordJson(stored ? stored.get() : record);
}

}  // namespace taxdecl::cli
