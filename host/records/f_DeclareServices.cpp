/*
 * Installs the declaration and sync services on the global object and registers a creator for the
 * report fill-mode manager.
 */
#include "host/core/f_HostServices.h"
#include "host/records/f_DeclareInfoService.h"
#include "host/fillmode/f_ReportFillMode.h"
#include "host/sync/f_SyncService.h"

namespace taxdecl::host {

void RegisterDeclareServices(THostContext& ctx) {
    ctx.global->declareInfo = MakeCom<TDeclareInfoService>(ctx.global, ctx.factory);
    ctx.global->sync = MakeCom<TSyncService>(ctx.global);
    ComPtr<ISysConfig> config = ctx.config;
    // The creator holds its own reference to the configuration, so it does not depend on ctx
    // later.
    ctx.factory->RegisterHostClass(IReportFillModeManager::IID, [config] {
        return ComPtr<IInterface>(MakeCom<TReportFillModeManager>(config));
    });
}

}  // namespace taxdecl::host
