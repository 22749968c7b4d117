// The agent's taxpayers as show and taxpayers list them, read in one
// streamed query: all of them, or those with income rows in a month with
// their income and tax; optionally only those whose name, document number
// or identification number holds a text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/f_DBIntf.h"

namespace taxdecl::cli {

struct TTaxpayerRow {
    int64_t nsrid = 0;
    std::string xm, zzlx, zzlxName, zzhm, nsrsbh;
    bool employed = true;
    int32_t djbz = 0;     // 1: registers with the next declaration
    std::string djwysbh;  // the declaration that carried the registration
    // With a month: the taxpayer's income rows of the month.
    int64_t rows = 0;
    Currency sre, tax, sjynse;  // income, tax to withhold (YNSE - JMSE), tax to pay or refund

    // "待登记", "已随申报报送" or "无需登记".
    std::string RegistrationText() const;
};

struct TTaxpayerFilter {
    std::string month;     // empty: every taxpayer, no income
    std::string category;  // with a month: only that category's rows (empty: all)
    std::string search;    // empty: no search
};

class TTaxpayerRows {
public:
    // A TCommandFailure when the query cannot run.
    TTaxpayerRows(IDBMechanism* db, int32_t kjywrid, const TTaxpayerFilter& filter);
    // The next taxpayer in NSRID order; false past the last.
    bool Next(TTaxpayerRow& row);

private:
    ComPtr<IQuery> query_;
    bool withIncome_;
};

}  // namespace taxdecl::cli
