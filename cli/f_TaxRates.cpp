/*
 * Computes wage and bonus tax as the whole base times one bracket rate, less that bracket's quick
 * deduction. The two tax functions differ only in the amount that picks the bracket; both then
 * share lineFor, which rounds the product to the fen before subtracting.
 */
#include "cli/f_TaxRates.h"

namespace taxdecl::cli {
namespace {

struct TBracket {
    int64_t upToYuan;  // inclusive upper bound of the bracket; 0 = no bound
    int32_t rate;
    int64_t quickYuan;
};

const TBracket brackets[] = {{3000, 3, 0},     {12000, 10, 210},   {25000, 20, 1410}, {35000, 25, 2660},
                             {55000, 30, 4410}, {80000, 35, 7160}, {0, 45, 15160}};

const TBracket& bracketOf(Currency monthly) {
    // Bounds ascend, so the first match wins: 3000 yuan gets 3 percent, 3000.01 gets 10.
    for (const auto& b : brackets)
        if (b.upToYuan == 0 || monthly <= Currency::FromYuan(b.upToYuan)) return b;
    return brackets[6];
}

// Rounds a scaled value to whole fen (100 scaled units), half away from zero.
int64_t roundFen(int64_t scaled) {
    int64_t sign = scaled < 0 ? -1 : 1;
    int64_t a = scaled * sign;
    return sign * ((a + 50) / 100 * 100);
}

TTaxLine lineFor(Currency base, const TBracket& b) {
    TTaxLine line;
    line.rate = b.rate;
    line.quick = Currency::FromYuan(b.quickYuan);
    Currency tax = Currency::FromScaled(roundFen(base.Scaled() * b.rate / 100)) - line.quick;
    line.tax = tax < Currency() ? Currency() : tax;
    return line;
}

}  // namespace

Currency PercentOf(Currency value, int32_t percentTimes100) {
    return Currency::FromScaled(roundFen(value.Scaled() * percentTimes100 / 10000));
}

TTaxLine MonthlyWageTax(Currency taxable) {
    if (taxable <= Currency()) return lineFor(Currency(), brackets[0]);
    return lineFor(taxable, bracketOf(taxable));
}

TTaxLine AnnualBonusTax(Currency bonus) {
    if (bonus <= Currency()) return lineFor(Currency(), brackets[0]);
    // A bonus of 36000 has a twelfth of 3000 and pays 3 percent, 1080; 36001 falls into the next
    // bracket and pays 3600.10 - 210 = 3390.10.
    return lineFor(bonus, bracketOf(Currency::FromScaled(bonus.Scaled() / 12)));
}

}  // namespace taxdecl::cli
