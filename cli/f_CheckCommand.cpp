// check: a month's declaration packages built as declare builds them and
// checked as the tax authority checks a received declaration, without
// sending anything. The run's database changes (the lock a build takes) are
// rolled back, and its package files are removed with its run folder.
#include <chrono>
#include <vector>

#include "cli/f_Categories.h"
#include "cli/f_CommandSet.h"
#include "cli/f_DeclareSupport.h"
#include "cli/f_RunFolder.h"
#include "host/config/f_HostErrorInfo.h"
#include "host/net/f_PackageGate.h"

namespace taxdecl::cli {
namespace {

struct TCheckOptions {
    std::string month;
    std::string category;  // empty: every record of the month
};

// Stands in for the network manager: takes the declaration request the
// library hands over, checks its files and sends nothing. The send fails,
// so the library undoes its lock as for a declaration that did not go.
class TCheckingNet final : public TInterfaced<INetManager> {
public:
    explicit TCheckingNet(ComPtr<INetManager> real) : real_(std::move(real)) {}

    bool reached = false;
    std::vector<std::string> reasons;
    double checkSeconds = 0;

    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    ComPtr<INetRequest> NewRequest(const std::string& tranId) override { return real_->NewRequest(tranId); }
    int32_t Send(INetRequest* request) override {
        auto started = std::chrono::steady_clock::now();
        reached = true;
        reasons = host::CheckDeclarationRequest(request);
        checkSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        error_->SetError(-1, "申报包已检查，未发送。");
        return -1;
    }
    std::string GetResponseFiles() override { return std::string(); }

private:
    ComPtr<INetManager> real_;
    ComPtr<IErrorInfo> error_ = ComPtr<IErrorInfo>::Adopt(host::NewHostErrorInfo());
};

class TOneRecord final : public TInterfaced<IDeclareInfoList> {
public:
    explicit TOneRecord(ComPtr<IDeclareInfo> info) : info_(std::move(info)) {}
    int32_t Count() override { return 1; }
    ComPtr<IDeclareInfo> Item(int32_t index) override { return index == 0 ? info_ : ComPtr<IDeclareInfo>(); }
    int32_t IndexOfWYSBH(const std::string& wysbh) override { return info_->GetWYSBH() == wysbh ? 0 : -1; }

private:
    ComPtr<IDeclareInfo> info_;
};

// Puts the host's network manager back and undoes the run's database
// changes however the check ends.
class TCheckScope {
public:
    TCheckScope(host::THost& host, ComPtr<INetManager> stand) : host_(host), db_(host.DB()) {
        began_ = db_->StartTransaction() == 0;
        previous_ = host_.ReplaceNetManager(std::move(stand));
    }
    ~TCheckScope() {
        host_.ReplaceNetManager(previous_);
        if (began_) db_->Rollback();
    }
    TCheckScope(const TCheckScope&) = delete;
    TCheckScope& operator=(const TCheckScope&) = delete;
    bool Began() const { return began_; }

private:
    host::THost& host_;
    ComPtr<IDBMechanism> db_;
    ComPtr<INetManager> previous_;
    bool began_ = false;
};

int RunCheck(TCliContext& ctx, const TCheckOptions& options) {
    auto service = DeclareInfoService(ctx);
    auto all = service->GetDeclareInfoList(0);
    if (!all) {
        auto e = service->GetErrorInfo();
        return ctx.Fail(1, e ? e->GetErrorMsg() : "不能读取申报记录");
    }
    // The current record of each category of the month (the highest
    // amendment count; the list is ordered by it), generated and not yet
    // declared, as declare takes them.
    std::vector<ComPtr<IDeclareInfo>> selected;
    for (int32_t i = 0; i < all->Count(); ++i) {
        auto r = all->Item(i);
        if (!r || r->GetSDYF() != options.month) continue;
        if (!options.category.empty() && r->GetBBLB() != options.category) continue;
        if (auto next = all->Item(i + 1); next && next->GetSDYF() == r->GetSDYF() && next->GetBBLB() == r->GetBBLB())
            continue;
        if (r->GetZTZT() != 3)
            return ctx.Fail(1, "所得月份" + options.month + "的" + r->GetBBMC() + "（" + r->GetBBLB() + "）当前状态为“" +
                                   r->GetSBZTMC() + "”（" + std::to_string(r->GetZTZT()) +
                                   "），只有已生成、未申报的申报表可以检查。");
        selected.push_back(r);
    }
    if (selected.empty())
        return ctx.Fail(1, "所得月份" + options.month + "没有可检查的申报表，请先运行 taxdecl generate --month " +
                               options.month);

    auto feedback = DeclareService(ctx);
    auto condition = feedback->CreateCondition();
    if (!condition) return ctx.Fail(1, "申报服务没有生成申报条件");
    condition->SetSBQD(0);

    nlohmann::json records = nlohmann::json::array();
    std::string text;
    bool refused = false;
    double buildSeconds = 0, checkSeconds = 0;
    for (const auto& record : selected) {
        auto checking = MakeCom<TCheckingNet>(ctx.Host().Global()->GetNetManager());
        std::string failure;
        auto started = std::chrono::steady_clock::now();
        {
            TRunFolder runFolder(ctx);
            TCheckScope scope(ctx.Host(), checking);
            if (!scope.Began()) return ctx.Fail(1, "不能开始数据库事务：" + ctx.Host().DB()->LastError());
            feedback->Declare(condition.get(), MakeCom<TOneRecord>(record).get(), nullptr);
            auto e = feedback->GetErrorInfo();
            if (!checking->reached) failure = e && !e->GetErrorMsg().empty() ? ShownText(e->GetErrorMsg()) : "申报包生成失败";
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        checkSeconds += checking->checkSeconds;
        buildSeconds += seconds - checking->checkSeconds;
        std::vector<std::string> reasons = checking->reasons;
        if (!failure.empty()) {
            while (!failure.empty() && failure.back() == '\n') failure.pop_back();
            reasons = {failure};
        }
        const bool accepted = reasons.empty();
        refused = refused || !accepted;
        records.push_back({{"SDYF", record->GetSDYF()},
                           {"BBLB", record->GetBBLB()},
                           {"WYSBH", record->GetWYSBH()},
                           {"accepted", accepted},
                           {"built", failure.empty()},
                           {"reasons", reasons}});
        text += record->GetBBMC() + "（" + record->GetBBLB() + "，唯一申报号" + record->GetWYSBH() + "）：";
        if (accepted) {
            text += "申报包可以被税务机关接收。\n";
        } else {
            text += failure.empty() ? "税务机关会拒收申报包：\n" : "申报包未能生成：\n";
            for (const auto& r : reasons) text += "  " + r + "\n";
        }
    }
    nlohmann::json doc = {{"ok", !refused},
                          {"records", records},
                          {"buildSeconds", buildSeconds},
                          {"checkSeconds", checkSeconds}};
    ctx.Print(doc, text);
    return refused ? ExitFailed : ExitOk;
}

}  // namespace

void AddCheckCommand(TCommandSet& commands) {
    auto options = std::make_shared<TCheckOptions>();
    CLI::App* cmd = commands.Add(
        "check",
        "build a month's declaration packages and check them as the tax authority would, without sending them "
        "(exit 1 when the authority would refuse one)",
        [options](TCliContext& ctx) { return RunCheck(ctx, *options); });
    cmd->add_option("--month", options->month, "income month, yyyymm")->required()->check(MonthOption());
    cmd->add_option("--category", options->category, "only the record of this report category")
        ->check(CategoryOption());
}

}  // namespace taxdecl::cli
