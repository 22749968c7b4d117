#include "host/core/f_HostServices.h"

namespace taxdecl::host {

void RegisterSideFileServices(THostContext&) {}

}  // namespace taxdecl::host
