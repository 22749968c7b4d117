// The declaration manager: the service the host obtains for monthly
// declarations. Registered under the GUID of IDeclareManager.
#pragma once

#include "f_BusinessObject.h"
#include "f_LibraryIntf.h"

namespace taxdecl {

class TDeclareManager : public TImplements<TBusinessObject, IDeclareManager> {
public:
    TDeclareManager();
    ComPtr<IErrorInfo> GetErrorInfo() override { return FErrorInfo; }
    std::string ClassName() const override { return "TDeclareManager"; }
    // TEMPORARY until the manager's operations land (being written now).
    ComPtr<IGenerateReportData> GetGenerateReportData() override { return {}; }
    ComPtr<IAmendDeclare> GetAmendDeclare() override { return {}; }
    ComPtr<IDeclareFeedback> GetDeclareFeedback() override { return {}; }
    int32_t Init() override { return 0; }
    void Final() override {}
    bool GenerateDeclareData(IDeclareInfo*, IProgressView*) override { return false; }
    std::string GetSuccessText() override { return {}; }
    ComPtr<IDeclareInfoList> GetDeclareInfoList2() override { return {}; }
    ComPtr<IDeclareInfoList> GetDeclareInfoList1() override { return {}; }
    ComPtr<IDeclareInfoList> GetDeclareInfoList3() override { return {}; }
    ComPtr<IDeclareInfoList> GetDeclareInfoList4() override { return {}; }
    ComPtr<IDeclareInfoList> GetDeclareInfoList5() override { return {}; }
    bool HasDeclare(const std::string&, const std::string&) override { return false; }

protected:
    ComPtr<IErrorInfo> FErrorInfo;
};

}  // namespace taxdecl
