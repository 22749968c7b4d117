#include "host/core/f_HostServices.h"

namespace taxdecl::host {

// PENDING(issue): replaced by the work that builds it.
void RegisterDeclaringServices(THostContext&) {}

}  // namespace taxdecl::host
