// import: income rows or taxpayers from a UTF-8 CSV file.
#include "cli/f_CommandSet.h"
#include "cli/f_CsvImport.h"
#include "cli/f_IncomeItems.h"
#include "cli/f_UnifiedPayment.h"
#include "cli/f_InputFile.h"

namespace taxdecl::cli {
namespace {

// Filled by the command-line parser and read by RunImport; with no flag and no category set, the
// file holds income rows.
struct TImportOptions {
    std::string file;
    std::string month;
    std::string item;
    std::string category;  // SB0636 / SB0611: that report's rows
    bool taxpayers = false;
    bool unified = false;
    bool revenue = false;
};

int RunImport(TCliContext& ctx, const TImportOptions& options) {
    host::THost& host = ctx.Host();
    // The agent is looked up before the file is read, and its KJYWRID goes to the imports made for
    // that one agent. The unified import is not given it, since its rows name their agents
    // themselves.
    auto agent = ctx.CurrentAgent();
    std::string text;
    std::string readError;
    // The whole file is read into memory, up to MaxImportBytes, before an import starts.
    if (!ReadInputFile(options.file, MaxImportBytes, text, readError)) return ctx.Fail(1, readError);

    TImportResult result;
    std::string error;
    const int32_t kjywrid = agent->GetKJYWRID();
    // The chain ends in the default, income rows. The option rules in AddImportCommand let at most
    // one mode be set, so the order decides nothing between them. The chain that words the success
    // message tests the same modes, so a new mode needs a branch in both.
    TImportOutcome outcome =
        options.revenue     ? ImportRevenueInfo(host.DB().get(), kjywrid, text, result, error)
        : options.unified   ? ImportUnifiedAmounts(host.DB().get(), text, options.month, result, error)
        : options.taxpayers ? ImportTaxpayers(host.DB().get(), kjywrid, text, result, error)
        : !options.category.empty()
            ? ImportCategoryRows(host.DB().get(), kjywrid, text, options.month, options.category, result, error)
            : ImportIncome(host.DB().get(), kjywrid, text, options.month, options.item, result, error);
    // A failure has one error text for the whole import, while a refusal lists its bad rows in
    // result.issues.
    if (outcome == ImportFailed) return ctx.Fail(1, "导入失败，没有导入任何数据: " + error);
    if (outcome == ImportRefused) {
        nlohmann::json errors = nlohmann::json::array();
        std::string message = "文件[" + options.file + "]有错误，没有导入任何数据：";
        // Each issue goes out twice, as an entry of the errors array and as a line of the message,
        // so a program and a person get the same reasons.
        for (const auto& issue : result.issues) {
            errors.push_back({{"line", issue.line}, {"reason", issue.reason}});
            message += "\n  第" + std::to_string(issue.line) + "行: " + issue.reason;
        }
        return ctx.Fail(1, message, {{"errors", errors}});
    }
    nlohmann::json doc = {{"ok", true},           {"file", options.file},         {"table", result.table},
                          {"added", result.added}, {"replaced", result.replaced}};
    std::string what = options.revenue     ? std::string("局端初始化信息")
                       : options.unified   ? std::string("各扣缴义务人的财政统发税额")
                       : options.taxpayers ? std::string("纳税人")
                       : options.category.empty() ? "所得项目[" + result.sdxm + "]的收入数据"
                                                  : "报表类别[" + options.category + "]的报表数据";
    // Taxpayers and revenue items have no month. The item is taken from result.sdxm and not from
    // the option, because without --item the file's SDXM column names it.
    if (!options.taxpayers && !options.revenue) {
        doc["month"] = options.month;
        if (!options.category.empty()) doc["category"] = options.category;
        else if (!options.unified) doc["item"] = result.sdxm;
        what = "所得月份 " + options.month + " " + what;
    }
    ctx.Print(doc, "已导入" + what + ": 新增 " + std::to_string(result.added) + " 条，替换 " +
                       std::to_string(result.replaced) + " 条 (" + result.table + ")\n");
    return ExitOk;
}

}  // namespace

void AddImportCommand(TCommandSet& commands) {
    // Shared ownership keeps the options alive after this function returns; the parser, the run
    // and the check use the same object.
    auto options = std::make_shared<TImportOptions>();
    CLI::App* cmd = commands.Add(
        "import",
        "import a UTF-8 CSV file with a header row of column names; a file with a bad row is refused as a whole",
        [options](TCliContext& ctx) { return RunImport(ctx, *options); });
    cmd->add_option("FILE", options->file, "the CSV file")->required();
    auto* month = cmd->add_option(
        "--month", options->month,
        "income rows of this month, yyyymm (needed unless --taxpayers; a taxpayer's row of the month and item is "
        "replaced)");
    month->check(MonthOption());
    auto* item = cmd->add_option("--item", options->item,
                                 "income item of the rows: " + IncomeItemList() + " (else the file's SDXM column)");
    // The parser itself refuses --item without --month, or with a code outside IncomeItemCodes.
    item->needs(month)->check(CLI::IsMember(IncomeItemCodes()));
    auto* taxpayers =
        cmd->add_flag("--taxpayers", options->taxpayers, "the file holds taxpayers (XM, ZZLX, ZZHM, ...)");
    auto* category = cmd->add_option("--category", options->category,
                                     "the file holds the month's rows of this report: SB0636 restricted-share "
                                     "transfers or SB0611 specific-industry wages (a named taxpayer's rows of the "
                                     "month are replaced)");
    category->needs(month)->excludes(item)->check(CLI::IsMember({"SB0636", "SB0611"}));
    // CLI11 applies excludes in both directions, so --month, --item and --category need no
    // matching call of their own.
    taxpayers->excludes(month)->excludes(item)->excludes(category);
    cmd->add_flag("--unified", options->unified,
                  "the file holds the month's unified-payment amounts per agent (KJYWRID or NSRSBH, DYYNSE, DYYKJSE)")
        ->needs(month)
        ->excludes(item)
        ->excludes(taxpayers)
        ->excludes(category);
    // --unified is not listed here but still cannot be combined with this flag: it needs --month,
    // which --revenue excludes.
    cmd->add_flag("--revenue", options->revenue,
                  "the file holds the bureau's initialisation items of the agent (LXID, MD5BM); it replaces them")
        ->excludes(month)
        ->excludes(item)
        ->excludes(taxpayers)
        ->excludes(category);
    commands.AddCheck(cmd, [options]() {
        // --item, --category and --unified already need --month, so this catches the plain income
        // import without a month, where no option is present that could ask for it.
        if (!options->taxpayers && !options->revenue && options->month.empty())
            throw UsageError("import needs --month YYYYMM for income rows, or --taxpayers, or --revenue");
    });
}

}  // namespace taxdecl::cli
