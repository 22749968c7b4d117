// Taxpayers (NSRJCXXZB rows) and the host's taxpayer manager.
#pragma once

#include <string>

#include "f_BusinessIntf.h"
#include "f_Interface.h"

namespace taxdecl {

struct ITaxNsr : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{EAD7E21F-7D3D-4796-B651-6F138C23EF8B}");
    virtual std::string GetNSRID() = 0;  // the id as text
    virtual std::string GetXM() = 0;     // name
    virtual std::string GetZZLX() = 0;   // identity-document type code
    virtual std::string GetZZHM() = 0;   // identity-document number
    virtual std::string GetNSRSBH() = 0;
    virtual std::string GetGJ() = 0;     // nationality code
    virtual bool IsForeign() = 0;        // SFJWRY <> 0
    virtual int32_t GetTDHYBZ() = 0;     // specific industry, 0 = none
    // Any other column of NSRJCXXZB by name; empty when unknown.
    virtual std::string GetValue(const std::string& column) = 0;
};

struct ITaxNsrList : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{1084301F-F74B-43EE-828F-86FD22CE741B}");
    virtual int32_t Count() = 0;
    virtual ComPtr<ITaxNsr> Item(int32_t index) = 0;
    virtual void Add(ITaxNsr* item) = 0;
    virtual void Clear() = 0;
};

struct ITaxNsrManager : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{523BB025-5142-4072-9513-CB89218CAE6A}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    virtual ComPtr<ITaxNsrList> NewTaxNsrList() = 0;
    // Every taxpayer of the current agent, ordered by NSRID.
    virtual ComPtr<ITaxNsrList> GetAllTaxNsr() = 0;
    virtual ComPtr<ITaxNsr> FindTaxNsr(const std::string& nsrid) = 0;  // empty when absent
};

}  // namespace taxdecl
