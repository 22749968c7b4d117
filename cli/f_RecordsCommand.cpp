// records: the declaration records of the current agent, from the host's
// declaration-information service.
#include <algorithm>
#include <vector>

#include "cli/f_CommandSet.h"
#include "cli/f_DeclareSupport.h"
#include "cli/f_UnifiedPayment.h"
#include "cli/f_Reconcile.h"

namespace taxdecl::cli {
namespace {

// Display columns of a UTF-8 text: CJK and full-width characters take two.
size_t DisplayWidth(const std::string& s) {
    // The lead byte alone gives the length of a sequence, and the length stands for the width:
    // three and four byte sequences count two columns, shorter ones one. "类别" is six bytes and
    // gives 4. A sequence cut off at the end steps past the size and ends the loop.
    size_t width = 0;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        width += len >= 3 ? 2 : 1;
        i += static_cast<size_t>(len);
    }
    return width;
}

// A text from the authority on one line of the table: line breaks and
// tabs as blanks, other control characters as "?".
std::string OneLine(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        // Plain char may be signed: without the cast the bytes of Chinese text would be negative
        // and pass for control characters below 0x20.
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '\r' || c == '\n' || c == '\t')
            c = ' ';
        else if (u < 0x20 || u == 0x7F)
            c = '?';
    }
    return out;
}

// Two passes: the first finds the widest cell of each column, headings included, the second pads
// to it. Rows may differ in length, since the widths grow as longer rows turn up.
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
            // Padding counts display columns, not bytes. In a column whose widest cell is "SB0603"
            // (6), "类别" (4) gets 6 - 4 + 2 = 4 blanks. The difference cannot go below zero because
            // the width is the maximum over these same rows. The last cell gets no padding.
            if (i + 1 < row.size()) line += std::string(widths[i] - DisplayWidth(row[i]) + 2, ' ');
        }
        out += line + "\n";
    }
    return out;
}

// The current void request of a record: its state and the state's name,
// "-" when it has none.
std::string VoidRequestText(IInvalidInfo* request) {
    if (!request) return "-";
    const int32_t state = request->GetState();
    // States outside -1 to 2 fall through to the failed name; the number printed in front keeps
    // them apart, as in "3 作废失败".
    const char* name = state == 2    ? "等待答复"
                       : state == 1  ? "作废成功"
                       : state == 0  ? "未发送"
                       : state == -1 ? "局端未收到"
                                     : "作废失败";
    return std::to_string(state) + " " + name;
}

// Filled by the command line parser and read when the command runs. An empty month selects every
// month.
struct TRecordsOptions {
    std::string month;
    bool all = false;
};

// Builds two views of the same records side by side: doc, the JSON array, and rows, the text
// table. A record that is filtered out must be skipped before either is touched, or the two would
// disagree.
int RunRecords(TCliContext& ctx, const TRecordsOptions& options) {
    const std::string& month = options.month;
    auto service = DeclareInfoService(ctx);
    auto list = service->GetDeclareInfoList(0);
    // A null list is a failed read and ends the command; an empty list is a normal result and
    // reaches the Print below.
    if (!list) throw FailureOf(service->GetErrorInfo().get(), "不能读取申报记录");
    nlohmann::json doc = nlohmann::json::array();
    std::vector<std::vector<std::string>> rows = {
        {"所得月份", "类别", "名称", "更正次数", "申报类型", "申报标志", "申报状态", "状态名称", "总体状态", "渠道", "申报时间",
         "应扣款金额", "已扣款金额", "缴款状态", "收入额合计", "行数", "纳税人数", "反馈时间", "反馈渠道", "申报反馈",
         "扣款反馈", "统发", "作废申请", "唯一申报号"}};
    auto config = ctx.Host().Global()->GetSysConfig();
    // An empty cell would look like a gap between columns, so it is shown as "-".
    auto dash = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
    std::string notes;
    for (int32_t i = 0; i < list->Count(); ++i) {
        auto r = list->Item(i);
        if (!r || (!month.empty() && r->GetSDYF() != month)) continue;
        // Rows of a voided declaration are its history: shown when asked for.
        if (r->GetSBBZ() == 3 && !options.all) continue;
        // From here on doc.back() is this record's object; the optional keys are added to it, and
        // the table row takes several texts from it.
        doc.push_back(RecordJson(r.get()));
        auto request = r->GetCurInvalidInfo();
        if (request)
            doc.back()["void"] = {{"requestId", request->GetRequestId()},
                                  {"state", request->GetState()},
                                  {"FKXX", request->GetFeedbackText()}};
        const bool unified = IsUnifiedDeclaration(config.get(), r->GetWYSBH());
        doc.back()["unified"] = unified;
        // A paid unit's month that the paying unit's package carried.
        const std::string by = r->GetBBLB() == "SB0603"
                                   ? CoveringDeclaration(config.get(), r->GetKJYWRID(), r->GetSDYF())
                                   : std::string();
        if (!by.empty()) doc.back()["unifiedBy"] = by;
        // Only shown: recover (or the next declare or feedback) settles it.
        bool interrupted = r->GetSBBZ() == 2 && InterruptedRecord(ctx, r->GetSDYF(), r->GetBBLB(), r->GetXZCS());
        // The flag is tested first, so the marker is looked up only for records with SBBZ 2. The
        // hint is collected in notes and printed below the table, where it cannot upset the
        // columns.
        if (interrupted) {
            doc.back()["interrupted"] = true;
            notes += "所得月份" + r->GetSDYF() + "的" + r->GetBBMC() + "（" + r->GetBBLB() +
                     "）的申报已中断，是否已被税务机关收到尚未确认；请运行 taxdecl recover --month " + r->GetSDYF() +
                     "。\n";
        }
        // The reference holds only until the next push_back on doc. Being const, it cannot add a
        // missing key, so RecordJson must supply each name read below, as a string.
        const nlohmann::json& j = doc.back();
        // The cells must stay in the order of the 24 headings above; nothing checks that the two
        // lists match.
        rows.push_back({r->GetSDYF(), r->GetBBLB(), r->GetBBMC(), std::to_string(r->GetXZCS()), dash(j["SBLXMC"]),
                        std::to_string(r->GetSBBZ()), std::to_string(r->GetSBZT()), r->GetSBZTMC(), dash(j["ZTZTMC"]),
                        dash(j["SBQDMC"]), dash(j["SBSJ"]), r->GetYKKJE().ToFixed(2), r->GetYKJE().ToFixed(2),
                        std::to_string(r->GetJKZT()), r->GetZFSRE().ToFixed(2), std::to_string(r->GetNSRC()),
                        std::to_string(r->GetNSRS()), dash(j["FKSJ"]), dash(j["FKQDMC"]), dash(OneLine(r->GetSBFKXX())),
                        dash(OneLine(r->GetKKFKXX())), unified ? "是" : by.empty() ? "-" : "由统发单位申报",
                        VoidRequestText(request.get()), r->GetWYSBH()});
    }
    // The heading row is always there, so a size of 1 means that no record passed the filters.
    ctx.Print(doc, (rows.size() == 1 ? std::string("(没有申报记录)\n") : RecordsTable(rows)) + notes);
    return ExitOk;
}

}  // namespace

// The options are held by a shared pointer that the callback copies: parsing and running happen
// after this function has returned, and both must see the same object.
void AddRecordsCommand(TCommandSet& commands) {
    auto options = std::make_shared<TRecordsOptions>();
    CLI::App* cmd = commands.Add("records",
                                 "the declaration records of the current agent: states and their names, channels, "
                                 "amounts to debit and debited, payment state, the authority's feedback and debit "
                                 "texts, the current void request and its state",
                                 [options](TCliContext& ctx) { return RunRecords(ctx, *options); });
    cmd->add_option("--month", options->month, "only the records of this income month, yyyymm")->check(MonthOption());
    cmd->add_flag("--all", options->all, "also the rows of voided declarations (declaration flag 3)");
    commands.ReadOnly(cmd);
}

}  // namespace taxdecl::cli
