// Date-time values as the declaration tables keep them: text
// "yyyy-mm-dd hh:nn:ss.zzz", with the smallest value stored as ''.
#pragma once

#include <string>

#include "frame/f_Types.h"

namespace taxdecl::host {

std::string DateTimeToText(TDateTime value);
// '' and text that is no date give the smallest value; the time part and
// the milliseconds may be missing.
TDateTime DateTimeFromText(const std::string& text);

}  // namespace taxdecl::host
