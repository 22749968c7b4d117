// The category check lives in the checker library, shared with the host
// (check/f_CategoryCheck.h); the authority names it as its own.
#pragma once

#include "authority/f_EnvelopeCheck.h"
#include "check/f_CategoryCheck.h"

namespace taxdecl::authority {

using check::CheckDeclarationCategory;

}  // namespace taxdecl::authority
