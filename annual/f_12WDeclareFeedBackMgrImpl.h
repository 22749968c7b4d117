// The annual declaration manager: the service for the yearly
// self-declaration filed by proxy. Registered under the GUID of
// I12WDeclareFeedMgr.
#pragma once

#include "frame/f_BusinessObject.h"
#include "frame/f_LibraryIntf.h"

namespace taxdecl {

class T12WDeclareFeedMgr : public TImplements<TBusinessObject, I12WDeclareFeedMgr> {
public:
    T12WDeclareFeedMgr();
    ComPtr<IErrorInfo> GetErrorInfo() override { return FErrorInfo; }
    std::string ClassName() const override { return "T12WDeclareFeedMgr"; }

protected:
    ComPtr<IErrorInfo> FErrorInfo;
};

}  // namespace taxdecl
