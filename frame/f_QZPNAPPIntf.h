// The app-notification manager: mirrors declaration states to the
// companion mobile and cloud app.
#pragma once

#include <string>

#include "frame/f_BusinessIntf.h"
#include "frame/f_Interface.h"

namespace taxdecl {

struct IQZPNAPPManager : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{B852C6D3-5975-4C8D-B8EA-3A78926DBC0C}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    // Hands one JSON context (one line) to the app. 0 = taken; the
    // library does not use the result.
    virtual int32_t SendSBInfo(const std::string& context) = 0;
};

}  // namespace taxdecl
