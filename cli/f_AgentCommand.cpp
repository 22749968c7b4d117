// agent: the database's current withholding agent.
#include "cli/f_AgentOutput.h"
#include "cli/f_CommandSet.h"

namespace taxdecl::cli {
namespace {

int RunAgent(TCliContext& ctx) {
    auto agent = ctx.CurrentAgent();
    ctx.Print(AgentJson(agent.get()), AgentText(agent.get()));
    return ExitOk;
}

}  // namespace

void AddAgentCommand(TCommandSet& commands) {
    commands.ReadOnly(commands.Add("agent", "show the current withholding agent", RunAgent));
}

}  // namespace taxdecl::cli
