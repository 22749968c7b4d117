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

protected:
    ComPtr<IErrorInfo> FErrorInfo;
};

}  // namespace taxdecl
