/*
 * Defines a registration entry point that leaves the host context untouched.
 */
#include "host/core/f_HostServices.h"

namespace taxdecl::host {

void RegisterDeclareServices(THostContext&) {}

}  // namespace taxdecl::host
