// The host debugger: where every diagnostic of the library goes.
#pragma once

#include <string>

#include "frame/f_Interface.h"

namespace taxdecl {

struct IDebugger : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{58D16229-D65F-4693-BEA3-29BD8E9ECAD9}");
    virtual bool IsActive() = 0;
    virtual void EnterMethod(const std::string& method, const std::string& extra) = 0;
    virtual void LeaveMethod(const std::string& method, const std::string& extra) = 0;
    virtual void WriteMessage(const std::string& text, const std::string& source, int32_t level) = 0;
    // The wide error entry: texts that begin with "[" (method-frame errors).
    virtual void WriteErrorW(const std::string& text, const std::string& source, int32_t level) = 0;
    // The narrow error entry: every other error text.
    virtual void WriteError(const std::string& text, const std::string& source, int32_t level) = 0;
};

}  // namespace taxdecl
