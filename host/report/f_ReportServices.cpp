#include "host/core/f_HostServices.h"

namespace taxdecl::host {

void RegisterReportServices(THostContext&) {}

}  // namespace taxdecl::host
