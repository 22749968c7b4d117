// The progressive rates of wage income: the monthly wage table (after the
// 5000-yuan monthly deduction) and the separate taxation of the annual
// one-off bonus, whose rate is chosen by a twelfth of the bonus.
#pragma once

#include "frame/f_Types.h"

namespace taxdecl::cli {

// Standard monthly expense deduction of wage income (减除费用).
constexpr Currency MonthlyDeduction = Currency::FromYuan(5000);

struct TTaxLine {
    int32_t rate = 0;      // percent (SL)
    Currency quick;        // quick deduction (SSKCS)
    Currency tax;          // tax payable (YNSE), rounded to the fen, never below 0
};

// The bracket of a monthly taxable income: 3000/12000/25000/35000/55000/
// 80000 with 3/10/20/25/30/35/45 percent.
TTaxLine MonthlyWageTax(Currency taxable);
// The annual one-off bonus: rate and quick deduction of the bracket of
// bonus / 12, applied to the whole bonus.
TTaxLine AnnualBonusTax(Currency bonus);
// value * percent / 100, rounded half away from zero to the fen.
Currency PercentOf(Currency value, int32_t percentTimes100);

}  // namespace taxdecl::cli
