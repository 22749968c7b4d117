// The families of host services: each service of a family is reachable as
// the library reaches it, through the global-access service or created by
// the root factory from its interface GUID.
#include <gtest/gtest.h>

#include <functional>

#include "frame/f_PrintIntf.h"
#include "frame/f_GlobalIntf.h"
#include "frame/f_QZPNAPPIntf.h"
#include "frame/f_ReportIntf.h"
#include "frame/f_SideFileIntf.h"
#include "frame/f_TaxNsrIntf.h"
#include "host/core/f_HostServices.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {
namespace {

// A service made by the factory from the GUID: whether it offers I, and
// whether a second request gives the same object.
template <class I>
std::function<std::string(host::THost&)> created() {
    return [](host::THost& host) -> std::string {
        ComPtr<IInterface> first, second;
        if (!host.Factory()->CreateService(I::IID.ToString(), first) || !first.As<I>()) return "not created";
        host.Factory()->CreateService(I::IID.ToString(), second);
        return first.get() == second.get() ? "one instance" : "new per request";
    };
}

template <class I>
std::function<std::string(host::THost&)> held(ComPtr<I> (IGlobalAccess::*get)()) {
    return [get](host::THost& host) -> std::string { return (host.Global().get()->*get)() ? "held" : "missing"; };
}

TEST(HostServiceFamilies, EveryServiceOfEachFamilyIsReachable) {
    ScopedHost host;
    std::vector<std::string> names;
    for (const auto& family : host::HostServiceFamilies()) names.push_back(family.name);
    EXPECT_EQ(names, (std::vector<std::string>{"core", "records", "reports", "side files", "declaring", "printing"}));

    struct TCase {
        const char* family;
        const char* service;
        std::function<std::string(host::THost&)> reach;
        const char* expected;
    } cases[] = {
        {"core", "IDBMechanism", held(&IGlobalAccess::GetDB), "held"},
        {"core", "ISysConfig", held(&IGlobalAccess::GetSysConfig), "held"},
        {"core", "IBaseFuncs", held(&IGlobalAccess::GetBaseFuncs), "held"},
        {"core", "IApplication", held(&IGlobalAccess::GetApplication), "held"},
        {"core", "IUserInterface", held(&IGlobalAccess::GetUserInterface), "held"},
        {"core", "IKjywrInfo", held(&IGlobalAccess::GetKjywrInfo), "held"},
        {"core", "IKjywrInfoManager", created<IKjywrInfoManager>(), "new per request"},
        {"records", "IDeclareInfoService", held(&IGlobalAccess::GetDeclareInfoService), "held"},
        {"records", "ISyncService", held(&IGlobalAccess::GetSyncService), "held"},
        {"records", "IReportFillModeManager", created<IReportFillModeManager>(), "new per request"},
        {"reports", "ITaxNsrManager", created<ITaxNsrManager>(), "one instance"},
        {"reports", "IReportManagement", created<IReportManagement>(), "new per request"},
        {"reports", "ICodeDictionary", created<ICodeDictionary>(), "new per request"},
        {"side files", "IDKDJManager", created<IDKDJManager>(), "new per request"},
        {"side files", "ISYJKBXManager", created<ISYJKBXManager>(), "new per request"},
        {"side files", "ICZYManager", created<ICZYManager>(), "new per request"},
        {"side files", "IJMXXManager", created<IJMXXManager>(), "new per request"},
        {"declaring", "INetManager", held(&IGlobalAccess::GetNetManager), "held"},
        {"declaring", "ICAManager", held(&IGlobalAccess::GetCAManager), "held"},
        {"declaring", "IQZPNAPPManager", created<IQZPNAPPManager>(), "new per request"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.reach(host.Host()), c.expected) << c.family << ": " << c.service;
    // The core also registers the global-access service and the function
    // that makes error records.
    EXPECT_TRUE(host.Host().Factory()->FindService(IGlobalAccess::IID));
    EXPECT_NE(host.Host().Factory()->GetFunction("NewErrorInfo"), nullptr);
    // printing: one report printer in the root factory.
    EXPECT_TRUE(host.Host().Factory()->FindService(IReportPrinter::IID));
}

}  // namespace
}  // namespace taxdecl::test
