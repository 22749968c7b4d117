// Income months as the commands take them: six-digit "yyyymm" texts.
#pragma once

#include <string>

#include "frame/f_Types.h"

namespace taxdecl::cli {

// "yyyymm" with a year 1900..9999 and a month 01..12.
bool IsMonthText(const std::string& month);
// The month before that of a date, as "yyyymm".
std::string PreviousMonth(TDateTime now);
// First and last day of a valid month, as "yyyy-mm-dd".
std::string MonthFirstDay(const std::string& month);
std::string MonthLastDay(const std::string& month);
// Whether text is a real date "yyyy-mm-dd".
bool IsDateText(const std::string& text);

}  // namespace taxdecl::cli
