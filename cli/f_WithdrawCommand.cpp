// withdraw: media declarations of the given months that the authority has
// not answered yet taken back (through the library's declaration service),
// so that the months can be declared again with a new package. Each
// record's outcome is printed; a network declaration cannot be withdrawn.
#include <algorithm>
#include <vector>

#include "cli/f_CommandSet.h"
#include "cli/f_DeclareSupport.h"

namespace taxdecl::cli {
namespace {

struct TWithdrawOptions {
    std::vector<std::string> months;
    std::string category;  // empty: every category of the months
};

// A list built by hand, because DeclareCancel takes its records as an IDeclareInfoList and only
// some of the service's records are to go into it.
class TWithdrawList final : public TInterfaced<IDeclareInfoList> {
public:
    int32_t Count() override { return static_cast<int32_t>(items_.size()); }
    // The index is tested for being negative before the cast to size_t, which would turn -1 into a
    // huge position. Outside the list the answer is a null pointer, not an exception.
    ComPtr<IDeclareInfo> Item(int32_t index) override {
        return index < 0 || index >= Count() ? ComPtr<IDeclareInfo>() : items_[static_cast<size_t>(index)];
    }
    int32_t IndexOfWYSBH(const std::string& wysbh) override {
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i]->GetWYSBH() == wysbh) return static_cast<int32_t>(i);
        return -1;
    }
    void Add(ComPtr<IDeclareInfo> info) { items_.push_back(std::move(info)); }

private:
    // Holds a reference to each record, so the entries stay valid when the service reloads its own
    // list.
    std::vector<ComPtr<IDeclareInfo>> items_;
};

std::string Caption(IDeclareInfo* r) {
    return "所得月份" + r->GetSDYF() + "的" + r->GetBBMC() + "（" + r->GetBBLB() + "）";
}

// Why a current record is not withdrawn; empty when it may be.
std::string Refusal(IDeclareInfo* r) {
    // Tested before the state, so that a network declaration is told it can never be withdrawn
    // rather than that its state is wrong.
    if (r->GetSBBZ() == 2 && r->GetSBQD() == 0) return "是网络申报，网络申报不能撤销，只有介质申报可以撤销。";
    if (r->GetZTZT() != 4)
        return "当前状态为“" + r->GetSBZTMC() + "”（" + std::to_string(r->GetZTZT()) +
               "），只有已介质申报、尚无反馈的申报可以撤销。";
    return {};
}

// Works in three passes: pick the current records, sort out those that cannot be withdrawn, then
// withdraw the rest in one call and read each back.
int RunWithdraw(TCliContext& ctx, const TWithdrawOptions& options) {
    auto service = DeclareInfoService(ctx);
    if (ctx.Host().Global()->GetSysConfig()->IsBIMSMode())
        return ctx.Fail(1, "BIMS 模式下申报服务不撤销介质申报（撤销答复 -1），请在局端处理。");

    // The current record of each category of the months, in the order the
    // months were given.
    std::vector<ComPtr<IDeclareInfo>> current;
    std::vector<std::string> months;
    // Drops repeated months but keeps their order: 202402, 202401, 202402 becomes 202402, 202401.
    // A repeat would put the same record into the list twice.
    for (const auto& m : options.months)
        if (std::find(months.begin(), months.end(), m) == months.end()) months.push_back(m);
    auto all = service->GetDeclareInfoList(0);
    if (!all) throw FailureOf(service->GetErrorInfo().get(), "cannot list the declaration records");
    for (const auto& month : months) {
        bool any = false;
        for (int32_t i = 0; i < all->Count(); ++i) {
            auto r = all->Item(i);
            if (!r || r->GetSDYF() != month) continue;
            if (!options.category.empty() && r->GetBBLB() != options.category) continue;
            // Skips a record when the next one has the same month and category, so the last of
            // such a run counts as current. This relies on the service listing them side by side,
            // oldest first. With two records of one category followed by one of another, the
            // second and third are taken. The null test on next covers the end of the list.
            if (auto next = all->Item(i + 1); next && next->GetSDYF() == month && next->GetBBLB() == r->GetBBLB())
                continue;
            current.push_back(r);
            any = true;
        }
        // A month without a record ends the command here, before anything is withdrawn for the
        // other months.
        if (!any) return ctx.Fail(1, "所得月份" + month + "没有申报信息。");
    }

    auto list = MakeCom<TWithdrawList>();
    nlohmann::json outcomes = nlohmann::json::array();
    std::string text;
    // Runs parallel to list: entry i is the number record i had before the withdrawal. It is
    // copied now because a withdrawal gives the record a new number.
    std::vector<std::string> before;
    for (const auto& r : current) {
        std::string why = Refusal(r.get());
        if (why.empty()) {
            list->Add(r);
            before.push_back(r->GetWYSBH());
        } else {
            outcomes.push_back({{"record", RecordJson(r.get())}, {"withdrawn", false}, {"reason", why}});
            text += Caption(r.get()) + "未撤销：" + why + "\n";
        }
    }
    // With nothing left to withdraw, the collected reasons become the error message, without their
    // final line break.
    if (list->Count() == 0)
        return ctx.Fail(1, text.empty() ? "没有可撤销的介质申报。" : text.substr(0, text.size() - 1),
                        {{"records", outcomes}});

    auto feedback = DeclareService(ctx);
    auto view = ProgressView(ctx.Host());
    int32_t rc = feedback->DeclareCancel(list.get(), view.get());
    // Reloaded before the records are looked up, so that the lookups below see what the withdrawal
    // stored.
    service->ReloadDeclareInfoList();
    // The library answers per list; what changed is read back record by
    // record: a withdrawn one has flag 1, state 0 and a new number.
    int32_t withdrawn = 0;
    for (int32_t i = 0; i < list->Count(); ++i) {
        auto r = list->Item(i);
        auto stored = service->FindDeclareInfo(r->GetSDYF(), r->GetBBLB(), r->GetXZCS());
        // Falls back to the record that was handed in when the lookup finds none, so each one
        // still gets an outcome.
        IDeclareInfo* now = stored ? stored.get() : r.get();
        // All three must hold. The changed number is what tells a withdrawn record from one that
        // merely shows the same flag and state.
        bool done = now->GetSBBZ() == 1 && now->GetSBZT() == 0 && now->GetWYSBH() != before[static_cast<size_t>(i)];
        withdrawn += done ? 1 : 0;
        nlohmann::json o = {{"record", RecordJson(now)}, {"withdrawn", done}};
        if (done) {
            o["old_WYSBH"] = before[static_cast<size_t>(i)];
            text += Caption(now) + "已撤销：原唯一申报号 " + before[static_cast<size_t>(i)] + "，新唯一申报号 " +
                    now->GetWYSBH() + "。\n";
        } else {
            text += Caption(now) + "未撤销。\n";
        }
        outcomes.push_back(o);
    }
    // Tested only after the read-back, so that a failure still reports each record's outcome. The
    // exit code is the service's own error code, or 1 when it gives none.
    if (rc != 0) {
        auto e = feedback->GetErrorInfo();
        int32_t code = e && e->GetErrorCode() ? e->GetErrorCode() : 1;
        std::string message = e && !e->GetErrorMsg().empty() ? e->GetErrorMsg() : "撤销介质申报失败，没有记录被撤销。";
        return ctx.Fail(code, text + message, {{"records", outcomes}});
    }
    // Measured against all current records, including those refused earlier: with three records,
    // one refused and two withdrawn, ok is false and the exit code is ExitFailed, although two
    // withdrawals stand.
    ctx.Print({{"ok", withdrawn == static_cast<int32_t>(current.size())}, {"records", outcomes}}, text);
    return withdrawn == static_cast<int32_t>(current.size()) ? ExitOk : ExitFailed;
}

}  // namespace

void AddWithdrawCommand(TCommandSet& commands) {
    // Shared with the callback, because CLI11 writes into these fields during parsing, after this
    // function has returned.
    auto options = std::make_shared<TWithdrawOptions>();
    CLI::App* cmd = commands.Add(
        "withdraw", "withdraw media declarations the authority has not answered yet, so they can be declared anew",
        [options](TCliContext& ctx) { return RunWithdraw(ctx, *options); });
    cmd->add_option("--month", options->months, "income month, yyyymm; repeat it for several months")
        ->required()
        ->check(MonthOption());
    cmd->add_option("--category", options->category, "only the record of this report category")
        ->check(CategoryOption());
}

}  // namespace taxdecl::cli
