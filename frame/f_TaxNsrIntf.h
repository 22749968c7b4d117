// Taxpayers (NSRJCXXZB rows) and the host's taxpayer manager.
#pragma once

#include <string>

#include "frame/f_BusinessIntf.h"
#include "frame/f_Interface.h"
#include "frame/f_Types.h"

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
    // --- appended for the registration and attachment files ---
    virtual int32_t GetDJBZ() = 0;        // registration needed: 1 = yes
    virtual std::string GetGH() = 0;      // employee number
    virtual std::string GetYZBM() = 0;    // postal code
    virtual int32_t GetXBDM() = 0;        // gender code, -1 = not given
    virtual Currency GetGRGBTZE() = 0;    // the person's share capital
    virtual bool GetSFGD() = 0;           // shareholder
    virtual bool GetSFCJLSGL() = 0;       // the registration form's sfcjlsgl
    virtual bool GetRQBZ() = 0;           // date flag: the two dates are given
    virtual TDateTime GetLHSJ() = 0;      // first date (lhsj)
    virtual TDateTime GetYJLJSJ() = 0;    // second date (yjljsj)
    // Integer elements of the registration form by element name: "rzqx",
    // "jnzw", "jwzw", "zfd"; 0 when not given or unknown.
    virtual int32_t GetRegInteger(const std::string& element) = 0;
    // Text elements of the registration form by element name: "yddhhm",
    // "gddhhm", "email", "jcjzdz", "gzdw", "rzqxq", "rzqxz", "yjljdd",
    // "jwzfggbdq"; as stored, empty when unknown.
    virtual std::string GetRegText(const std::string& element) = 0;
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
    // --- appended for the registration files ---
    // Every taxpayer of every agent (unified payment), by KJYWRID, NSRID.
    virtual ComPtr<ITaxNsrList> GetAllCompanyTaxNsr() = 0;
    // Records that the current agent's taxpayers needing registration were
    // sent with the declaration of that unique number. 0 = success.
    virtual int32_t TakeDeclareNumber(const std::string& wysbh) = 0;
    // --- appended for feedback ---
    // The authority accepted the declaration of that unique number: the
    // registrations it carried are done (arg reserved, 0). 0 = success.
    virtual int32_t AcceptDeclareNumber(const std::string& wysbh, int32_t arg) = 0;
    // Gives the current agent's taxpayer of that identity-document type
    // and number the identification number nsrsbh. 0 = updated, 1 = no
    // such taxpayer, -1 = failure (reason in the error record).
    virtual int32_t UpdateNSRSBH(const std::string& zzlx, const std::string& zzhm, const std::string& nsrsbh) = 0;
};

}  // namespace taxdecl
