// The printing family of host services: one report printer for the host,
// registered as an instance so the program and the library share it (the
// program sets where the next report goes).
#include "host/core/f_HostServices.h"
#include "host/print/f_ReportPrinter.h"

namespace taxdecl::host {

void RegisterPrintServices(THostContext& ctx) {
    auto printer = MakeCom<TReportPrinter>(ctx.config, ctx.dataDir);
    ctx.factory->RegisterService(IReportPrinter::IID, static_cast<IReportPrinter*>(printer.get()));
}

}  // namespace taxdecl::host
