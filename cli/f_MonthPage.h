// The month as an HTML page (show --html): the same sections as the
// terminal text, self-contained, with the print CSS of the printer
// settings.
#pragma once

#include <string>

#include "cli/f_MonthView.h"

namespace taxdecl::cli {

// At most this many taxpayers are listed unless every one is asked for.
inline constexpr int64_t ShownTaxpayers = 1000;

// Where the record stands, in words (from the host's overall state).
std::string ProgressText(IDeclareInfo* record);

// Writes the page to path (replacing a file there) and gives its path; a
// TCommandFailure when it cannot.
std::string WriteMonthPage(TCliContext& ctx, const TMonthView& view, bool all, const std::string& path);

}  // namespace taxdecl::cli
