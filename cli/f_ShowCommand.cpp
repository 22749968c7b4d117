// show: one income month at a glance, for a clerk: the records with their
// states, times, totals and the authority's texts, the files last
// declared, the generated report rows by income item and the month's
// taxpayers (streamed; the first 1,000 unless --all). As aligned text, as
// JSON, or as an HTML page (--html).
#include <iostream>
#include <memory>

#include "cli/f_CommandSet.h"
#include "cli/f_DeclareSupport.h"
#include "cli/f_MonthPage.h"
#include "cli/f_PageSupport.h"
#include "cli/f_TaxpayerRows.h"

namespace taxdecl::cli {
namespace {

// Filled by the command-line parser and read when the command runs. An empty category means no
// narrowing by category, and a non-empty html selects the page output over the other two forms.
struct TShowOptions {
    std::string month, category, html;
    bool all = false;
};

// The record gives the unpaid tax as a double, so it is turned into a Currency by truncation
// before formatting. The text table and the JSON both go through here and so show the same figure.
std::string Wjse(IDeclareInfo* r) { return Currency::FromDoubleTruncated(r->GetWJSE()).ToFixed(2); }

// Goes over the records twice: first one table row each, then a block per record for the
// declaration number and the authority's texts, which may run over several lines and would not fit
// a table cell.
void PrintRecords(std::ostream& out, const TMonthView& view) {
    out << "申报记录\n";
    if (view.records.empty()) {
        out << "  (本月没有申报记录)\n";
        return;
    }
    // The second list names the numeric columns, counted from 0: 更正 is 2, 纳税人数 is 8 and the four
    // amounts are 9 to 12. Inserting a column means shifting these numbers and adding a cell at
    // the same place in the Add call below.
    TTextTable table({"类别", "报表名称", "更正", "状态", "状态名称", "渠道", "申报时间", "反馈时间", "纳税人数",
                      "收入额合计", "应扣款金额", "已扣款金额", "未缴税额"},
                     {2, 8, 9, 10, 11, 12});
    for (const auto& r : view.records)
        table.Add({r->GetBBLB(), r->GetBBMC(), std::to_string(r->GetXZCS()), ProgressText(r.get()), r->GetSBZTMC(),
                   ChannelText(r.get()), TimeText(r->GetSBSJ()), TimeText(r->GetFKSJ()), std::to_string(r->GetNSRS()),
                   r->GetZFSRE().ToFixed(2), r->GetYKKJE().ToFixed(2), r->GetYKJE().ToFixed(2), Wjse(r.get())});
    out << table.Text();
    for (const auto& r : view.records) {
        out << "  " << TerminalSafe(r->GetBBLB()) << "（更正" << r->GetXZCS() << "）唯一申报号："
            << TerminalSafe(r->GetWYSBH()) << "\n";
        // Both labels are printed even when the authority sent no text, so an empty answer shows
        // as a bare label.
        std::pair<const char*, std::string> texts[] = {{"申报反馈：", r->GetSBFKXX()}, {"扣款反馈：", r->GetKKFKXX()}};
        for (const auto& [label, text] : texts) {
            std::string safe = TerminalSafe(text, true);
            std::string indented;
            // Continuation lines are indented by 14 columns to stand under the start of the text:
            // 4 blanks plus a label of five full-width characters, which take 10 columns.
            for (char c : safe) indented += c == '\n' ? std::string("\n              ") : std::string(1, c);
            out << "    " << label << indented << "\n";
        }
    }
}

void PrintFiles(std::ostream& out, const TMonthView& view) {
    out << "\n最近申报的文件\n";
    if (view.files.empty()) {
        out << "  (没有找到申报文件)\n";
        return;
    }
    // Only 大小, column 2, is in the list of numeric columns.
    TTextTable table({"类别", "文件", "大小", "位置"}, {2});
    for (const auto& f : view.files) table.Add({f.bblb, f.name, SizeText(f.size), f.folder});
    out << table.Text();
}

void PrintItems(std::ostream& out, const TMonthView& view) {
    out << "\n申报表数据（按所得项目汇总）\n";
    if (view.items.empty()) {
        out << "  (没有已生成的申报表数据)\n";
        return;
    }
    TTextTable table(
        {"类别", "所得项目", "行数", "收入额", "应纳税所得额", "应纳税额", "减免税额", "应扣缴税额", "应补退税额"},
        {2, 3, 4, 5, 6, 7, 8});
    // A row without an income item code gets an empty cell rather than a lone blank and name. The
    // cells must keep the order of the nine headings above.
    for (const auto& i : view.items)
        table.Add({i.bblb, i.sdxm.empty() ? std::string() : i.sdxm + " " + i.name, std::to_string(i.rows),
                   i.sre.ToFixed(2), i.ynssde.ToFixed(2), i.ynse.ToFixed(2), i.jmse.ToFixed(2), i.tax.ToFixed(2),
                   i.sjynse.ToFixed(2)});
    out << table.Text();
}

// Streamed with fixed column widths, so no row waits for the last.
void PrintTaxpayers(std::ostream& out, TCliContext& ctx, const TMonthView& view, bool all) {
    out << "\n本月纳税人\n";
    // The taxpayers are not part of the loaded view. They are queried here with the view's month
    // and category and an empty search text, which matches everyone.
    TTaxpayerRows rows(ctx.Host().DB().get(), ctx.CurrentAgent()->GetKJYWRID(), {view.month, view.category, ""});
    // Reads exactly eight cells without checking the size, so the heading, the taxpayer rows and
    // the total line must each pass eight, with empty strings where there is nothing to show.
    auto line = [&](const std::vector<std::string>& c) {
        out << PadLeft(c[0], 7) << "  " << PadRight(c[1], 12) << "  " << PadRight(c[2], 22) << "  "
            << PadRight(c[3], 20) << "  " << PadLeft(c[4], 4) << "  " << PadLeft(c[5], 14) << "  " << PadLeft(c[6], 12)
            << "  " << PadLeft(c[7], 12) << "\n";
    };
    line({"序号", "姓名", "证照类型", "证照号码", "行数", "收入额", "应扣缴税额", "应补退税额"});
    int64_t count = 0;
    Currency sre, tax, sjynse;
    TTaxpayerRow row;
    while (rows.Next(row)) {
        // Counting and adding up happen before the display limit is tested, so the total line
        // covers the whole month. With 1,200 taxpayers and no --all, 1,000 rows are printed, the
        // note says 200 more, and 合计 shows 1200人 with the sums of all of them.
        ++count;
        sre += row.sre;
        tax += row.tax;
        sjynse += row.sjynse;
        if (all || count <= ShownTaxpayers)
            line({std::to_string(count), TerminalSafe(row.xm), TerminalSafe(row.zzlxName), TerminalSafe(row.zzhm),
                  std::to_string(row.rows), row.sre.ToFixed(2), row.tax.ToFixed(2), row.sjynse.ToFixed(2)});
    }
    if (!all && count > ShownTaxpayers)
        out << "  ……另有" << count - ShownTaxpayers << "名纳税人未列出（--all 列出全部）\n";
    line({"", "合计", "", std::to_string(count) + "人", "", sre.ToFixed(2), tax.ToFixed(2), sjynse.ToFixed(2)});
}

// Gives the same sections as the text output, but with the strings as stored, without
// TerminalSafe, and with amounts as strings of two decimals so that no reader turns them into
// binary fractions.
nlohmann::json ShowJson(TCliContext& ctx, const TMonthView& view, bool all) {
    nlohmann::json records = nlohmann::json::array();
    for (const auto& r : view.records) {
        // RecordJson supplies the base object, and the assignments below add what the month view
        // needs beyond it.
        auto j = RecordJson(r.get());
        j["progress"] = ProgressText(r.get());
        j["channel"] = ChannelText(r.get());
        j["FKSJ"] = TimeText(r->GetFKSJ());
        j["YKJE"] = r->GetYKJE().ToFixed(2);
        j["WJSE"] = Wjse(r.get());
        j["SBFKXX"] = r->GetSBFKXX();
        j["KKFKXX"] = r->GetKKFKXX();
        records.push_back(j);
    }
    nlohmann::json files = nlohmann::json::array();
    for (const auto& f : view.files)
        files.push_back({{"BBLB", f.bblb}, {"name", f.name}, {"folder", f.folder}, {"size", f.size}});
    nlohmann::json items = nlohmann::json::array();
    for (const auto& i : view.items)
        items.push_back({{"BBLB", i.bblb},
                         {"SDXM", i.sdxm},
                         {"name", i.name},
                         {"rows", i.rows},
                         {"SRE", i.sre.ToFixed(2)},
                         {"YNSSDE", i.ynssde.ToFixed(2)},
                         {"YNSE", i.ynse.ToFixed(2)},
                         {"JMSE", i.jmse.ToFixed(2)},
                         {"YKJSE", i.tax.ToFixed(2)},
                         {"SJYNSE", i.sjynse.ToFixed(2)}});
    nlohmann::json taxpayers = nlohmann::json::array();
    TTaxpayerRows rows(ctx.Host().DB().get(), ctx.CurrentAgent()->GetKJYWRID(), {view.month, view.category, ""});
    int64_t count = 0;
    TTaxpayerRow row;
    // The increment has to stay on the left of the || below: with --all tested first, it would be
    // skipped and the count would stay 0. The loop runs to the end even when no more rows are
    // added, because the count is reported.
    while (rows.Next(row))
        if (++count <= ShownTaxpayers || all)
            taxpayers.push_back({{"NSRID", row.nsrid},
                                 {"XM", row.xm},
                                 {"ZZLX", row.zzlx},
                                 {"ZZHM", row.zzhm},
                                 {"rows", row.rows},
                                 {"SRE", row.sre.ToFixed(2)},
                                 {"YKJSE", row.tax.ToFixed(2)},
                                 {"SJYNSE", row.sjynse.ToFixed(2)}});
    // taxpayerCount can exceed the length of taxpayers. That difference is how a reader of the
    // JSON notices that the list was cut.
    return {{"month", view.month},
            {"category", view.category},
            {"agent", {{"KJYWRMC", view.agentName}, {"NSRSBH", view.agentNsrsbh}, {"SWJGMC", view.agentOffice}}},
            {"records", records},
            {"files", files},
            {"items", items},
            {"taxpayers", taxpayers},
            {"taxpayerCount", count}};
}

// Chooses one of three outputs from the same loaded view. The page is tested first, so --html
// together with JSON output writes the page and reports only its path.
int RunShow(TCliContext& ctx, const TShowOptions& options) {
    TMonthView view = LoadMonthView(ctx, options.month, options.category);
    if (!options.html.empty()) {
        std::string file = WriteMonthPage(ctx, view, options.all, options.html);
        ctx.Print({{"file", file}}, file + "\n");
        return ExitOk;
    }
    if (ctx.Options().json) {
        ctx.Print(ShowJson(ctx, view, options.all), "");
        return ExitOk;
    }
    // The text form goes straight to the stream instead of through ctx.Print, which takes a
    // finished string, so taxpayer rows can appear while the query is still being read.
    std::ostream& out = std::cout;
    out << "扣缴义务人：" << TerminalSafe(view.agentName) << "（" << TerminalSafe(view.agentNsrsbh)
        << "）  主管税务机关：" << TerminalSafe(view.agentOffice) << "\n所得月份：" << MonthCaption(view.month);
    if (!view.category.empty()) out << "  报表类别：" << view.category;
    out << "\n\n";
    PrintRecords(out, view);
    PrintFiles(out, view);
    PrintItems(out, view);
    PrintTaxpayers(out, ctx, view, options.all);
    out.flush();
    return ExitOk;
}

}  // namespace

// The options are held by a shared pointer because the callback runs after this function has
// returned. The parser writes into the same object through the references bound below, and the
// callback's copy of the pointer keeps it alive.
void AddShowCommand(TCommandSet& commands) {
    auto options = std::make_shared<TShowOptions>();
    CLI::App* cmd =
        commands.Add("show", "one income month at a glance: records, files, report rows by income item and taxpayers",
                     [options](TCliContext& ctx) { return RunShow(ctx, *options); });
    cmd->add_option("--month", options->month, "income month, yyyymm")->required()->check(MonthOption());
    cmd->add_option("--category", options->category, "only the records (and taxpayers) of this report category")
        ->check(CategoryOption());
    cmd->add_option("--html", options->html, "write the month as an HTML page to FILE instead")->type_name("FILE");
    cmd->add_flag("--all", options->all, "list every taxpayer (default: the first 1000 and a count of the rest)");
    commands.ReadOnly(cmd);
}

}  // namespace taxdecl::cli
