#include "host/db/f_SchemaV3.h"

namespace taxdecl::host {

// PENDING(issue): filled by the work that builds it.
std::string SchemaV3Declare() { return ""; }

}  // namespace taxdecl::host
