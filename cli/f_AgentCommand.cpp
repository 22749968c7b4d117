// agent: the database's current withholding agent; agent list: every
// agent of the database; agent use ID: another agent made the current one.
#include <memory>
#include <sstream>

#include "cli/f_AgentOutput.h"
#include "cli/f_CommandSet.h"
#include "cli/f_UnifiedPayment.h"
#include "host/agent/f_KjywrInfo.h"

namespace taxdecl::cli {
namespace {

int RunAgent(TCliContext& ctx) {
    auto agent = ctx.CurrentAgent();
    ctx.Print(AgentJson(agent.get()), AgentText(agent.get()));
    return ExitOk;
}

int RunAgentList(TCliContext& ctx) {
    host::THost& host = ctx.Host();
    host::TKjywrInfoManager agents(host.DB(), host.Global()->GetSysConfig());
    auto all = agents.GetAllKjywr();
    if (!all) throw FailureOf(agents.GetErrorInfo().get(), "cannot list the withholding agents");
    const int32_t current = agents.GetCurrentKjywr()->GetKJYWRID();
    nlohmann::json doc = nlohmann::json::array();
    std::ostringstream out;
    for (int32_t i = 0; i < all->Count(); ++i) {
        auto agent = all->Item(i);
        if (!agent) continue;
        bool isCurrent = agent->GetKJYWRID() == current, unified = IsUnifiedAgent(agent.get());
        nlohmann::json j = AgentJson(agent.get());
        j["current"] = isCurrent;
        j["unified"] = unified;
        doc.push_back(j);
        out << (isCurrent ? "* " : "  ") << agent->GetKJYWRID() << "  " << agent->GetKJYWRMC() << "  "
            << agent->GetNSRSBH() << "  登记序号 " << agent->GetDJXH() << "  " << agent->GetSWJGDM()
            << (unified ? "  财政统发" : "") << "\n";
    }
    ctx.Print(doc, doc.empty() ? std::string("(没有扣缴义务人，请先运行 taxdecl init)\n") : out.str());
    return ExitOk;
}

int RunAgentUse(TCliContext& ctx, int32_t kjywrid) {
    host::THost& host = ctx.Host();
    host::TKjywrInfoManager agents(host.DB(), host.Global()->GetSysConfig());
    if (!agents.FindKjywr(kjywrid)) return ctx.Fail(1, "没有扣缴义务人[" + std::to_string(kjywrid) + "]，见 taxdecl agent list");
    if (agents.SetCurrentKjywr(kjywrid) != 0) throw FailureOf(agents.GetErrorInfo().get(), "cannot change the agent");
    auto agent = agents.GetCurrentKjywr();
    ctx.Print(AgentJson(agent.get()), "当前" + AgentText(agent.get()));
    return ExitOk;
}

}  // namespace

void AddAgentCommand(TCommandSet& commands) {
    // The sub-commands are CLI11's own: the set runs the first given
    // command of its list, which is agent, and agent passes them on.
    struct TLine {
        CLI::App* list = nullptr;
        CLI::App* use = nullptr;
        int32_t id = 0;
    };
    auto line = std::make_shared<TLine>();
    CLI::App* agent = commands.Add("agent", "show the current withholding agent; list the agents, or use another",
                                   [line](TCliContext& ctx) {
                                       if (*line->list) return RunAgentList(ctx);
                                       if (*line->use) return RunAgentUse(ctx, line->id);
                                       return RunAgent(ctx);
                                   });
    line->list = agent->add_subcommand("list", "the withholding agents of the database; * marks the current one");
    line->use = agent->add_subcommand("use", "make the agent with that KJYWRID the current one");
    line->use->add_option("ID", line->id, "KJYWRID of the agent (see agent list)")
        ->required()
        ->check(CLI::PositiveNumber);
}

}  // namespace taxdecl::cli
