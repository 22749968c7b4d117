#include "host/report/f_ReportManagement.h"

#include "host/config/f_HostErrorInfo.h"

namespace taxdecl::host {
namespace {

struct TListEntry {
    const char* SDXM;
    const char* Name;
    const char* Table;
};

// The withholding report's item managers, in list order. The first
// manager of a table also takes that table's unclaimed rows.
const TListEntry listEntries[] = {
    {"0101", "正常工资薪金所得", "ZCGZXJMXB"},
    {"0108", "外籍人员正常工资薪金", "ZCGZXJMXB"},
    {"0103", "全年一次性奖金收入", "QNYCXSR"},
    {"0107", "内退一次性补偿金", "NTBCB"},
};

}  // namespace

TReportManagement::TReportManagement(ComPtr<IGlobalAccess> global, ComPtr<TTaxNsrManager> taxNsrs)
    : global_(std::move(global)), taxNsrs_(std::move(taxNsrs)), error_(MakeCom<THostErrorInfo>()) {
    for (const auto& e : listEntries) {
        TItemManagerConfig config;
        config.SDXM = e.SDXM;
        config.Name = e.Name;
        config.Table = e.Table;
        bool firstOfTable = true;
        for (const auto& other : listEntries) {
            if (std::string(other.Table) != e.Table) continue;
            config.TableCodes.push_back(other.SDXM);
            if (&other == &e) config.TakesUnclaimed = firstOfTable;
            firstOfTable = false;
        }
        auto manager = MakeCom<TItemManager>(global_, taxNsrs_, std::move(config));
        list_.push_back(manager);
    }
    zcgz_ = list_[0];
    qnyc_ = list_[2];
    second_ = list_[3];
    xsg_ = make("", "限售股转让所得", "XSGZRSDB");
    tdhy_ = make("", "特定行业工资薪金", "TSHYGZXJB");
    kjbg_ = make("", "扣缴个人所得税报告表", "KJSDSBGB");
    cztf_ = MakeCom<TCZTFManager>(global_);
    taxItems_[0] = MakeCom<TTaxItemManager>(global_, taxNsrs_, std::vector<std::string>{"ZCGZXJMXB"});
    taxItems_[1] = MakeCom<TTaxItemManager>(global_, taxNsrs_, std::vector<std::string>{"QNYCXSR", "NTBCB"});
}

ComPtr<ITaxItemManager> TReportManagement::GetTaxItemManager(int32_t which) {
    if (which < 1 || which > 2) return {};
    return taxItems_[which - 1];
}

ComPtr<TItemManager> TReportManagement::make(const std::string& sdxm, const std::string& name,
                                             const std::string& table) {
    TItemManagerConfig config;
    config.SDXM = sdxm;
    config.Name = name;
    config.Table = table;
    return MakeCom<TItemManager>(global_, taxNsrs_, std::move(config));
}

ComPtr<IItemManager> TReportManagement::GetItemManager(int32_t index) {
    if (index < 0 || index >= GetItemManagerCount()) return {};
    return list_[static_cast<size_t>(index)];
}

ComPtr<IItemManager> TReportManagement::FindItemManager(const std::string& sdxm) {
    for (const auto& m : list_)
        if (m->GetSDXM() == sdxm) return m;
    return {};
}

void TReportManagement::Reload() {
    error_->Clear();
    if (taxNsrs_) taxNsrs_->Reload();
    for (const auto& m : list_) m->Reload();
    for (auto* m : {xsg_.get(), tdhy_.get(), kjbg_.get()}) m->Reload();
}

}  // namespace taxdecl::host
