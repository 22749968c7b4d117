// A tax-item manager of the extended report form: the month's rows of its
// detail tables, as tax items (f_TaxItem.h). Report management holds two:
// 1 over ZCGZXJMXB, 2 over QNYCXSR and NTBCB. Loads cover partition CBBZ 0
// of the current agent and read each table with one streaming query.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "frame/f_GlobalIntf.h"
#include "frame/f_ReportIntf.h"
#include "host/taxnsr/f_TaxNsrManager.h"

namespace taxdecl::host {

class TTaxItemManager final : public TInterfaced<ITaxItemManager> {
public:
    // tables: plain SQL names, loaded in this order.
    TTaxItemManager(ComPtr<IGlobalAccess> global, ComPtr<TTaxNsrManager> taxNsrs, std::vector<std::string> tables);

    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    ComPtr<ITaxItemList> NewTaxItemList() override;
    // Appends the rows of sdyf ("yyyymm"), ordered by table then row id.
    // list must come from a tax-item manager of this host. 0, or -1 with
    // code 1 and the reason in the error record.
    int32_t LoadTaxItems(ITaxItemList* list, const std::string& sdyf, IProgressView* view) override;

private:
    int32_t fail(const std::string& message);
    std::string nationalityName(const std::string& gj);

    ComPtr<IGlobalAccess> global_;
    ComPtr<TTaxNsrManager> taxNsrs_;
    std::vector<std::string> tables_;
    ComPtr<IErrorInfo> error_;
    std::map<std::string, std::string> gjNames_;
};

}  // namespace taxdecl::host
