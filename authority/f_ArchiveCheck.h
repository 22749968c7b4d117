// The business-archive check lives in the checker library, shared with the
// host (check/f_ArchiveCheck.h); the authority names it as its own.
#pragma once

#include "check/f_ArchiveCheck.h"

namespace taxdecl::authority {

using check::CheckBusinessArchive;
using check::TArchiveLimits;

}  // namespace taxdecl::authority
