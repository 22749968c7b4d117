/*
 * Adds numbered sample agents until the database holds the wanted count, then writes a month of
 * sample data for each one but the current agent. Agents come first and taxpayers second, because
 * the data is written under the id the database gave the agent. The unified-payment step comes
 * last and works on what the loop has written. A failure at any step returns at once through
 * ctx.Fail.
 */
#include "cli/f_SampleAgents.h"

#include <cstdio>
#include <map>
#include <sstream>

#include "cli/f_UnifiedPayment.h"
#include "host/agent/f_KjywrInfo.h"

namespace taxdecl::cli {
namespace {

// Tax offices the sample agents are spread over.
struct TTaxOffice {
    const char* code;
    const char* name;
};
// Agents take these in turn, so changing the order or number moves the sample agents to other
// offices.
const TTaxOffice kOffices[] = {
    {"13301060000", "国家税务总局示例市示例区税务局"},
    {"13301020000", "国家税务总局示例市上城区税务局"},
    {"13301050000", "国家税务总局示例市拱墅区税务局"},
    {"13301080000", "国家税务总局示例市滨江区税务局"},
};

// Fills with leading zeros: 7 at width 4 gives "0007". A longer number is not cut. The buffer
// holds any int32_t at the widths used here, 10 at most.
std::string padded(int32_t value, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return buffer;
}

// The values of the n-th sample agent (2, 3, ...).
std::map<std::string, std::string> SampleAgentValues(int32_t n) {
    // Agent 2 takes index (2 - 1) % 4 = 1, the second office, and agent 6 the same one. The
    // identifying numbers below are built from n, so agents sharing an office still differ.
    const TTaxOffice& office = kOffices[static_cast<size_t>(n - 1) % std::size(kOffices)];
    return {
        {"KJYWRMC", "示例市第" + std::to_string(n) + "实验学校"},
        {"NSRSBH", "12330100MB" + padded(n, 6) + "XA"},
        {"SWDJZH", "3301009" + padded(n, 8)},
        {"DJXH", "1011330100" + padded(n, 10)},
        {"SWJGDM", office.code},
        {"SWJGMC", office.name},
        {"SLSWJGDM", office.code},
        {"SLSWJGMC", office.name},
        {"SSGLYDM", "24330100" + padded(n, 3)},
        {"HYDM", "8331"},
        {"HYMC", "普通初中教育"},
        {"DJZCLXDM", "500"},
        {"LXR", "陈老师"},
        {"DZ", "示例市示例区学院路" + std::to_string(n) + "号"},
        {"DH", "0571-8700" + padded(n, 4)},
        {"XZQHDM", "330106"},
    };
}

// The highest taxpayer id over all agents, not just one; COALESCE turns the NULL of an empty table
// into 0, so numbering starts at 1.
int64_t LastNsrid(IDBMechanism* db) {
    auto q = db->NewQuery("SELECT COALESCE(MAX(NSRID), 0) FROM NSRJCXXZB");
    return q && q->Open() && !q->Eof() ? q->AsInteger(0) : 0;
}

}  // namespace

int AddSampleAgents(TCliContext& ctx, int32_t count, bool unified, const TSampleOptions& sample,
                    nlohmann::json& doc, std::string& text) {
    host::THost& host = ctx.Host();
    host::TKjywrInfoManager agents(host.DB(), host.Global()->GetSysConfig());
    // Remembered before agents are added: it is the one the data loop skips and the one named as
    // paying unit.
    const int32_t current = agents.GetCurrentKjywr()->GetKJYWRID();
    auto all = agents.GetAllKjywr();
    if (!all) return ctx.Fail(1, "不能读取扣缴义务人");
    // Numbering goes on from the agents present: with one there and count 3, agents 2 and 3 are
    // added. With count already reached the loop does not run.
    for (int32_t n = all->Count() + 1; n <= count; ++n)
        if (agents.AddKjywr(SampleAgentValues(n)) <= 0) {
            auto e = agents.GetErrorInfo();
            return ctx.Fail(1, "不能添加示例扣缴义务人: " + (e ? e->GetErrorMsg() : std::string()));
        }
    // Read again, to have the agents just added with their ids.
    all = agents.GetAllKjywr();
    std::ostringstream out;
    nlohmann::json added = nlohmann::json::array();
    for (int32_t i = 0; all && i < all->Count() && i < count; ++i) {
        auto agent = all->Item(i);
        if (!agent || agent->GetKJYWRID() == current) continue;
        TSampleOptions options = sample;
        // Asked anew for each agent, since the one before has raised the maximum: if it ended at
        // 40, this one starts at 41. A single value taken before the loop would give agents the
        // same ids.
        options.firstNsrid = static_cast<int32_t>(LastNsrid(host.DB().get()) + 1);
        TSampleResult result;
        std::string error;
        if (WriteSampleData(host.DB().get(), agent->GetKJYWRID(), options, result, error) != 0)
            return ctx.Fail(1, "不能写入扣缴义务人[" + agent->GetKJYWRMC() + "]的示例数据: " + error);
        added.push_back({{"KJYWRID", agent->GetKJYWRID()},
                         {"KJYWRMC", agent->GetKJYWRMC()},
                         {"DJXH", agent->GetDJXH()},
                         {"taxpayersAdded", result.taxpayersAdded},
                         {"wageRows", result.wageRows},
                         {"bonusRows", result.bonusRows},
                         {"monthHadData", result.monthHadData}});
        out << "扣缴义务人 " << agent->GetKJYWRID() << " " << agent->GetKJYWRMC() << " (登记序号 " << agent->GetDJXH()
            << "): ";
        if (result.monthHadData)
            out << "所得月份 " << sample.month << " 已有收入数据，未添加\n";
        else
            out << "纳税人 " << result.taxpayersAdded << " 个，正常工资薪金 " << result.wageRows
                << " 条，全年一次性奖金 " << result.bonusRows << " 条\n";
    }
    doc["agents"] = added;
    // Must follow the loop: the amounts are a share of the withheld tax, whose rows have to be in
    // place by now.
    if (unified) {
        std::string error;
        if (!WriteSampleUnifiedPayment(host.DB().get(), sample.month, SampleUnifiedSharePercent, error))
            return ctx.Fail(1, "不能写入财政统发数据: " + error);
        doc["unified"] = {{"payingUnit", current}, {"month", sample.month}};
        out << "财政统发: 全部扣缴义务人已设为统发，统发单位为扣缴义务人 " << current << "，所得月份 " << sample.month
            << " 的统发税额已写入\n";
    }
    // The caller's text grows only on success; the failures above return without adding to it.
    text += out.str();
    return ExitOk;
}

}  // namespace taxdecl::cli
