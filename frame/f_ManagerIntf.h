// Host managers reached from the root factory by GUID, and the services
// the global-access service hands out besides the core ones. Each starts
// with its error record; operations are appended as flows need them.
#pragma once

#include <string>

#include "f_BusinessIntf.h"
#include "f_Interface.h"

namespace taxdecl {

#define TAXDECL_MANAGER_INTF(Name, Guid)                        \
    struct Name : IInterface {                                  \
        static constexpr TGUID IID = TGUID::Literal(Guid);      \
        virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;          \
    }

// Taxpayer basic information (NSRJCXXZB).
TAXDECL_MANAGER_INTF(ITaxNsrManager, "{523BB025-5142-4072-9513-CB89218CAE6A}");
// Code dictionaries (document types, income items, nationalities, ...).
TAXDECL_MANAGER_INTF(ICodeDictionary, "{5E66734C-D7F6-412E-BB11-75A736E78733}");
// Report management: the item managers over the detail tables.
TAXDECL_MANAGER_INTF(IReportManagement, "{C1810D96-E286-489C-8E01-EF12C6D8859E}");
// Tax reduction information.
TAXDECL_MANAGER_INTF(IJMXXManager, "{B7E141A8-EFD5-4E26-BC7F-95422C6F76D4}");
// Commercial health insurance.
TAXDECL_MANAGER_INTF(ISYJKBXManager, "{781AFD33-7C8F-4C8F-BA31-7E269213EEC0}");
// Report-filling mode.
TAXDECL_MANAGER_INTF(IReportFillModeManager, "{5F10B84F-FC93-4507-808B-EE152B65CB87}");
// Withholding on behalf of others: initialisation items.
TAXDECL_MANAGER_INTF(IDKDJManager, "{0D711BC9-FEB6-4550-BCF1-40AB1FDAAFE9}");
// Operators.
TAXDECL_MANAGER_INTF(ICZYManager, "{847FD422-DE46-450E-AED2-368BF7E2837E}");

// Reached through the global-access service.
TAXDECL_MANAGER_INTF(ISyncService, "{E147B94D-B676-479E-A795-2310DD9C20EF}");
TAXDECL_MANAGER_INTF(INetManager, "{F33E68F2-774C-4BC1-8E37-82C199EC1578}");
TAXDECL_MANAGER_INTF(ICAManager, "{6C19B42E-FC61-4830-83A7-F84D390A9838}");

#undef TAXDECL_MANAGER_INTF

}  // namespace taxdecl
