// Registration of the annual services when the host opens.
#pragma once

#include "host/core/f_HostServices.h"

namespace taxdecl::host {

// host/annual: the annual report manager (a host class created on first
// request), under I12WDLReportManager and its base I12WReportManager.
void Register12WServices(THostContext& ctx);

}  // namespace taxdecl::host
