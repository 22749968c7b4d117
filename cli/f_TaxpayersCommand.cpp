// taxpayers: the current agent's taxpayers with their registration state,
// or those with income in a month with their income and tax; searchable by
// name, document number or identification number. Streamed: the first
// 1,000 unless --all, then a count of the rest.
#include <iostream>
#include <memory>

#include "cli/f_CommandSet.h"
#include "cli/f_MonthPage.h"
#include "cli/f_PageSupport.h"
#include "cli/f_TaxpayerRows.h"

namespace taxdecl::cli {
namespace {

// The filter is handed to TTaxpayerRows as it is, so the parser writes straight into what the
// query uses.
struct TTaxpayersOptions {
    TTaxpayerFilter filter;
    std::string html;
    bool all = false;
};

// Gives 7 headings, or 10 with income. The order must match Cells, the width and alignment arrays
// in PrintText and the column numbers in WritePage.
std::vector<std::string> Head(bool withIncome) {
    std::vector<std::string> head = {"序号", "姓名", "证照类型", "证照号码", "纳税人识别号", "雇员", "登记状态"};
    if (withIncome) head.insert(head.end(), {"行数", "收入额", "应扣缴税额"});
    return head;
}

// Shared by the text and the HTML list, so both show the same values. The number is the position
// in the list, not NSRID. A document type without a name in the code table is shown by its code.
std::vector<std::string> Cells(int64_t number, const TTaxpayerRow& row, bool withIncome) {
    std::vector<std::string> cells = {std::to_string(number),
                                      row.xm,
                                      row.zzlxName.empty() ? row.zzlx : row.zzlxName,
                                      row.zzhm,
                                      row.nsrsbh,
                                      row.employed ? "是" : "否",
                                      row.RegistrationText()};
    if (withIncome) cells.insert(cells.end(), {std::to_string(row.rows), row.sre.ToFixed(2), row.tax.ToFixed(2)});
    return cells;
}

// Describes the filter in words for the heading. The comma is put in only when something precedes
// the search text, so a search alone reads 含“…” and an empty filter reads 全部纳税人.
std::string FilterText(const TTaxpayerFilter& f) {
    std::string text;
    if (!f.month.empty()) text += "所得月份" + MonthCaption(f.month) + "有收入的纳税人";
    if (!f.category.empty()) text += "（" + f.category + "）";
    if (!f.search.empty()) text += std::string(text.empty() ? "" : "，") + "含“" + f.search + "”";
    return text.empty() ? "全部纳税人" : text;
}

void PrintText(TCliContext& ctx, const TTaxpayersOptions& o) {
    std::ostream& out = std::cout;
    bool withIncome = !o.filter.month.empty();
    auto agent = ctx.CurrentAgent();
    out << "扣缴义务人：" << TerminalSafe(agent->GetKJYWRMC()) << "（" << TerminalSafe(agent->GetNSRSBH()) << "）  "
        << TerminalSafe(FilterText(o.filter)) << "\n";
    // One entry for each of the ten possible columns, indexed by cell position. Without a month
    // only the first seven are used. A further column needs an entry in both arrays.
    static const size_t widths[] = {7, 12, 22, 20, 20, 4, 12, 4, 14, 12};
    static const bool right[] = {true, false, false, false, false, false, false, true, true, true};
    auto line = [&](const std::vector<std::string>& c) {
        std::string text;
        for (size_t i = 0; i < c.size(); ++i) {
            // Made fit for the terminal before padding, so that the width is measured on the text
            // really printed.
            std::string cell = TerminalSafe(c[i]);
            text += right[i] ? PadLeft(cell, widths[i]) : PadRight(cell, widths[i]);
            if (i + 1 < c.size()) text += "  ";
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out << text << "\n";
    };
    line(Head(withIncome));
    TTaxpayerRows rows(ctx.Host().DB().get(), agent->GetKJYWRID(), o.filter);
    int64_t count = 0;
    TTaxpayerRow row;
    // The count is raised for each taxpayer, listed or not, because the increment comes first in
    // the condition. The closing line therefore gives the full number, and 0 when nobody matches.
    while (rows.Next(row))
        if (++count <= ShownTaxpayers || o.all) line(Cells(count, row, withIncome));
    if (!o.all && count > ShownTaxpayers)
        out << "  ……另有" << count - ShownTaxpayers << "名纳税人未列出（--all 列出全部）\n";
    out << "共" << count << "名纳税人\n";
}

// Unlike the text and HTML lists, it also carries NSRID, the raw registration fields and, with a
// month, SJYNSE.
void PrintJson(TCliContext& ctx, const TTaxpayersOptions& o) {
    auto agent = ctx.CurrentAgent();
    TTaxpayerRows rows(ctx.Host().DB().get(), agent->GetKJYWRID(), o.filter);
    nlohmann::json list = nlohmann::json::array();
    int64_t count = 0;
    TTaxpayerRow row;
    while (rows.Next(row)) {
        // Skips the row but goes on reading; leaving the loop here would cut the reported count at
        // one past the limit.
        if (++count > ShownTaxpayers && !o.all) continue;
        nlohmann::json j = {{"NSRID", row.nsrid},     {"XM", row.xm},
                            {"ZZLX", row.zzlx},       {"ZZLXMC", row.zzlxName},
                            {"ZZHM", row.zzhm},       {"NSRSBH", row.nsrsbh},
                            {"SFGY", row.employed},   {"DJBZ", row.djbz},
                            {"DJWYSBH", row.djwysbh}, {"registration", row.RegistrationText()}};
        // Without a month these keys are absent rather than zero, so a reader can tell no income
        // was asked for from an income of 0.00.
        if (!o.filter.month.empty()) {
            j["rows"] = row.rows;
            j["SRE"] = row.sre.ToFixed(2);
            j["YKJSE"] = row.tax.ToFixed(2);
            j["SJYNSE"] = row.sjynse.ToFixed(2);
        }
        list.push_back(j);
    }
    ctx.Print({{"taxpayers", list}, {"count", count}}, "");
}

// Fills the page skeleton by answering its markers, and runs the taxpayer query only when the body
// marker is reached. The skeleton and printer settings are fetched before the output file is
// opened, so a failure there does not touch it.
std::string WritePage(TCliContext& ctx, const TTaxpayersOptions& o) {
    host::TPageTemplate skeleton = PageSkeleton(ctx);
    host::TPrinterSettings printer = PagePrinterSettings(ctx);
    auto agent = ctx.CurrentAgent();
    bool withIncome = !o.filter.month.empty();
    try {
        host::TPageFile file(AbsolutePath(o.html), false);
        // Called with the name of a marker and the stream to write to. The return value says
        // whether the marker was known here.
        skeleton.Write(file.Stream(), [&](const std::string& marker, std::ostream& out) {
            if (marker == "title") {
                out << "纳税人信息";
            } else if (marker == "page-style") {
                out << printer.PageCss();
            } else if (marker == "heading") {
                out << HeadingItem("扣缴义务人名称", agent->GetKJYWRMC())
                    << HeadingItem("纳税人识别号", agent->GetNSRSBH()) << HeadingItem("范围", FilterText(o.filter));
            } else if (marker == "body") {
                TTaxpayerRows rows(ctx.Host().DB().get(), agent->GetKJYWRID(), o.filter);
                int64_t count = 0;
                {
                    // Columns 7 to 9 exist only with a month, so they join the right-aligned ones
                    // only then. The enclosing block ends the table's life before the notes are
                    // written to the same stream.
                    std::vector<size_t> right = {0};
                    if (withIncome) right.insert(right.end(), {7, 8, 9});
                    THtmlTable table(out, Head(withIncome), right, "taxpayers");
                    TTaxpayerRow row;
                    while (rows.Next(row))
                        if (++count <= ShownTaxpayers || o.all) table.Row(Cells(count, row, withIncome));
                }
                if (!o.all && count > ShownTaxpayers)
                    out << "<p class=\"note\">只列出前" << ShownTaxpayers << "名纳税人，另有" << count - ShownTaxpayers
                        << "名未列出（taxdecl taxpayers --all 列出全部）。</p>\n";
                out << "<p class=\"note\">共" << count << "名纳税人</p>\n";
            } else {
                return false;
            }
            return true;
        });
        // Reached only when the whole page was written; an exception on the way leaves the
        // function without committing.
        return file.Commit();
    } catch (const TCommandFailure&) {
        // Passed on unchanged to keep its own exit code and message. Other exceptions become a
        // command failure with code 1.
        throw;
    } catch (const std::exception& e) {
        throw TCommandFailure(1, e.what());
    }
}

// An HTML file name takes precedence over JSON output, and text is what remains. Failures leave as
// exceptions, so reaching the end means success.
int RunTaxpayers(TCliContext& ctx, const TTaxpayersOptions& options) {
    if (!options.html.empty()) {
        std::string file = WritePage(ctx, options);
        ctx.Print({{"file", file}}, file + "\n");
    } else if (ctx.Options().json) {
        PrintJson(ctx, options);
    } else {
        PrintText(ctx, options);
    }
    return ExitOk;
}

}  // namespace

void AddTaxpayersCommand(TCommandSet& commands) {
    // Shared with the callback, which runs after this function has returned.
    auto options = std::make_shared<TTaxpayersOptions>();
    CLI::App* cmd = commands.Add("taxpayers", "the agent's taxpayers with their registration state; searchable",
                                 [options](TCliContext& ctx) { return RunTaxpayers(ctx, *options); });
    commands.ReadOnly(cmd);
    // Kept in a variable so that --category can require it. The query ignores a category when no
    // month is given, so the parser refuses that combination instead of listing everyone.
    auto* month = cmd->add_option("--month", options->filter.month,
                                  "only the taxpayers with income in this month, yyyymm, with their income and tax");
    month->check(MonthOption());
    cmd->add_option("--category", options->filter.category, "with --month: only the rows of this report category")
        ->check(CategoryOption())
        ->needs(month);
    cmd->add_option("--search", options->filter.search,
                    "only the taxpayers whose name, document number or identification number holds TEXT")
        ->type_name("TEXT");
    cmd->add_option("--html", options->html, "write the list as an HTML page to FILE instead")->type_name("FILE");
    cmd->add_flag("--all", options->all, "list every taxpayer (default: the first 1000 and a count of the rest)");
}

}  // namespace taxdecl::cli
