// print: the declaration records of the chosen months (and category)
// printed through the library's declaration manager and the host's report
// printer, as one HTML page a person reads and prints.
#include <algorithm>
#include <memory>
#include <vector>

#include "cli/f_CommandSet.h"
#include "cli/f_DeclareSupport.h"
#include "cli/f_PageSupport.h"
#include "frame/f_PrintIntf.h"

namespace taxdecl::cli {
namespace {

struct TPrintOptions {
    std::vector<std::string> months;  // empty: every month
    std::string category;             // empty: every category
    std::string output;               // empty: a new file in the print folder
};

int RunPrint(TCliContext& ctx, const TPrintOptions& options) {
    DeclareInfoService(ctx);  // there must be an agent
    auto manager = DeclareManager(ctx);
    auto all = manager->GetDeclareInfoList1();
    if (!all) throw FailureOf(manager->GetErrorInfo().get(), "不能读取申报记录");
    // The records in the list's order (month, category, amendment count).
    auto selected = MakeCom<TRecordSelection>();
    for (int32_t i = 0; i < all->Count(); ++i) {
        auto r = all->Item(i);
        if (!r) continue;
        if (!options.months.empty() &&
            std::find(options.months.begin(), options.months.end(), r->GetSDYF()) == options.months.end())
            continue;
        if (!options.category.empty() && r->GetBBLB() != options.category) continue;
        selected->Add(r);
    }

    auto printer = ctx.Host().Factory()->FindService(IReportPrinter::IID).As<IReportPrinter>();
    if (!printer) throw TCommandFailure(1, "宿主没有提供报表打印服务");
    if (!options.output.empty()) printer->SetOutputFile(AbsolutePath(options.output));
    auto view = ProgressView(ctx.Host());
    if (manager->PrintDeclareInfos(selected.get(), view.get()) != 0)
        throw FailureOf(manager->GetErrorInfo().get(), "打印申报信息失败。");
    std::string file = printer->GetLastOutputFile();
    ctx.Print({{"file", file}}, file + "\n");
    return ExitOk;
}

}  // namespace

void AddPrintCommand(TCommandSet& commands) {
    auto options = std::make_shared<TPrintOptions>();
    CLI::App* cmd = commands.Add(
        "print",
        "print the declaration records as a page to read and print (HTML, A4 landscape); shows the page's path",
        [options](TCliContext& ctx) { return RunPrint(ctx, *options); });
    cmd->add_option("--month", options->months, "only the records of this income month, yyyymm; may be repeated")
        ->check(MonthOption());
    cmd->add_option("--category", options->category, "only the records of this report category")
        ->check(CategoryOption());
    cmd->add_option("--output", options->output,
                    "write the page to FILE (default: a new file in the print folder, setting print.dir)")
        ->type_name("FILE");
}

}  // namespace taxdecl::cli
