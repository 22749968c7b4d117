// taxdecl init --sample: the sample taxpayers and month.
#include <nlohmann/json.hpp>

#include <set>

#include "tests/cli/cli_fixture.h"
#include "frame/f_Gbk.h"

namespace taxdecl {
namespace {

using test::CliDataTest;

// The monthly table, written out independently of the command's own.
struct TBracket {
    // Inclusive upper bound of the monthly taxable amount, in yuan.
    double upTo;
    int rate;
    // Subtracted after applying the rate to the whole amount, which saves summing the brackets one
    // by one.
    int quick;
};
// The deductions make neighbouring brackets meet: 3000 at 3% is 90, and 3000 at 10% less 210 is 90
// as well. The last bound is simply larger than any amount used.
const TBracket table[] = {{3000, 3, 0},     {12000, 10, 210},   {25000, 20, 1410}, {35000, 25, 2660},
                          {55000, 30, 4410}, {80000, 35, 7160}, {1e18, 45, 15160}};
const TBracket& bracketFor(double monthly) {
    // The first match wins, so the table must be in ascending order: 3000 gets 3%, 3000.01 gets
    // 10%.
    for (const auto& b : table)
        if (monthly <= b.upTo) return b;
    return table[6];
}

// Check character of an 18-character identity number: the weighted sum of the first 17 digits,
// modulo 11, picks a character from the string. Remainder 0 gives 1, remainder 2 gives X. The
// caller makes sure of the length first.
char checkChar(const std::string& id) {
    const int w[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int i = 0; i < 17; ++i) sum += (id[i] - '0') * w[i];
    return "10X98765432"[sum % 11];
}

std::vector<std::vector<std::string>> Rows(const std::string& dump) {
    std::vector<std::vector<std::string>> rows;
    size_t start = 0;
    // Each row must end in a newline, since the next start is computed from its position.
    while (start < dump.size()) {
        size_t end = dump.find('\n', start);
        std::string line = dump.substr(start, end - start);
        std::vector<std::string> cells;
        size_t p = 0;
        for (;;) {
            size_t bar = line.find('|', p);
            // At the last bar npos makes the count huge and substr stops at the end of the line.
            // Empty cells are kept, so column numbers stay right: "1||x" gives three cells.
            cells.push_back(line.substr(p, bar - p));
            if (bar == std::string::npos) break;
            p = bar + 1;
        }
        rows.push_back(cells);
        start = end + 1;
    }
    return rows;
}

// Text that cannot be parsed becomes an amount no sample has, so the comparison fails instead of
// the test crashing.
Currency Money(const std::string& text) { return Currency::Parse(text).value_or(Currency::FromYuan(-999999)); }

// The tests address columns by position, so a new column belongs at the end. The ORDER BY lets two
// dumps be compared as plain text.
const char* const TaxpayerDump = "SELECT NSRID, XM, ZZLX, ZZHM, GJ, SFJWRY, XB, CSRQ, RZSJ, SFGY FROM NSRJCXXZB ORDER BY NSRID";
const char* const WageDump =
    "SELECT NSRID, SDXM, SRE, YLBX, YLOBX, SYBX, ZFGJJ, SQKCXMHJ, FYKCBZ, YNSSDE, SL, SSKCS, YNSE, JMSE, YSBSE, "
    "SJYNSE, QSRQ, ZZRQ, SDYF FROM ZCGZXJMXB ORDER BY NSRID";
const char* const BonusDump =
    "SELECT NSRID, SDXM, SRE, SQKCXMHJ, FYKCBZ, YNSSDE, SL, SSKCS, YNSE, JMSE, YSBSE, SJYNSE, QSRQ, ZZRQ, SDYF "
    "FROM QNYCXSR ORDER BY NSRID";

TEST_F(CliDataTest, SampleIsTheSameForTheSameSeedAndDiffersForAnother) {
    std::string other = dir.Path() + "other.db", third = dir.Path() + "third.db";
    ASSERT_EQ(Run({"init", "--sample", "60", "--month", "202609", "--seed", "42"}).exitCode, 0);
    ASSERT_EQ(Run({"init", "--sample", "60", "--month", "202609", "--seed", "42"}, other).exitCode, 0);
    ASSERT_EQ(Run({"init", "--sample", "60", "--month", "202609", "--seed", "43"}, third).exitCode, 0);
    for (const char* sql : {TaxpayerDump, WageDump, BonusDump}) {
        std::string a = Dump(sql);
        // Two empty dumps would be equal and prove nothing.
        ASSERT_FALSE(a.empty()) << sql;
        EXPECT_EQ(a, Dump(sql, other)) << sql;
        EXPECT_NE(a, Dump(sql, third)) << sql;
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM NSRJCXXZB"), 60);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ZCGZXJMXB WHERE SDYF='202609' AND SDXM='0101'"), 60);
    int64_t bonuses = Count("SELECT COUNT(*) FROM QNYCXSR WHERE SDYF='202609' AND SDXM='0103'");
    // Without --bonus some taxpayers get a bonus, but not all.
    EXPECT_GT(bonuses, 0);
    EXPECT_LT(bonuses, 60);
}

TEST_F(CliDataTest, SampleTaxpayersLookReal) {
    ASSERT_EQ(Run({"init", "--sample", "60", "--month", "202609"}).exitCode, 0);
    int foreign = 0, notGbk = 0;
    std::set<std::string> foreignTypes, numbers;
    std::string nationalities = Dump("SELECT DM FROM DM_GJ");
    for (const auto& r : Rows(Dump(TaxpayerDump))) {
        const std::string &xm = r[1], &zzlx = r[2], &zzhm = r[3], &gj = r[4];
        // insert reports false for a type and number seen before, so duplicates fail here.
        EXPECT_TRUE(numbers.insert(zzlx + zzhm).second) << zzhm;
        EXPECT_FALSE(xm.empty());
        if (!GbkCanHold(xm)) ++notGbk;
        EXPECT_NE(nationalities.find(gj + "\n"), std::string::npos) << gj;
        // Dates written year first compare as text in calendar order.
        EXPECT_LT(r[8], "2026-09-01") << "hired before the month";
        EXPECT_EQ(r[9], "1");
        if (zzlx == "201") {
            ASSERT_EQ(zzhm.size(), 18u);
            EXPECT_EQ(zzhm[17], checkChar(zzhm)) << zzhm;
            // Characters 7 to 14 of the number are the birth date: 1990-01-31 must appear as
            // 19900131.
            EXPECT_EQ(zzhm.substr(6, 8), r[7].substr(0, 4) + r[7].substr(5, 2) + r[7].substr(8, 2));
            EXPECT_EQ(r[5], "0");
            EXPECT_EQ(gj, "156");
        } else {
            ++foreign;
            foreignTypes.insert(zzlx);
            EXPECT_EQ(r[5], "1") << xm;
            EXPECT_NE(gj, "156");
        }
    }
    // Between 5% and 10% of the sixty, with each of the three other document types present at
    // least once.
    EXPECT_GE(foreign, 3);
    EXPECT_LE(foreign, 6);
    EXPECT_EQ(foreignTypes, (std::set<std::string>{"208", "210", "213"}));
    EXPECT_GE(notGbk, 1);
}

TEST_F(CliDataTest, SampleTaxFollowsTheRates) {
    // February also tests the length of the month, and half of the taxpayers are to get a bonus.
    ASSERT_EQ(Run({"init", "--sample", "200", "--month", "202602", "--bonus", "50"}).exitCode, 0);
    auto wages = Rows(Dump(WageDump));
    ASSERT_EQ(wages.size(), 200u);
    std::set<int> ratesSeen;
    for (const auto& r : wages) {
        Currency sre = Money(r[2]), insurance = Money(r[3]) + Money(r[4]) + Money(r[5]) + Money(r[6]);
        EXPECT_EQ(Money(r[7]), insurance) << r[0];
        EXPECT_EQ(Money(r[8]), Currency::FromYuan(5000));
        // Recomputed from the parts: 20000 less 3000 insurance less 5000 is 12000, still in the
        // 10% bracket, so the tax is 1200 - 210 = 990.
        Currency taxable = sre - insurance - Currency::FromYuan(5000);
        // Income below the deductions is taxed as zero, not as a negative amount.
        if (taxable < Currency()) taxable = Currency();
        EXPECT_EQ(Money(r[9]), taxable) << r[0];
        const TBracket& b = bracketFor(taxable.ToDouble());
        ratesSeen.insert(b.rate);
        EXPECT_EQ(std::stod(r[10]), b.rate) << r[0];
        EXPECT_EQ(Money(r[11]), Currency::FromYuan(b.quick));
        double tax = std::max(0.0, taxable.ToDouble() * b.rate / 100 - b.quick);
        // Stored tax is in whole cents, so it may differ by half a cent; the rest of the 0.006
        // covers floating-point error.
        EXPECT_NEAR(Money(r[12]).ToDouble(), tax, 0.006) << r[0];
        EXPECT_EQ(Money(r[13]), Currency());
        EXPECT_EQ(Money(r[14]), Currency());
        // With no reduction and nothing declared before, the tax still due equals the tax itself,
        // as the next line checks.
        EXPECT_EQ(r[15], r[12]);
        EXPECT_EQ(r[16], "2026-02-01");
        EXPECT_EQ(r[17], "2026-02-28");
    }
    // Guards the loop above: if all wages fell into one or two brackets, the table would hardly be
    // tested.
    EXPECT_GE(ratesSeen.size(), 4u);
    auto bonuses = Rows(Dump(BonusDump));
    ASSERT_GT(bonuses.size(), 50u);
    for (const auto& r : bonuses) {
        Currency bonus = Money(r[2]);
        EXPECT_EQ(Money(r[5]), bonus);
        // A twelfth of the bonus picks the bracket, but the rate applies to all of it and the
        // deduction is taken once: 48000 / 12 = 4000 gives 10%, so 4800 - 210 = 4590.
        const TBracket& b = bracketFor(bonus.ToDouble() / 12);
        EXPECT_EQ(std::stod(r[6]), b.rate) << r[0] << " " << r[2];
        EXPECT_NEAR(Money(r[8]).ToDouble(), bonus.ToDouble() * b.rate / 100 - b.quick, 0.006) << r[0];
        EXPECT_EQ(r[11], r[8]);
    }
}

TEST_F(CliDataTest, SampleAloneTakesTwentyTaxpayersAndThePreviousMonth) {
    auto r = Run({"--json", "init", "--sample"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto doc = nlohmann::json::parse(r.out);
    // The month before the one of the fixed clock.
    EXPECT_EQ(doc["sample"]["month"], "202610");
    EXPECT_EQ(doc["sample"]["taxpayersAdded"], 20);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ZCGZXJMXB WHERE SDYF='202610'"), 20);

    // Again: nothing is added, the month is kept as it was.
    std::string before = Dump(WageDump);
    // Asks for 50 on purpose: the larger number must not add taxpayers or change the month.
    auto again = Run({"--json", "init", "--sample", "50"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    auto doc2 = nlohmann::json::parse(again.out);
    EXPECT_FALSE(doc2["created"].get<bool>());
    EXPECT_TRUE(doc2["sample"]["monthHadData"].get<bool>());
    EXPECT_EQ(Dump(WageDump), before);

    // Another month for the same taxpayers.
    ASSERT_EQ(Run({"init", "--sample", "--month", "202611"}).exitCode, 0);
    // The new month gets wages for the twenty taxpayers already there, and no new ones.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM NSRJCXXZB"), 20);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ZCGZXJMXB WHERE SDYF='202611'"), 20);
}

TEST_F(CliDataTest, SampleOptionsAreChecked) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    // Wrong values give code 2: a count of zero or a word, a thirteenth month, a month with a
    // dash, a bonus share above 100, and a month without --sample.
    const Case cases[] = {
        {{"init", "--sample", "0"}, 2},
        {{"init", "--sample", "many"}, 2},
        {{"init", "--sample", "5", "--month", "202613"}, 2},
        {{"init", "--sample", "5", "--month", "2026-10"}, 2},
        {{"init", "--month", "202610"}, 2},
        {{"init", "--sample", "5", "--bonus", "101"}, 2},
        {{"init", "--help"}, 0},
    };
    for (const auto& c : cases) {
        auto r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[c.args.size() - 1] << "\n" << r.err;
    }
    EXPECT_NE(Run({"init", "--help"}).out.find("--seed"), std::string::npos);
}

}  // namespace
}  // namespace taxdecl
