#include "cli/f_DeclareSupport.h"

namespace taxdecl::cli {

ComPtr<IDeclareInfoService> DeclareInfoService(TCliContext& ctx) {
    ctx.CurrentAgent();
    auto service = ctx.Host().Global()->GetDeclareInfoService();
    if (!service) throw TCommandFailure(1, "宿主没有提供申报信息服务");
    return service;
}

ComPtr<IDeclareManager> DeclareManager(TCliContext& ctx) {
    std::string error;
    auto manager = ctx.Library().Create<IDeclareManager>(error);
    if (!manager) throw TCommandFailure(1, error);
    if (manager->Init() != 0) throw FailureOf(manager->GetErrorInfo().get(), "申报管理服务初始化失败");
    return manager;
}

ComPtr<IProgressView> ProgressView(host::THost& host) {
    auto ui = host.Global()->GetUserInterface();
    return ui ? ui->GetDefaultProgressView() : ComPtr<IProgressView>();
}

// "\r\n" of the system's texts as plain line breaks for a terminal.
std::string TerminalText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r') out += c;
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out;
}

nlohmann::json RecordJson(IDeclareInfo* r) {
    TDateTime sbsj = r->GetSBSJ();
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
            {"SBSJ", sbsj == TDateTime::Min() ? std::string() : sbsj.Format("yyyy-mm-dd hh:nn:ss")},
            {"YKKJE", r->GetYKKJE().ToFixed(2)},
            {"ZFSRE", r->GetZFSRE().ToFixed(2)},
            {"NSRC", r->GetNSRC()},
            {"NSRS", r->GetNSRS()},
            {"WYSBH", r->GetWYSBH()}};
}

nlohmann::json StoredRecordJson(IDeclareInfoService* service, IDeclareInfo* record) {
    auto stored = service->FindDeclareInfo(record->GetSDYF(), record->GetBBLB(), record->GetXZCS());
    return RecordJson(stored ? stored.get() : record);
}

}  // namespace taxdecl::cli
