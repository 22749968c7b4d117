// What a declaration of the restricted-share or specific-industry category
// must hold: the request's
// document code and version, the report and the payment certificate in
// its archive, and a certificate whose tax is the report's.
#pragma once

#include <string>
#include <vector>

#include "check/f_EnvelopeCheck.h"

namespace taxdecl::check {

// Appends what is wrong to reasons. A category the authority does not
// know, or a declaration already refused for its files, is left as it is.
void CheckDeclarationCategory(const std::string& category, const TDeclarationFacts& facts,
                              std::vector<std::string>& reasons);

}  // namespace taxdecl::check
