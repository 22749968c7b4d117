// Income months as the host takes them: "yyyymm", six ASCII digits, year
// 0001..9999 (year 0000 is refused), month 01..12. The one check of the
// host's services: the declaration-information service, the item
// managers and the base functions all answer by it.
#pragma once

#include <cstdint>
#include <string>

namespace taxdecl::host {

// Year and month of a valid income month; false for any other text.
bool ParseMonth(const std::string& sdyf, int& year, int& month);
bool IsValidMonth(const std::string& sdyf);

// The month of a valid yyyymm moved by delta months, clamped to
// 000101..999912.
std::string AddMonths(const std::string& sdyf, int64_t delta);

// The first and the last day of a valid month as "yyyy-mm-dd"; empty for
// any other text.
std::string MonthFirstDay(const std::string& sdyf);
std::string MonthLastDay(const std::string& sdyf);

}  // namespace taxdecl::host
