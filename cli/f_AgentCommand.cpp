// agent: the database's current withholding agent; agent list: every
// agent of the database; agent use ID: another agent made the current one;
// agent set changes its values (those a declaration carries: registration
// number, tax office, ...).
#include <algorithm>
#include <map>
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

// Builds the JSON array and the text rows in one walk, so both outputs hold the same agents in the
// same order. A null list is raised as a failure, while null items inside it are skipped.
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
    // Emptiness is judged on doc rather than Count(), so a list of nothing but null items also
    // gets the hint.
    ctx.Print(doc, doc.empty() ? std::string("(没有扣缴义务人，请先运行 taxdecl init)\n") : out.str());
    return ExitOk;
}

// The id is looked up first, so an unknown one ends with code 1 before anything is changed. The
// agent printed is asked of the manager again after the switch.
int RunAgentUse(TCliContext& ctx, int32_t kjywrid) {
    host::THost& host = ctx.Host();
    host::TKjywrInfoManager agents(host.DB(), host.Global()->GetSysConfig());
    if (!agents.FindKjywr(kjywrid)) return ctx.Fail(1, "没有扣缴义务人[" + std::to_string(kjywrid) + "]，见 taxdecl agent list");
    if (agents.SetCurrentKjywr(kjywrid) != 0) throw FailureOf(agents.GetErrorInfo().get(), "cannot change the agent");
    auto agent = agents.GetCurrentKjywr();
    ctx.Print(AgentJson(agent.get()), "当前" + AgentText(agent.get()));
    return ExitOk;
}

// COLUMN=VALUE pairs of agent columns; the agent's id is not a value.
std::map<std::string, std::string> AgentValues(const std::vector<std::string>& pairs) {
    // Keyed by column, so a repeated column keeps its last value: DJXH=1 DJXH=2 leaves 2. Each
    // pair is still checked on its own, and a bad earlier value is refused even if a later one
    // would replace it.
    std::map<std::string, std::string> values;
    const auto& columns = host::KjywrColumns();
    for (const auto& pair : pairs) {
        // Only the first '=' splits the pair: djxh=1=2 gives DJXH and 1=2, and DJXH= gives an
        // empty value. Without an '=' column takes the whole pair, and the test below throws
        // before eq + 1 is used.
        auto eq = pair.find('=');
        std::string column = pair.substr(0, eq);
        // toupper on a negative char is undefined, and bytes of non-ASCII text can be negative,
        // hence the cast.
        for (auto& c : column) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (eq == std::string::npos) throw TCommandFailure::Usage("agent set takes COLUMN=VALUE: " + pair);
        // RunAgentSet joins the column name into its SQL text, so this membership test must come
        // before the name is used there. KJYWRID is refused by name because the update finds its
        // row by it.
        if (column == "KJYWRID" || std::find(columns.begin(), columns.end(), column) == columns.end()) {
            std::string known;
            for (const auto& c : columns)
                if (c != "KJYWRID") known += (known.empty() ? "" : " ") + c;
            throw TCommandFailure::Usage("扣缴义务人没有可设置的列[" + column + "]；可设置的列: " + known);
        }
        values[column] = pair.substr(eq + 1);
        if (std::string problem = host::KjywrValueProblem(column, values[column]); !problem.empty())
            throw TCommandFailure::Usage(problem);
    }
    return values;
}

// The arguments are checked before the transaction opens; then each column gets its own UPDATE and
// all are committed together. With DJXH and SWJGDM given, a failed second update also rolls back
// the first.
int RunAgentSet(TCliContext& ctx, const std::vector<std::string>& pairs) {
    auto values = AgentValues(pairs);
    auto agent = ctx.CurrentAgent();
    // A required column left out of the arguments passes, since its stored value stays; only one
    // given as empty, such as NSRSBH=, is refused.
    for (const char* required : {"KJYWRMC", "NSRSBH"})
        if (auto v = values.find(required); v != values.end() && v->second.empty())
            throw TCommandFailure::Usage(std::string("扣缴义务人的") + required + "不能为空");
    auto db = ctx.Host().DB();
    if (db->StartTransaction() != 0) throw TCommandFailure(1, "不能修改扣缴义务人: " + db->LastError());
    for (const auto& [column, value] : values) {
        // The column is one of the table's own names, checked above.
        auto update = db->NewCommand("UPDATE KJYWRXX SET " + column + " = :V WHERE KJYWRID = :ID");
        update->SetParamText("V", value);
        update->SetParamInteger("ID", agent->GetKJYWRID());
        if (!update->Execute()) {
            std::string error = update->LastError();
            db->Rollback();
            throw TCommandFailure(1, "不能修改扣缴义务人: " + error);
        }
    }
    if (db->Commit() != 0) {
        std::string error = db->LastError();
        db->Rollback();
        throw TCommandFailure(1, "不能修改扣缴义务人: " + error);
    }
    // Read back so the output shows stored values, not the arguments. The commit is already done,
    // so a failure here does not mean the change was undone.
    std::string error;
    auto changed = host::LoadKjywr(db.get(), agent->GetKJYWRID(), error);
    if (!changed) throw TCommandFailure(1, "不能读取扣缴义务人: " + error);
    ctx.Print({{"ok", true}, {"agent", AgentJson(changed.get())}}, "已修改扣缴义务人\n" + AgentText(changed.get()));
    return ExitOk;
}

}  // namespace

void AddAgentCommand(TCommandSet& commands) {
    CLI::App* agent = commands.Add("agent", "show the current withholding agent; list the agents, use or change one",
                                   RunAgent);
    commands.ReadOnly(agent);
    CLI::App* list = commands.Add("list", "the withholding agents of the database; * marks the current one",
                                  RunAgentList, agent);
    commands.ReadOnly(list);
    // CLI11 writes the parsed ID through a reference after this function has returned, so the
    // value lives in a shared_ptr that the callback also holds; a plain local would dangle. The
    // same goes for pairs.
    auto id = std::make_shared<int32_t>(0);
    CLI::App* use = commands.Add(
        "use", "make the agent with that KJYWRID the current one",
        [id](TCliContext& ctx) { return RunAgentUse(ctx, *id); }, agent);
    use->add_option("ID", *id, "KJYWRID of the agent (see agent list)")->required()->check(CLI::PositiveNumber);
    auto pairs = std::make_shared<std::vector<std::string>>();
    CLI::App* set = commands.Add(
        "set", "change values of the current agent, e.g. DJXH=10113301000012345678 SWJGDM=13301060000",
        [pairs](TCliContext& ctx) { return RunAgentSet(ctx, *pairs); }, agent);
    set->add_option("COLUMN=VALUE", *pairs, "a column of the agent (KJYWRXX) and its new value")->required();
}

}  // namespace taxdecl::cli
