#include "host/annual/f_12WServices.h"

#include "host/annual/f_12WReportManager.h"

namespace taxdecl::host {

void Register12WServices(THostContext& ctx) {
    THostGlobalAccess* global = ctx.global;
    auto make = [global] { return ComPtr<IInterface>(MakeCom<T12WDLReportManager>(global)); };
    ctx.factory->RegisterHostClass(I12WDLReportManager::IID, make);
    ctx.factory->RegisterHostClass(I12WReportManager::IID, make);
}

}  // namespace taxdecl::host
