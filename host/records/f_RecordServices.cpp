// The records family of host services: the declaration-information service
// and cloud synchronisation (held by the global-access service) and the
// report-filling mode manager (created when the library first asks).
#include "host/core/f_HostServices.h"
#include "host/fillmode/f_ReportFillMode.h"
#include "host/records/f_DeclareInfoService.h"
#include "host/sync/f_SyncService.h"

namespace taxdecl::host {

void RegisterRecordServices(THostContext& ctx) {
    ctx.global->declareInfo = MakeCom<TDeclareInfoService>(ctx.global, ctx.factory);
    ctx.global->sync = MakeCom<TSyncService>(ctx.global);
    ComPtr<ISysConfig> config = ctx.config;
    ctx.factory->RegisterHostClass(IReportFillModeManager::IID, [config] {
        return ComPtr<IInterface>(MakeCom<TReportFillModeManager>(config));
    });
}

}  // namespace taxdecl::host
