// The side-file family of host services: the bureau's initialisation
// items, commercial health insurance and operators, each created when the
// library first asks for it.
#include "host/core/f_HostServices.h"
#include "host/sidefile/f_CZYManager.h"
#include "host/sidefile/f_DKDJManager.h"
#include "host/sidefile/f_SYJKBXManager.h"

namespace taxdecl::host {

void RegisterSideFileServices(THostContext& ctx) {
    ComPtr<IGlobalAccess> global(ctx.global);
    ctx.factory->RegisterHostClass(IDKDJManager::IID, [global] {
        return ComPtr<IInterface>(static_cast<IDKDJManager*>(MakeCom<TDKDJManager>(global).get()));
    });
    ctx.factory->RegisterHostClass(ISYJKBXManager::IID, [global] {
        return ComPtr<IInterface>(static_cast<ISYJKBXManager*>(MakeCom<TSYJKBXManager>(global).get()));
    });
    ctx.factory->RegisterHostClass(ICZYManager::IID, [global] {
        return ComPtr<IInterface>(static_cast<ICZYManager*>(MakeCom<TCZYManager>(global).get()));
    });
}

}  // namespace taxdecl::host
