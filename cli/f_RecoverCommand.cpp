// recover: the records whose declaring run was interrupted (killed, a
// crash, a lost machine) after locking them, reconciled with the tax
// authority: unlocked when it never received the declaration, kept as
// sent when it did. declare and feedback do the same by themselves.
#include "cli/f_CommandSet.h"
#include "cli/f_Reconcile.h"

namespace taxdecl::cli {
namespace {

const char* outcomeName(TInFlightOutcome o) {
    switch (o) {
        case TInFlightOutcome::Released: return "released";
        case TInFlightOutcome::KeptAsSent: return "kept_as_sent";
        case TInFlightOutcome::Unresolved: return "unresolved";
        case TInFlightOutcome::RunAlive: return "run_alive";
        case TInFlightOutcome::SettledElse: return "settled_elsewhere";
    }
    return "";
}

int RunRecover(TCliContext& ctx, const std::string& month) {
    auto results = ReconcileInFlight(ctx, month, true);
    nlohmann::json list = nlohmann::json::array();
    std::string text;
    bool unresolved = false;
    for (const auto& r : results) {
        list.push_back({{"SDYF", r.SDYF}, {"BBLB", r.BBLB}, {"WYSBH", r.WYSBH}, {"outcome", outcomeName(r.Outcome)},
                        {"message", r.Message}});
        text += r.Message + "\n";
        unresolved = unresolved || r.Outcome == TInFlightOutcome::Unresolved;
    }
    if (results.empty()) text = "没有中断的申报需要处理。\n";
    if (unresolved) return ctx.Fail(1, text.substr(0, text.size() - 1), {{"records", list}});
    ctx.Print({{"ok", true}, {"records", list}}, text);
    return ExitOk;
}

}  // namespace

void AddRecoverCommand(TCommandSet& commands) {
    auto month = std::make_shared<std::string>();
    CLI::App* cmd = commands.Add(
        "recover",
        "settle records whose declaration was interrupted after they were locked: the tax authority is asked about "
        "each number; one it never received is unlocked, one it holds stays declared",
        [month](TCliContext& ctx) { return RunRecover(ctx, *month); });
    cmd->add_option("--month", *month, "only the records of this income month, yyyymm")->check(MonthOption());
}

}  // namespace taxdecl::cli
