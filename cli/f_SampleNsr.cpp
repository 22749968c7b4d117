#include "f_SampleExtras.h"

namespace taxdecl::cli {

// PENDING(issue): filled by the work that builds it.
bool WriteSampleRegistration(IDBMechanism*, int32_t, uint64_t, std::string&) { return true; }
bool WriteSampleReductions(IDBMechanism*, int32_t, const std::string&, uint64_t, std::string&) { return true; }

}  // namespace taxdecl::cli
