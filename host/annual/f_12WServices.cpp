#include <memory>

#include "host/annual/f_12WReportManager.h"
#include "host/core/f_HostServices.h"

namespace taxdecl::host {

void Register12WServices(THostContext& ctx) {
    THostGlobalAccess* global = ctx.global;
    // One manager for both interfaces: its number stamps must not repeat.
    auto shared = std::make_shared<ComPtr<T12WDLReportManager>>();
    auto make = [global, shared] {
        if (!*shared) *shared = MakeCom<T12WDLReportManager>(global);
        return ComPtr<IInterface>(static_cast<I12WDLReportManager*>(shared->get()));
    };
    ctx.factory->RegisterHostClass(I12WDLReportManager::IID, make);
    ctx.factory->RegisterHostClass(I12WReportManager::IID, make);
}

}  // namespace taxdecl::host
