// records: the declaration records of the current agent, from the host's
// declaration-information service.
#include <algorithm>
#include <vector>

#include "cli/f_CommandSet.h"
#include "cli/f_DeclareSupport.h"

namespace taxdecl::cli {
namespace {

// Display columns of a UTF-8 text: CJK and full-width characters take two.
size_t DisplayWidth(const std::string& s) {
    size_t width = 0;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        width += len >= 3 ? 2 : 1;
        i += static_cast<size_t>(len);
    }
    return width;
}

std::string RecordsTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) {
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], DisplayWidth(row[i]));
        }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(widths[i] - DisplayWidth(row[i]) + 2, ' ');
        }
        out += line + "\n";
    }
    return out;
}

int RunRecords(TCliContext& ctx, const std::string& month) {
    auto service = DeclareInfoService(ctx);
    auto list = service->GetDeclareInfoList(0);
    if (!list) throw FailureOf(service->GetErrorInfo().get(), "不能读取申报记录");
    nlohmann::json doc = nlohmann::json::array();
    std::vector<std::vector<std::string>> rows = {{"所得月份", "类别", "名称", "更正次数", "申报类型", "申报标志",
                                                   "申报状态", "状态名称", "渠道", "申报时间", "应扣款金额", "收入额合计", "行数",
                                                   "纳税人数", "唯一申报号"}};
    for (int32_t i = 0; i < list->Count(); ++i) {
        auto r = list->Item(i);
        if (!r || (!month.empty() && r->GetSDYF() != month)) continue;
        doc.push_back(RecordJson(r.get()));
        rows.push_back({r->GetSDYF(), r->GetBBLB(), r->GetBBMC(), std::to_string(r->GetXZCS()),
                        std::to_string(r->GetSBLX()), std::to_string(r->GetSBBZ()), std::to_string(r->GetSBZT()),
                        r->GetSBZTMC(), std::to_string(r->GetSBQD()),
                        r->GetSBSJ() == TDateTime::Min() ? std::string("-") : r->GetSBSJ().Format("yyyy-mm-dd hh:nn:ss"),
                        r->GetYKKJE().ToFixed(2), r->GetZFSRE().ToFixed(2),
                        std::to_string(r->GetNSRC()), std::to_string(r->GetNSRS()), r->GetWYSBH()});
    }
    ctx.Print(doc, rows.size() == 1 ? std::string("(没有申报记录)\n") : RecordsTable(rows));
    return ExitOk;
}

}  // namespace

void AddRecordsCommand(TCommandSet& commands) {
    auto month = std::make_shared<std::string>();
    CLI::App* cmd = commands.Add("records", "the declaration records of the current agent",
                                 [month](TCliContext& ctx) { return RunRecords(ctx, *month); });
    cmd->add_option("--month", *month, "only the records of this income month, yyyymm")->check(MonthOption());
    commands.ReadOnly(cmd);
}

}  // namespace taxdecl::cli
