#include "host/core/f_HostServices.h"

namespace taxdecl::host {

// PENDING(issue): replaced by the work that builds it.
void RegisterJmxxServices(THostContext&) {}

}  // namespace taxdecl::host
