// Cached getters of the host services: one function per service. The
// first call finds the instance registered under the service's GUID (or
// has the host create and register it), keeps it in a library-wide
// variable without a reference of its own and lets the host track that
// variable, which the host clears when it releases the service.
//
// Getters without a tag throw std::runtime_error with the service's
// failure text; tagged getters log "<tag><message>" as an error and
// return empty instead.
#pragma once

#include <stdexcept>

#include "frame/f_GlobalIntf.h"
#include "frame/f_LibraryIntf.h"
#include "frame/f_ManagerIntf.h"
#include "frame/f_QZPNAPPIntf.h"

namespace taxdecl {

// p, or std::runtime_error(what) when it is empty.
template <class T>
ComPtr<T> Required(ComPtr<T> p, const char* what) {
    if (!p) throw std::runtime_error(what);
    return p;
}

ComPtr<IGlobalAccess> GlobalAccess();                    // "创建全局访问接口失败！"
ComPtr<IDeclareManager> DeclareManagerService();         // the host's exception
ComPtr<IKjywrInfoManager> KjywrInfoManager();            // tagged "[TKjywrInfoManager]"
ComPtr<ITaxNsrManager> TaxNsrManager();                  // tagged "[TaxNsrManager]"
ComPtr<ICodeDictionary> CodeDictionary();                // "创建编码字典访问接口失败！"
ComPtr<IReportManagement> ReportManagement();            // "创建报表管理服务接口失败！"
ComPtr<IJMXXManager> JMXXManager();                      // tagged "[TaxNsrManager]"
ComPtr<ISYJKBXManager> SYJKBXManager();                  // "创建商业健康保险管理接口失败！"
ComPtr<IReportFillModeManager> ReportFillModeManager();  // tagged "[ReportFillModeManager]"
ComPtr<IDKDJManager> DKDJManager();                      // tagged "[DKDJManager]"
ComPtr<ICZYManager> CZYManager();                        // tagged "[ICZYManager]"
ComPtr<IQZPNAPPManager> QZPNAPPManager();                // tagged "[QZPNAPPManager]"

// Short ways to the services of the global-access service; each throws
// the global-access failure text when the host is absent.
ComPtr<IDBMechanism> HostDB();
ComPtr<IBaseFuncs> HostBaseFuncs();
ComPtr<ISysConfig> HostSysConfig();
ComPtr<IKjywrInfo> HostKjywrInfo();
ComPtr<IApplication> HostApplication();
ComPtr<IUserInterface> HostUserInterface();
// The global-access service's declaration-information service; throws
// "创建申报信息服务接口失败！" when it has none.
ComPtr<IDeclareInfoService> HostDeclareInfoService();

}  // namespace taxdecl
