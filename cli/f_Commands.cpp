/*
 * Carries out init, agent, services and the reading and changing of settings. The command
 * functions get the host from ctx.Host and stop through ctx.Fail when it is null. They then build
 * the result twice, as a JSON document and as plain text, and hand both to ctx.Print at the end,
 * so a failed run prints no partial result. init works in two stages: it finds or creates the
 * withholding agent, then may add sample data to the same document and text before the single
 * Print.
 */
#include "cli/f_Commands.h"

#include <iostream>
#include <sstream>

#include "frame/f_Clock.h"
#include "cli/f_MonthText.h"
#include "cli/f_SampleData.h"
#include "host/agent/f_KjywrInfo.h"
#include "host/config/f_SysConfig.h"

namespace taxdecl::cli {
namespace {

// Sample values of the demo agent.
const std::map<std::string, std::string>& SampleAgent() {
    // Built once, on the first call. RunInit copies the map before it applies the user's values,
    // so these stay unchanged.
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

// The keys follow KjywrColumns, so a column added there shows up here without a change. The agent
// must not be null.
nlohmann::json AgentJson(IKjywrInfo* agent) {
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& column : host::KjywrColumns()) doc[column] = agent->GetValue(column);
    return doc;
}

std::string AgentText(IKjywrInfo* agent) {
    std::ostringstream out;
    out << "扣缴义务人 " << agent->GetKJYWRID() << ": " << agent->GetKJYWRMC() << "\n";
    out << "  纳税人识别号 " << agent->GetNSRSBH() << "\n";
    out << "  登记序号     " << agent->GetDJXH() << "\n";
    out << "  主管税务机关 " << agent->GetSWJGDM() << " " << agent->GetValue("SWJGMC") << "\n";
    return out.str();
}

// Adds the sample taxpayers and month to the agent; fills doc and text.
int AddSampleData(TCliContext& ctx, host::THost* host, int32_t kjywrid, const TInitOptions& options,
                  nlohmann::json& doc, std::string& text) {
    // An empty month becomes the one before the clock's. The resolved month, not the empty option,
    // goes to the writer and into both outputs.
    TSampleOptions sample;
    sample.count = options.sampleCount;
    sample.month = options.month.empty() ? PreviousMonth(clock::Now()) : options.month;
    sample.seed = options.seed;
    sample.bonusPercent = options.bonusPercent;
    TSampleResult result;
    std::string error;
    // On failure doc and text are still as RunInit left them, and RunInit returns this code
    // without printing them.
    if (WriteSampleData(host->DB().get(), kjywrid, sample, result, error) != 0)
        return ctx.Fail(1, "不能写入示例数据: " + error);
    // Added under its own key, so the agent fields RunInit has already put in doc are kept.
    doc["sample"] = {{"month", sample.month},           {"seed", sample.seed},
                     {"taxpayersAdded", result.taxpayersAdded}, {"employees", result.employees},
                     {"wageRows", result.wageRows},      {"bonusRows", result.bonusRows},
                     {"monthHadData", result.monthHadData}};
    std::ostringstream out;
    if (result.taxpayersAdded > 0) out << "已添加示例纳税人 " << result.taxpayersAdded << " 个\n";
    // monthHadData chooses between two messages, so a month that already held income is reported
    // as left alone and not as zero rows added.
    if (result.monthHadData)
        out << "所得月份 " << sample.month << " 已有收入数据，未添加\n";
    else
        out << "所得月份 " << sample.month << ": 正常工资薪金 " << result.wageRows << " 条，全年一次性奖金 "
            << result.bonusRows << " 条\n";
    text += out.str();
    return ExitOk;
}

}  // namespace

// An existing agent is reported as it is, and the name, number and other values given in options
// are then not applied. Only a database without an agent gets one from them.
int RunInit(TCliContext& ctx, const TInitOptions& options) {
    std::map<std::string, std::string> values = options.sample ? SampleAgent() : std::map<std::string, std::string>{};
    // Given values win over the sample ones. With sample set and only KJYWRMC given, the name is
    // the user's and NSRSBH stays 91330100MA2XXXXX1A.
    for (const auto& [k, v] : options.agent) values[k] = v;
    // Tested before ctx.Host is called, so a bad month ends the run before the host is touched. It
    // applies even when no sample data is asked for.
    if (!options.month.empty() && !IsMonthText(options.month)) {
        std::cerr << "--month: the income month must be yyyymm, e.g. 202611" << std::endl;
        return ExitUsage;
    }
    std::string error;
    host::THost* host = ctx.Host(error);
    if (!host) return ctx.Fail(1, error);
    std::string dbPath = host->DatabasePath();
    host::TKjywrInfoManager agents(host->DB(), host->Global()->GetSysConfig());
    auto existing = agents.GetAllKjywr();
    nlohmann::json doc;
    std::string text;
    ComPtr<IKjywrInfo> agent;
    if (existing && existing->Count() > 0) {
        agent = agents.GetCurrentKjywr();
        doc = {{"ok", true}, {"database", dbPath}, {"created", false}, {"agent", AgentJson(agent.get())}};
        text = "数据库已存在: " + dbPath + "\n" + AgentText(agent.get());
    } else {
        // operator[] yields an empty string for a missing key, so absent and empty values are
        // refused alike. The test sits in this branch because an existing agent needs neither
        // value.
        if (values["KJYWRMC"].empty() || values["NSRSBH"].empty()) {
            std::cerr << "init needs --sample, or --name and --nsrsbh for the withholding agent" << std::endl;
            return ExitUsage;
        }
        // Only a positive id means success. The manager may have no error object, hence the
        // fallback code 1 and fixed text.
        int32_t id = agents.AddKjywr(values);
        if (id <= 0) {
            auto e = agents.GetErrorInfo();
            return ctx.Fail(e ? e->GetErrorCode() : 1, e ? e->GetErrorMsg() : "cannot add the withholding agent");
        }
        // The new agent becomes the current one, then is looked up by id, so the output comes from
        // the manager's agent and not from the values map.
        agents.SetCurrentKjywr(id);
        agent = agents.FindKjywr(id);
        doc = {{"ok", true}, {"database", dbPath}, {"created", true}, {"agent", AgentJson(agent.get())}};
        text = "已创建数据库: " + dbPath + "\n" + AgentText(agent.get());
    }
    // Runs for a new and for an existing agent, so a later init with sample can still add a month
    // of data.
    if (options.sample) {
        int rc = AddSampleData(ctx, host, agent->GetKJYWRID(), options, doc, text);
        if (rc != ExitOk) return rc;
    }
    ctx.Print(doc, text);
    return ExitOk;
}

// No agent and an agent that is not valid give the same answer: run init first.
int RunAgent(TCliContext& ctx) {
    std::string error;
    host::THost* host = ctx.Host(error);
    if (!host) return ctx.Fail(1, error);
    auto agent = host->Global()->GetKjywrInfo();
    if (!agent || !agent->IsValid()) return ctx.Fail(1, "数据库中没有扣缴义务人，请先运行 taxdecl init");
    ctx.Print(AgentJson(agent.get()), AgentText(agent.get()));
    return ExitOk;
}

// The library is asked for before the host's class list is read, and without it the command fails
// with the library's error.
int RunServices(TCliContext& ctx) {
    std::string error;
    host::TServiceLibrary* lib = ctx.Library(error);
    if (!lib) return ctx.Fail(1, error);
    host::THost* host = ctx.Host(error);
    auto entries = host::ListServiceClasses(host->Factory()->ServiceClasses().get());
    // services starts as an explicit array, so an empty list comes out as [] in the JSON while the
    // text gets its own line for that case.
    nlohmann::json doc = {{"library", ctx.LibraryPath()}, {"services", nlohmann::json::array()}};
    std::ostringstream text;
    text << "服务库 " << ctx.LibraryPath() << "\n";
    for (const auto& e : entries) {
        doc["services"].push_back({{"guid", e.guid}, {"class", e.className}});
        text << "  " << e.guid << "  " << e.className << "\n";
    }
    if (entries.empty()) text << "  (没有注册的服务)\n";
    ctx.Print(doc, text.str());
    return ExitOk;
}

// Values are printed as List returns them. The secret flag and the description go only into the
// JSON.
int RunConfigList(TCliContext& ctx) {
    std::string error;
    host::THost* host = ctx.Host(error);
    if (!host) return ctx.Fail(1, error);
    nlohmann::json doc = nlohmann::json::array();
    std::ostringstream text;
    for (const auto& e : host->Config()->List()) {
        doc.push_back({{"key", e.Key}, {"value", e.Value}, {"default", e.IsDefault}, {"secret", e.Secret},
                       {"description", e.Description}});
        text << e.Key << " = " << e.Value << (e.IsDefault ? "  (默认)" : "") << "\n";
    }
    ctx.Print(doc, text.str());
    return ExitOk;
}

// A key passes if it has a definition or is stored, so a stored key without a definition can still
// be read. The value shown is DisplayValue's.
int RunConfigGet(TCliContext& ctx, const std::string& key) {
    std::string error;
    host::THost* host = ctx.Host(error);
    if (!host) return ctx.Fail(1, error);
    auto* config = host->Config();
    if (!host::FindSettingDef(key) && !config->IsSet(key)) return ctx.Fail(1, "未知的设置项: " + key);
    std::string value = config->DisplayValue(key);
    ctx.Print({{"key", key}, {"value", value}}, value + "\n");
    return ExitOk;
}

int RunConfigSet(TCliContext& ctx, const std::string& key, const std::string& value) {
    std::string error;
    host::THost* host = ctx.Host(error);
    if (!host) return ctx.Fail(1, error);
    auto* config = host->Config();
    // Only known settings: a mistyped key must not pass silently.
    if (!host::FindSettingDef(key)) return ctx.Fail(1, "未知的设置项: " + key);
    if (config->SetText(key, value) != 0) return ctx.Fail(1, config->LastError());
    const auto* def = host::FindSettingDef(key);
    // The output repeats the value just set, except for a secret, where the mask takes its place
    // in both the JSON and the text.
    std::string shown = def && def->Secret ? host::MaskedValue : value;
    ctx.Print({{"ok", true}, {"key", key}, {"value", shown}}, key + " = " + shown + "\n");
    return ExitOk;
}

}  // namespace taxdecl::cli
