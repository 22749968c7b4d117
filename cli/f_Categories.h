// The report categories (BBLB) as the command accepts them. The codes (and
// the names records carry) are the host's table of categories with
// declaration records; the command keeps no copy of its own.
#pragma once

#include <string>
#include <vector>

namespace taxdecl::cli {

// The withholding report: the category of the monthly income rows, and the
// one generate takes when no --category is given.
inline constexpr const char* WithholdingCategory = "SB0603";

// Codes of the categories with declaration records, in the host's order:
// SB0603, SB0636, SB0611, SB0639.
std::vector<std::string> CategoryCodes();

}  // namespace taxdecl::cli
