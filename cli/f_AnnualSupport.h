// What the annual sub-commands share: the host's annual report manager,
// the reports of a year as the user selects them, and their output.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/f_CliContext.h"
#include "host/annual/f_12WReportManager.h"

namespace taxdecl::cli {

// The host's annual report manager, with its tables ready (the backups
// made when missing); a TCommandFailure when it cannot be had.
host::T12WDLReportManager& AnnualManager(TCliContext& ctx);

// The year's reports of the taxpayers (all when nsrids is empty); a
// TCommandFailure for a taxpayer without a report of the year.
ComPtr<host::T12WReportList> AnnualReports(TCliContext& ctx, const std::string& year,
                                           const std::vector<int32_t>& nsrids);

// "未申报", "已申报", "申报成功", "申报失败".
std::string AnnualStateName(int32_t sbzt);
nlohmann::json AnnualReportJson(host::T12WReport& r);
// One line: taxpayer, income, state, type, count, number, feedback text.
std::string AnnualReportLine(host::T12WReport& r);

// A YYYY option.
const CLI::Validator& YearOption();

}  // namespace taxdecl::cli
