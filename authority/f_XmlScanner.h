// The checker's XML scanner (check/f_XmlScanner.h) under the authority's
// names, for the authority's own documents (feedback requests, batches).
#pragma once

#include "check/f_XmlScanner.h"

namespace taxdecl::authority {

using check::TXmlHandler;
using check::TXmlScanner;

}  // namespace taxdecl::authority
