// The report family of host services: the taxpayer manager, report
// management and the code dictionary, created on first request. Report
// management shares the one taxpayer manager of the host, so item loads
// and taxpayer lists hand out the same taxpayer objects.
#include <memory>

#include "host/core/f_HostServices.h"
#include "host/dict/f_CodeDictionary.h"
#include "host/report/f_ReportManagement.h"
#include "host/taxnsr/f_TaxNsrManager.h"

namespace taxdecl::host {

void RegisterReportServices(THostContext& ctx) {
    ComPtr<IGlobalAccess> global(ctx.global);
    // The host's one taxpayer manager, made when first needed.
    auto taxNsrs = std::make_shared<ComPtr<TTaxNsrManager>>();
    auto taxNsrManager = [global, taxNsrs] {
        if (!*taxNsrs) *taxNsrs = MakeCom<TTaxNsrManager>(global);
        return *taxNsrs;
    };
    ctx.factory->RegisterHostClass(ITaxNsrManager::IID, [taxNsrManager] {
        return ComPtr<IInterface>(static_cast<ITaxNsrManager*>(taxNsrManager().get()));
    });
    ctx.factory->RegisterHostClass(IReportManagement::IID, [global, taxNsrManager] {
        return ComPtr<IInterface>(static_cast<IReportManagement*>(
            MakeCom<TReportManagement>(global, taxNsrManager()).get()));
    });
    RegisterPerRequest<TCodeDictionary, ICodeDictionary>(ctx);
}

}  // namespace taxdecl::host
