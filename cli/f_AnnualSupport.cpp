/*
 * Gives the annual sub-commands their common ground: one ready report manager, the selection of a
 * year's reports, and a single form of output. AnnualReports obtains the manager through
 * AnnualManager, so a command that starts with the reports needs no set-up of its own. Failures
 * leave as exceptions rather than return values, which lets callers use the results without tests.
 * The JSON and text forms are built from the same report fields and should change together.
 */
#include "cli/f_AnnualSupport.h"

#include <CLI/CLI.hpp>

namespace taxdecl::cli {

host::T12WDLReportManager& AnnualManager(TCliContext& ctx) {
    auto* factory = ctx.Host().Factory();
    // An instance already registered is reused; otherwise one is created and registered, so later
    // calls and the library work on the same manager.
    ComPtr<IInterface> instance = factory->FindService(I12WDLReportManager::IID);
    if (!instance) {
        if (!factory->CreateService(I12WDLReportManager::IID.ToString(), instance) || !instance)
            throw TCommandFailure(1, "创建12万代理申报管理接口失败！");
        // The library finds the same instance.
        factory->RegisterService(I12WDLReportManager::IID, instance.get());
    }
    auto manager = instance.As<I12WDLReportManager>();
    // The commands need members of the host's class beyond the interface, so another
    // implementation is refused here.
    auto* typed = dynamic_cast<host::T12WDLReportManager*>(manager.get());
    if (!typed) throw TCommandFailure(1, "创建12万代理申报管理接口失败！");
    // Prepare runs only while the manager is not ready, which makes repeated calls cheap.
    if (!typed->IsReady() && typed->Prepare() != 0) throw FailureOf(typed->GetErrorInfo().get(), "Prepare failed");
    return *typed;
}

ComPtr<host::T12WReportList> AnnualReports(TCliContext& ctx, const std::string& year,
                                           const std::vector<int32_t>& nsrids) {
    ctx.CurrentAgent();
    auto& manager = AnnualManager(ctx);
    auto all = manager.GetReports(year);
    // GetReports signals failure through the error info, so this test must come before the list is
    // used.
    if (manager.GetErrorInfo()->GetErrorCode() != 0) throw FailureOf(manager.GetErrorInfo().get(), "");
    auto* list = dynamic_cast<host::T12WReportList*>(all.get());
    if (nsrids.empty()) return ComPtr<host::T12WReportList>(list);
    auto chosen = MakeCom<host::T12WReportList>();
    for (int32_t nsrid : nsrids) {
        bool found = false;
        for (auto& r : list->items) {
            if (r->GetNSRID() != nsrid) continue;
            // Naming the same taxpayer twice adds the report once. The result follows the order of
            // the ids given.
            if (chosen->IndexOfWYSBH(r->GetWYSBH()) < 0) chosen->Add(r.get());
            found = true;
        }
        if (!found)
            throw TCommandFailure(1, "纳税人[" + std::to_string(nsrid) + "]没有" + year +
                                         "年度申报表，请先运行 taxdecl annual prepare --year " + year);
    }
    return chosen;
}

std::string AnnualStateName(int32_t sbzt) {
    switch (sbzt) {
        case 0: return "未申报";
        case 1: return "已申报";
        case 2: return "申报成功";
        case 3: return "申报失败";
        default: return "状态" + std::to_string(sbzt);
    }
}

nlohmann::json AnnualReportJson(host::T12WReport& r) {
    // Amounts are strings with two decimals, such as "130000.00", so no JSON reader rounds them.
    return {{"NSRID", r.nsrid},
            {"XM", r.xm},
            {"ZZLX", r.zzlx},
            {"ZZHM", r.zzhm},
            {"SDNF", r.sdnf},
            {"SDEHJ", r.totals->v[2].ToFixed(2)},
            {"YBSE", r.totals->v[8].ToFixed(2)},
            {"YTSE", r.totals->v[9].ToFixed(2)},
            {"SBZT", r.sbzt},
            {"SBZTMC", AnnualStateName(r.sbzt)},
            {"SBLX", r.sblx},
            {"SBCS", r.sbcs},
            {"WYSBH", r.wysbh},
            {"FKXX", r.fkxx}};
}

std::string AnnualReportLine(host::T12WReport& r) {
    return std::to_string(r.nsrid) + "  " + r.xm + "  " + r.zzhm + "  " + r.totals->v[2].ToFixed(2) + "  " +
           AnnualStateName(r.sbzt) + "(" + std::to_string(r.sbzt) + ")  类型" + std::to_string(r.sblx) + "  第" +
           std::to_string(r.sbcs) + "次  " + r.wysbh + (r.fkxx.empty() ? "" : "  " + r.fkxx) + "\n";
}

const CLI::Validator& YearOption() {
    static const CLI::Validator v(
        [](std::string& s) {
            // Comparing as text is enough once four digits are certain: "1999" sorts before "2000"
            // and is refused.
            bool ok = s.size() == 4 && s.find_first_not_of("0123456789") == std::string::npos && s >= "2000";
            return ok ? std::string() : std::string("年度应为YYYY，例如2025");
        },
        "YYYY");
    return v;
}

}  // namespace taxdecl::cli
