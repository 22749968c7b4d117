// The companion app's JSON context of a declaration record: the agent, the
// month and the record's category, amount and state. Declaring and
// amending send the same document with their own state codes.
#pragma once

#include <string>

#include "frame/f_DeclareInfoIntf.h"
#include "frame/f_KjywrIntf.h"

namespace taxdecl {

// A value inside a JSON string: quotes, backslashes and control characters
// escaped, so that no value can end the string or the object.
std::string JsonText(const std::string& value);

// The context with the given state code text; keys and order as the app
// reads them.
std::string SBInfoContextText(IKjywrInfo* agent, IDeclareInfo* info, const std::string& state);

}  // namespace taxdecl
