// The checker's amounts (check/f_Amount.h) under the authority's names.
#pragma once

#include "check/f_Amount.h"

namespace taxdecl::authority {

using check::TAmount;

}  // namespace taxdecl::authority
