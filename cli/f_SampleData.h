// Sample data of a withholding agent: taxpayers and one realistic month of
// income rows (wages for every employee, annual bonuses for some), with
// the tax computed by the current rates. The same seed gives the same
// data; everything is written in one transaction.
#pragma once

#include <cstdint>
#include <string>

#include "frame/f_DBIntf.h"

namespace taxdecl::cli {

struct TSampleOptions {
    int32_t count = 20;         // taxpayers made when the agent has none
    std::string month;          // income month "yyyymm"
    uint64_t seed = 1;
    int32_t bonusPercent = 20;  // share of employees with an annual bonus in the month
    bool yearly = false;        // a month of a sample year (wages of cli/f_SampleYear.h)
};

struct TSampleResult {
    int32_t taxpayersAdded = 0;
    int32_t employees = 0;      // employees of the month given wage rows
    int32_t wageRows = 0;       // "0101" rows in ZCGZXJMXB
    int32_t bonusRows = 0;      // "0103" rows in QNYCXSR
    bool monthHadData = false;  // the month already had rows: nothing added for it
};

// Adds count sample taxpayers when the agent has none, then the month's
// rows for the agent's employees of that month unless the month already
// has detail rows. 0, or -1 with the reason in error (nothing written).
int32_t WriteSampleData(IDBMechanism* db, int32_t kjywrid, const TSampleOptions& options, TSampleResult& result,
                        std::string& error);

}  // namespace taxdecl::cli
