// Host managers reached from the root factory by GUID, and the services
// the global-access service hands out besides the core ones. Each starts
// with its error record; operations are appended as flows need them.
#pragma once

#include <string>

#include "f_BusinessIntf.h"
#include "f_Interface.h"
#include "f_ReportIntf.h"
#include "f_SideFileIntf.h"
#include "f_TaxNsrIntf.h"

namespace taxdecl {

#define TAXDECL_MANAGER_INTF(Name, Guid)                        \
    struct Name : IInterface {                                  \
        static constexpr TGUID IID = TGUID::Literal(Guid);      \
        virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;          \
    }

// Tax reduction information.
TAXDECL_MANAGER_INTF(IJMXXManager, "{B7E141A8-EFD5-4E26-BC7F-95422C6F76D4}");

// Reached through the global-access service.
TAXDECL_MANAGER_INTF(INetManager, "{F33E68F2-774C-4BC1-8E37-82C199EC1578}");
TAXDECL_MANAGER_INTF(ICAManager, "{6C19B42E-FC61-4830-83A7-F84D390A9838}");

#undef TAXDECL_MANAGER_INTF

// Code dictionaries. Dictionary names: "ZZLX" identity-document types,
// "SDXM" income items, "GJ" nationalities (tables DM_<name>).
struct ICodeDictionary : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{5E66734C-D7F6-412E-BB11-75A736E78733}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    // The name of a code; empty when the code is unknown.
    virtual std::string GetName(const std::string& dictionary, const std::string& code) = 0;
    virtual std::string GetZZLXName(const std::string& code) = 0;
    // The authority's code of an internal code; empty when unknown.
    virtual std::string GetSWJGDM(const std::string& dictionary, const std::string& code) = 0;
    // Any column of a code's row (for income items "SMDM" is the tax-item
    // code); empty when the code or column is unknown.
    virtual std::string GetValue(const std::string& dictionary, const std::string& code,
                                 const std::string& column) = 0;
};

// Report-filling mode.
struct IReportFillModeManager : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{5F10B84F-FC93-4507-808B-EE152B65CB87}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    // 1 = only normal wages are declared in a normal declaration.
    virtual int32_t GetFillModeType() = 0;
    // The report-filling mode of the main report: "" standard form,
    // "4400" extended form, anything else: no main report.
    virtual std::string GetFillMode() = 0;
};

// Cloud synchronisation.
struct ISyncService : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{E147B94D-B676-479E-A795-2310DD9C20EF}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    virtual std::string GetRegionCode() = 0;  // the agent's region (XZQHDM)
    virtual bool IsSyncOff() = 0;
    // Records that rows of a table changed: the table, the agent's
    // registration serial, the key value and column, the agent's tax
    // registration number and id. 0 or -1.
    virtual int32_t AppendChangeRecord(const std::string& table, const std::string& djxh,
                                       const std::string& keyValue, const std::string& keyColumn,
                                       const std::string& swdjzh, int32_t kjywrid) = 0;
};

}  // namespace taxdecl
