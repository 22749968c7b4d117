#include "host/core/f_HostServices.h"
#include "host/jmxx/f_JMXXManager.h"

namespace taxdecl::host {

// A new tax-reduction manager per request: its loaded month belongs to
// the one who asked.
void RegisterJmxxServices(THostContext& ctx) {
    ComPtr<IGlobalAccess> global(ctx.global);
    ctx.factory->RegisterHostClass(IJMXXManager::IID, [global] {
        return ComPtr<IInterface>(static_cast<IJMXXManager*>(MakeCom<TJMXXManager>(global).get()));
    });
}

}  // namespace taxdecl::host
