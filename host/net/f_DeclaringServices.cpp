// The declaring family of host services: the network manager and the media
// service (held by the global-access service) and the app-notification
// manager (created when the library first asks for it).
#include "host/app/f_QZPNAPPManager.h"
#include "host/core/f_HostServices.h"
#include "host/media/f_CAManager.h"
#include "host/net/f_NetManager.h"

namespace taxdecl::host {

void RegisterDeclaringServices(THostContext& ctx) {
    ctx.global->net = MakeCom<TNetManager>(ctx.global);
    ctx.global->ca = MakeCom<TCAManager>(ctx.config, ctx.dataDir);
    RegisterPerRequest<TQZPNAPPManager, IQZPNAPPManager>(ctx);
}

}  // namespace taxdecl::host
