// Report management: the item managers of the withholding report in
// their fixed order, the managers named by role and the unified-payment
// manager. See docs/income-rules.md for which manager covers what.
#pragma once

#include <stdexcept>
#include <vector>

#include "frame/f_GlobalIntf.h"
#include "frame/f_ReportIntf.h"
#include "host/report/f_CZTFManager.h"
#include "host/report/f_CategoryManager.h"
#include "host/report/f_ItemManager.h"
#include "host/report/f_TDHYManager.h"
#include "host/report/f_TaxItemManager.h"
#include "host/taxnsr/f_TaxNsrManager.h"

namespace taxdecl::host {

class TReportManagement final : public TInterfaced<IReportManagement> {
public:
    // taxNsrs: the taxpayer manager whose cache the item loads share.
    TReportManagement(ComPtr<IGlobalAccess> global, ComPtr<TTaxNsrManager> taxNsrs);

    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    int32_t GetItemManagerCount() override { return static_cast<int32_t>(list_.size()); }
    ComPtr<IItemManager> GetItemManager(int32_t index) override;  // empty when out of range
    // Among the list's managers; empty when none has that code.
    ComPtr<IItemManager> FindItemManager(const std::string& sdxm) override;
    ComPtr<IItemManager> GetZCGZManager() override { return zcgz_; }
    ComPtr<IItemManager> GetSecondManager() override { return second_; }
    ComPtr<IItemManager> GetQNYCManager() override { return qnyc_; }
    ComPtr<IItemManager> GetXSGManager() override { return xsg_; }
    ComPtr<IItemManager> GetTDHYManager() override { return tdhyManager_; }
    ComPtr<IItemManager> GetKJBGManager() override { return kjbg_; }
    ComPtr<ICZTFManager> GetCZTFManager() override { return cztf_; }
    void Reload() override;
    // 1: the rows of ZCGZXJMXB; 2: those of QNYCXSR and NTBCB; empty
    // for any other number.
    ComPtr<ITaxItemManager> GetTaxItemManager(int32_t which) override;
    // The attachment's category managers 1..20 (their codes and tables
    // are listed in f_ReportManagement.cpp); empty for any other number.
    ComPtr<IItemManager> GetCategoryManager(int32_t category) override;

private:
    ComPtr<TItemManager> make(const std::string& sdxm, const std::string& name, const std::string& table);

    ComPtr<IGlobalAccess> global_;
    ComPtr<TTaxNsrManager> taxNsrs_;
    ComPtr<IErrorInfo> error_;
    std::vector<ComPtr<TItemManager>> list_;
    ComPtr<TItemManager> zcgz_, second_, qnyc_, xsg_, tdhy_, kjbg_;
    // The specific-industry manager over tdhy_ (also ITaxTDHYManager).
    ComPtr<TTDHYManager> tdhyManager_;
    ComPtr<TCZTFManager> cztf_;
    ComPtr<TTaxItemManager> taxItems_[2];
    std::vector<ComPtr<TCategoryManager>> categories_;
};

}  // namespace taxdecl::host
