// init: the database and its withholding agent, and with --sample the
// sample agent, taxpayers and a month of their income.
#include <filesystem>
#include <map>
#include <sstream>

#include "cli/f_AgentOutput.h"
#include "cli/f_CommandSet.h"
#include "cli/f_MonthText.h"
#include "cli/f_SampleAgents.h"
#include "cli/f_SampleData.h"
#include "frame/f_Clock.h"
#include "host/agent/f_KjywrInfo.h"

namespace taxdecl::cli {
namespace {

// The initial values apply when an option is not given. AddInitCommand binds the command line
// options straight to these members.
struct TInitOptions {
    bool sample = false;
    std::map<std::string, std::string> agent;  // KJYWRXX column -> value
    // Sample data (with sample only).
    int32_t sampleCount = 20;
    std::string month;  // empty: the month before the clock's
    uint64_t seed = 1;
    int32_t bonusPercent = 20;
    std::string year;  // twelve months of a sample year instead of one month
    int32_t restricted = 0, industry = 0;
    int32_t agentCount = 1;  // agents with sample data
    bool unified = false;    // the agents pay through the current one
};

// The one place where an empty month becomes a real one: with the clock in December 2026 it is
// 202611. yearly depends only on year being set, so it stays true for each month of a sample year.
TSampleOptions SampleOptionsOf(const TInitOptions& options) {
    TSampleOptions sample;
    sample.count = options.sampleCount;
    sample.month = options.month.empty() ? PreviousMonth(clock::Now()) : options.month;
    sample.seed = options.seed;
    sample.bonusPercent = options.bonusPercent;
    sample.yearly = !options.year.empty();
    sample.restricted = options.restricted;
    sample.industry = options.industry;
    return sample;
}

// Sample values of the demo agent.
const std::map<std::string, std::string>& SampleAgent() {
    // Built on the first call and handed out by reference. RunInit copies it before laying the
    // user's values over it.
    static const std::map<std::string, std::string> values = {
        {"KJYWRMC", "示例科技有限公司"},   {"NSRSBH", "91330100MA2XXXXX1A"}, {"SWDJZH", "330100123456789"},
        {"DJXH", "10113301000012345678"}, {"SWJGDM", "13301060000"},       {"SWJGMC", "国家税务总局示例市示例区税务局"},
        {"SLSWJGDM", "13301060000"},      {"SLSWJGMC", "国家税务总局示例市示例区税务局"},
        {"SWSDM", "13301060100"},         {"SSGLYDM", "24330100001"},      {"HYDM", "6510"},
        {"HYMC", "软件开发"},             {"DJZCLXDM", "173"},             {"LXR", "张三"},
        {"FDDBR", "李四"},                {"CWFZR", "王五"},               {"DZ", "示例市示例区示例路1号"},
        {"DH", "0571-88888888"},          {"YZBM", "310000"},              {"EMAIL", "tax@example.com"},
        {"BTFDWBH", "3301001234"},        {"DZBSZHH", "330100000012345"},  {"XZQHDM", "330106"},
    };
    return values;
}

// Adds the sample taxpayers and month to the agent; fills doc and text.
int AddSampleData(TCliContext& ctx, host::THost* host, int32_t kjywrid, const TInitOptions& options,
                  nlohmann::json& doc, std::string& text) {
    TSampleOptions sample = SampleOptionsOf(options);
    TSampleResult result;
    std::string error;
    if (WriteSampleData(host->DB().get(), kjywrid, sample, result, error) != 0)
        return ctx.Fail(1, "不能写入示例数据: " + error);
    // Assigns the "sample" key, replacing what was there. The loop over a year therefore passes a
    // fresh document for each month and collects the results itself.
    doc["sample"] = {{"month", sample.month},           {"seed", sample.seed},
                     {"taxpayersAdded", result.taxpayersAdded}, {"employees", result.employees},
                     {"wageRows", result.wageRows},      {"bonusRows", result.bonusRows},
                     {"monthHadData", result.monthHadData}, {"restrictedRows", result.restrictedRows},
                     {"industryRows", result.industryRows}};
    std::ostringstream out;
    if (result.taxpayersAdded > 0) out << "已添加示例纳税人 " << result.taxpayersAdded << " 个\n";
    // A month that already has income is reported and still ends in ExitOk, so running init again
    // with the same month is not an error.
    if (result.monthHadData)
        out << "所得月份 " << sample.month << " 已有收入数据，未添加\n";
    else
        out << "所得月份 " << sample.month << ": 正常工资薪金 " << result.wageRows << " 条，全年一次性奖金 "
            << result.bonusRows << " 条\n";
    if (result.restrictedRows > 0) out << "限售股转让所得 " << result.restrictedRows << " 条\n";
    if (result.industryRows > 0) out << "特定行业工资薪金 " << result.industryRows << " 条\n";
    // Appended, so the lines of several months or of the agent text before them are kept.
    text += out.str();
    return ExitOk;
}

// Works in three stages: check the arguments, find or create the agent, then add sample data. The
// document is printed once at the end, so a failure on the way returns without it.
int RunInit(TCliContext& ctx, const TInitOptions& options) {
    std::map<std::string, std::string> values = options.sample ? SampleAgent() : std::map<std::string, std::string>{};
    // Given values override the sample ones column by column: --sample with --name X keeps the
    // sample NSRSBH and changes only KJYWRMC.
    for (const auto& [k, v] : options.agent) values[k] = v;
    if (!options.month.empty() && !IsMonthText(options.month)) {
        return ctx.FailUsage("--month: the income month must be yyyymm, e.g. 202611");
    }
    // Refused before anything is made: a new database needs its agent.
    std::error_code ec;
    // Name and NSRSBH are the minimum for a new agent. If the database path exists the command
    // goes on without them, as an agent may already be stored there.
    bool haveAgentValues = !values["KJYWRMC"].empty() && !values["NSRSBH"].empty();
    if (!haveAgentValues && !std::filesystem::exists(ctx.DatabasePath(), ec))
        return ctx.FailUsage("init needs --sample, or --name and --nsrsbh for the withholding agent");
    host::THost* host = &ctx.Host();
    std::string dbPath = host->DatabasePath();
    host::TKjywrInfoManager agents(host->DB(), host->Global()->GetSysConfig());
    auto existing = agents.GetAllKjywr();
    nlohmann::json doc;
    std::string text;
    ComPtr<IKjywrInfo> agent;
    if (existing && existing->Count() > 0) {
        // The existing current agent is used as it is; the values from the command line are not
        // applied to it. "created" tells the caller which branch ran.
        agent = agents.GetCurrentKjywr();
        doc = {{"ok", true}, {"database", dbPath}, {"created", false}, {"agent", AgentJson(agent.get())}};
        text = "数据库已存在: " + dbPath + "\n" + AgentText(agent.get());
    } else {
        // Needed besides the earlier test: a database file may exist and hold no agent, which only
        // shows once it has been read.
        if (values["KJYWRMC"].empty() || values["NSRSBH"].empty()) {
            return ctx.FailUsage("init needs --sample, or --name and --nsrsbh for the withholding agent");
        }
        int32_t id = agents.AddKjywr(values);
        // An id of zero or less means the agent was not added. The error object may be null, so
        // there is a fallback code and message.
        if (id <= 0) {
            auto e = agents.GetErrorInfo();
            return ctx.Fail(e ? e->GetErrorCode() : 1, e ? e->GetErrorMsg() : "不能添加扣缴义务人");
        }
        // Done before any sample data is added, because --unified makes the agents pay through the
        // current one.
        agents.SetCurrentKjywr(id);
        agent = agents.FindKjywr(id);
        doc = {{"ok", true}, {"database", dbPath}, {"created", true}, {"agent", AgentJson(agent.get())}};
        text = "已创建数据库: " + dbPath + "\n" + AgentText(agent.get());
    }
    if (options.sample && !options.year.empty()) {
        // For year 2026 this runs from 202601 to 202612, padding months below 10 with a zero. The
        // first failing month ends the command.
        for (int m = 1; m <= 12; ++m) {
            TInitOptions month = options;
            month.month = options.year + (m < 10 ? "0" : "") + std::to_string(m);
            nlohmann::json monthDoc;
            int rc = AddSampleData(ctx, host, agent->GetKJYWRID(), month, monthDoc, text);
            if (rc != ExitOk) return rc;
            // push_back turns the missing key into an array, so "sample" is an array of months for
            // a year and a single object otherwise.
            doc["sample"].push_back(monthDoc["sample"]);
        }
    } else if (options.sample) {
        int rc = AddSampleData(ctx, host, agent->GetKJYWRID(), options, doc, text);
        if (rc != ExitOk) return rc;
        // Further agents come after the current one has its own data, and only in the single-month
        // branch.
        if (options.agentCount > 1 || options.unified) {
            rc = AddSampleAgents(ctx, options.agentCount, options.unified, SampleOptionsOf(options), doc, text);
            if (rc != ExitOk) return rc;
        }
    }
    ctx.Print(doc, text);
    return ExitOk;
}

}  // namespace

void AddInitCommand(TCommandSet& commands) {
    // Storage the parser writes into. It must outlive this function, because parsing and the
    // command run later; the shared pointer captured by the lambda keeps it alive.
    struct TCommandLine {
        TInitOptions options;
        std::map<std::string, std::string> agentValues;  // as given, empty ones left out
        // Points to an option the command owns. It is kept for count(), which tells whether
        // --sample was given at all, with or without a number.
        CLI::Option* sample = nullptr;
    };
    auto line = std::make_shared<TCommandLine>();
    CLI::App* cmd = commands.Add("init", "create the database and its withholding agent", [line](TCliContext& ctx) {
        line->options.sample = line->sample->count() > 0;
        // A blank value such as --name "" is dropped here; copied on, it would overwrite the
        // sample agent's value with nothing.
        for (auto& [column, v] : line->agentValues)
            if (!v.empty()) line->options.agent[column] = v;
        return RunInit(ctx, line->options);
    });
    // Has to be a reference: the options below store values through it, and a copy would be gone
    // when this function returns.
    TInitOptions& init = line->options;
    // Assigned before the other options, since their needs() calls take this pointer to refuse
    // them without --sample.
    line->sample =
        cmd->add_option("--sample", init.sampleCount,
                        "the sample agent, N sample taxpayers (when the agent has none) and a month of their income")
            ->expected(0, 1)
            ->default_str("20")
            ->check(CLI::Range(1, 1000000));
    cmd->add_option("--month", init.month, "income month of the sample data, yyyymm (default: the previous month)")
        ->needs(line->sample)
        ->check(MonthOption());
    // The validator returns an empty string for a good value. Comparing as text is enough after
    // the length and digit tests: "1999" sorts before "2000" and is refused.
    cmd->add_option("--year", init.year, "twelve months of sample income of the year YYYY (about a tenth of the "
                                         "taxpayers above 120,000 yuan)")
        ->needs(line->sample)
        ->excludes("--month")
        ->check(CLI::Validator([](std::string& v) { return v.size() == 4 && v.find_first_not_of("0123456789") ==
                                                                 std::string::npos && v >= "2000" ? "" : "年度应为YYYY"; },
                               "YYYY"));
    cmd->add_option("--seed", init.seed, "seed of the sample data (the same seed gives the same data)")
        ->default_str("1")
        ->needs(line->sample);
    cmd->add_option("--bonus", init.bonusPercent, "percent of the employees with an annual bonus in the month")
        ->default_str("20")
        ->check(CLI::Range(0, 100))
        ->needs(line->sample);
    cmd->add_option("--restricted", init.restricted,
                    "K restricted-share transfers (SB0636) of the first taxpayers in the sample month")
        ->check(CLI::Range(0, 1000000))
        ->needs(line->sample);
    cmd->add_option("--industry", init.industry,
                    "K specific-industry wage rows (SB0611) in the sample month, foreign persons first")
        ->check(CLI::Range(0, 1000000))
        ->needs(line->sample);
    cmd->add_option("--agents", init.agentCount,
                    "withholding agents with sample data, each with its own N taxpayers and month (default 1)")
        ->check(CLI::Range(1, 50))
        ->needs(line->sample);
    cmd->add_flag("--unified", init.unified,
                  "unified payment: every agent pays through the current one (the paying unit); the month's "
                  "unified-payment amounts of each agent")
        ->needs(line->sample);
    static const std::pair<const char*, const char*> agentFields[] = {
        {"--name", "KJYWRMC"}, {"--nsrsbh", "NSRSBH"}, {"--djxh", "DJXH"},
        {"--swjgdm", "SWJGDM"}, {"--swjgmc", "SWJGMC"}, {"--xzqhdm", "XZQHDM"},
    };
    // Indexing creates an empty entry for each column and the option keeps a reference to it. That
    // works because std::map does not move its entries when others are inserted; an unordered or
    // flat container would need checking first.
    for (auto& [flag, column] : agentFields)
        cmd->add_option(flag, line->agentValues[column], std::string("agent value ") + column);
}

}  // namespace taxdecl::cli
