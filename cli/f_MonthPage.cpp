/*
 * Writes the declaration status of one month as an HTML page. WriteMonthPage walks a page skeleton
 * and fills each marker; at the body marker it calls the four section writers in page order.
 * Records, files and item totals come ready in the month view, while the taxpayers are read from
 * the database during writing. The file is committed only after the whole skeleton has been
 * written.
 */
#include "cli/f_MonthPage.h"

#include <exception>

#include "cli/f_PageSupport.h"
#include "cli/f_TaxpayerRows.h"

namespace taxdecl::cli {
namespace {

void WriteRecords(std::ostream& o, const TMonthView& view) {
    o << "<h2>申报记录</h2>\n";
    if (view.records.empty()) {
        o << "<p class=\"empty\">本月没有申报记录</p>\n";
        return;
    }
    // The numbers are zero-based column positions: 2 is 更正次数, and 8 to 12 are the taxpayer count
    // and the amounts. They have to follow when a column is inserted or moved.
    THtmlTable table(o,
                     {"类别", "报表名称", "更正次数", "状态", "状态名称", "渠道", "申报时间", "反馈时间", "纳税人数",
                      "收入额合计", "应扣款金额", "已扣款金额", "未缴税额"},
                     {2, 8, 9, 10, 11, 12}, "records");
    for (const auto& r : view.records) {
        // The cells must stay in the order of the headings above. GetWJSE is converted through
        // FromDoubleTruncated first, unlike the other amounts, which can be formatted directly.
        table.Row({r->GetBBLB(), r->GetBBMC(), std::to_string(r->GetXZCS()), ProgressText(r.get()), r->GetSBZTMC(),
                   ChannelText(r.get()), TimeText(r->GetSBSJ()), TimeText(r->GetFKSJ()), std::to_string(r->GetNSRS()),
                   r->GetZFSRE().ToFixed(2), r->GetYKKJE().ToFixed(2), r->GetYKJE().ToFixed(2),
                   Currency::FromDoubleTruncated(r->GetWJSE()).ToFixed(2)});
        table.TextsRow({{"申报反馈", r->GetSBFKXX()}, {"扣款反馈", r->GetKKFKXX()}, {"唯一申报号", r->GetWYSBH()}});
    }
}

void WriteFiles(std::ostream& o, const TMonthView& view) {
    o << "<h2>最近申报的文件</h2>\n";
    if (view.files.empty()) {
        o << "<p class=\"empty\">没有找到申报文件</p>\n";
        return;
    }
    THtmlTable table(o, {"类别", "文件", "大小", "位置"}, {2}, "files");
    for (const auto& f : view.files) table.Row({f.bblb, f.name, SizeText(f.size), f.folder});
}

void WriteItems(std::ostream& o, const TMonthView& view) {
    o << "<h2>申报表数据（按所得项目汇总）</h2>\n";
    if (view.items.empty()) {
        o << "<p class=\"empty\">没有已生成的申报表数据</p>\n";
        return;
    }
    THtmlTable table(
        o, {"类别", "所得项目", "行数", "收入额", "应纳税所得额", "应纳税额", "减免税额", "应扣缴税额", "应补退税额"},
        {2, 3, 4, 5, 6, 7, 8}, "items");
    // A row without an item code gets an empty cell instead of a lone space before the name.
    for (const auto& i : view.items)
        table.Row({i.bblb, i.sdxm.empty() ? std::string() : i.sdxm + " " + i.name, std::to_string(i.rows),
                   i.sre.ToFixed(2), i.ynssde.ToFixed(2), i.ynse.ToFixed(2), i.jmse.ToFixed(2), i.tax.ToFixed(2),
                   i.sjynse.ToFixed(2)});
}

// Reads the taxpayers one by one and does not keep them, so the sums are built up along the way.
// They cover all taxpayers, including those beyond the display limit.
void WriteTaxpayers(std::ostream& o, TCliContext& ctx, const TMonthView& view, bool all) {
    o << "<h2>本月纳税人</h2>\n";
    TTaxpayerRows rows(ctx.Host().DB().get(), ctx.CurrentAgent()->GetKJYWRID(), {view.month, view.category, ""});
    int64_t count = 0;
    Currency sre, tax, sjynse;
    {
        THtmlTable table(o, {"序号", "姓名", "证照类型", "证照号码", "明细行数", "收入额", "应扣缴税额", "应补退税额"},
                         {0, 4, 5, 6, 7}, "taxpayers");
        TTaxpayerRow row;
        while (rows.Next(row)) {
            ++count;
            sre += row.sre;
            tax += row.tax;
            sjynse += row.sjynse;
            // Only the printing is limited; leaving the loop at the limit would make the total row
            // and the note below wrong.
            if (all || count <= ShownTaxpayers)
                table.Row({std::to_string(count), row.xm, row.zzlxName, row.zzhm, std::to_string(row.rows),
                           row.sre.ToFixed(2), row.tax.ToFixed(2), row.sjynse.ToFixed(2)});
        }
        table.Row({"", "合计", "", std::to_string(count) + "人", "", sre.ToFixed(2), tax.ToFixed(2), sjynse.ToFixed(2)},
                  "total");
    }
    // No note when the count equals the limit. Three taxpayers more than the limit give a note
    // that 3 are not listed.
    if (!all && count > ShownTaxpayers)
        o << "<p class=\"note\">只列出前" << ShownTaxpayers << "名纳税人，另有" << count - ShownTaxpayers
          << "名未列出（taxdecl show --all 列出全部）。</p>\n";
}

}  // namespace

// Follows GetZTZT; only state 1 also looks at GetSBBZ, where 1 means generated data that has
// changed since. An unknown state is shown as its number instead of being hidden.
std::string ProgressText(IDeclareInfo* r) {
    switch (r->GetZTZT()) {
        case 0: return "未录入数据";
        case 1: return r->GetSBBZ() == 1 ? "已生成，数据已变更" : "已录入，未生成";
        case 3: return "已生成，未申报";
        case 4: return "介质申报，可撤回";
        case 5: return "已申报，等待反馈";
        case 6: return "局端已接收";
        case 7: return "申报成功";
        case 8: return "申报失败";
        case 99: return "已作废";
        default: return std::to_string(r->GetZTZT());
    }
}

// The skeleton and printer settings are fetched before the output file is opened, so a failure
// there leaves the target path untouched by this function.
std::string WriteMonthPage(TCliContext& ctx, const TMonthView& view, bool all, const std::string& path) {
    host::TPageTemplate skeleton = PageSkeleton(ctx);
    host::TPrinterSettings printer = PagePrinterSettings(ctx);
    try {
        host::TPageFile file(AbsolutePath(path), false);
        const std::string title = MonthCaption(view.month) + "申报情况";
        skeleton.Write(file.Stream(), [&](const std::string& marker, std::ostream& o) {
            if (marker == "title") {
                // Escaped here because the title goes directly into the stream.
                o << host::HtmlEscape(title);
            } else if (marker == "page-style") {
                o << printer.PageCss();
            } else if (marker == "heading") {
                o << HeadingItem("扣缴义务人名称", view.agentName) << HeadingItem("纳税人识别号", view.agentNsrsbh)
                  << HeadingItem("主管税务机关", view.agentOffice) << HeadingItem("所得月份", MonthCaption(view.month));
                if (!view.category.empty()) o << HeadingItem("报表类别", view.category);
            } else if (marker == "body") {
                WriteRecords(o, view);
                WriteFiles(o, view);
                WriteItems(o, view);
                WriteTaxpayers(o, ctx, view, all);
            } else {
                // False tells the skeleton that this marker has no content here, so a new marker
                // needs a branch above.
                return false;
            }
            return true;
        });
        // Reached only when nothing has thrown; an exception during writing skips the commit.
        return file.Commit();
    } catch (const TCommandFailure&) {
        // Passed on unchanged, so that a failure raised by a section keeps its own code instead of
        // the general 1 used below.
        throw;
    } catch (const std::exception& e) {
        throw TCommandFailure(1, e.what());
    }
}

}  // namespace taxdecl::cli
