// The wages of a sample year (init --sample N --year YYYY): most
// taxpayers below 120,000 yuan a year, about a tenth above, taxpayer 1 at
// exactly 120,000.00 and taxpayer 2 at 120,000.01, so that the annual
// selection can be seen at its edge.
#pragma once

#include <cstdint>
#include <string>

#include "frame/f_Types.h"

namespace taxdecl::cli {

// The month's wage (SRE) of a taxpayer in a sample year.
Currency YearlySampleWage(uint64_t seed, int32_t nsrid, const std::string& month);
// Whether the taxpayer gets a bonus in the month, and its amount: some of
// those below the line get one in December that keeps them below it.
bool YearlySampleBonus(uint64_t seed, int32_t nsrid, const std::string& month, int32_t bonusPercent, Currency& amount);

}  // namespace taxdecl::cli
