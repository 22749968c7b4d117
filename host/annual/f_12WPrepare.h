// Building a year's annual reports from the months the agent generated:
// per taxpayer the report rows of those months summed by annual item, and
// a report for each taxpayer whose income total is above 120,000.00.
#pragma once

#include <string>
#include <vector>

#include "host/annual/f_12WReportManager.h"

namespace taxdecl::host {

struct T12WPrepareResult {
    int32_t created = 0;                  // new reports
    int32_t updated = 0;                  // reports in state 0 or 3 rebuilt
    int32_t kept = 0;                     // reports sent or accepted, left as they were
    int32_t removed = 0;                  // reports in state 0 no longer above the line
    std::vector<std::string> months;      // the generated months used, "yyyymm/category"
    std::vector<std::string> unaccepted;  // of those, the ones not accepted (yet)
};

// In one transaction; false with the reason (nothing changed then).
bool Prepare12WReports(T12WDLReportManager& manager, IDBMechanism* db, const std::string& sdnf,
                       T12WPrepareResult& result, std::string& error);

// The line a report's income total must be above.
inline constexpr Currency k12WThreshold = Currency::FromYuan(120000);

}  // namespace taxdecl::host
