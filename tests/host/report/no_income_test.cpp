#include "tests/host/report/report_fixture.h"

namespace taxdecl::test {
namespace {

class NoIncomeTest : public ReportTest {
protected:
    // A taxpayer with employment values; dates "" stay empty.
    void AddEmployee(int nsrid, int sfgy, const std::string& rzsj, const std::string& lzsj) {
        auto cmd = db_->NewCommand(
            "INSERT INTO NSRJCXXZB (KJYWRID, NSRID, XM, ZZLX, ZZHM, SFGY, RZSJ, LZSJ) "
            "VALUES (1, :N, :XM, '201', :ZZHM, :G, :R, :L)");
        cmd->SetParamInteger("N", nsrid);
        cmd->SetParamText("XM", "员工" + std::to_string(nsrid));
        cmd->SetParamText("ZZHM", "33010219900101" + std::to_string(1000 + nsrid));
        cmd->SetParamInteger("G", sfgy);
        cmd->SetParamText("R", rzsj);
        cmd->SetParamText("L", lzsj);
        ASSERT_TRUE(cmd->Execute()) << cmd->LastError();
    }
};

TEST_F(NoIncomeTest, EmployeesOfTheMonthWithoutIncomeInEitherTable) {
    struct TCase {
        int nsrid, sfgy;
        std::string rzsj, lzsj, incomeTable;
        bool listed;
        const char* why;
    };
    const std::vector<TCase> cases = {
        {1, 1, "", "", "", true, "employed, no income"},
        {2, 1, "2020-01-01", "2026-10-31", "", false, "left before the month"},
        {3, 1, "2026-12-01", "", "", false, "not yet employed"},
        {4, 0, "", "", "", false, "not an employee"},
        {5, 1, "", "", "ZCGZXJMXB", false, "has normal wages"},
        {6, 1, "", "", "NTBCB", false, "income only in the 0107 table"},
        {7, 1, "2026-11-30", "", "", true, "employed on the last day"},
        {8, 1, "", "2026-11-01", "", true, "left on the first day"},
        {9, 1, "2026-11-30 08:00:00", "", "", true, "date with a time"},
        {10, 1, "", "", "QNYCXSR", true, "a bonus is not counted"},
    };
    for (const auto& c : cases) {
        AddEmployee(c.nsrid, c.sfgy, c.rzsj, c.lzsj);
        if (!c.incomeTable.empty()) AddRow(c.incomeTable, c.nsrid, c.incomeTable == "NTBCB" ? "0107" : "0101");
    }
    AddRow("ZCGZXJMXB", 1, "0101", "202610");  // income of another month does not count
    auto rm = ReportManagement();
    auto list = TaxNsrManager()->NewTaxNsrList();
    ASSERT_EQ(rm->GetZCGZManager()->ListNoIncomeTaxNsr(list.get(), true, nullptr, "202611"), 0);
    // Asking twice adds nobody twice.
    ASSERT_EQ(rm->GetZCGZManager()->ListNoIncomeTaxNsr(list.get(), true, nullptr, "202611"), 0);
    std::vector<std::string> afterFirst = NsrIds(list.get());
    EXPECT_EQ(afterFirst, (std::vector<std::string>{"1", "6", "7", "8", "9", "10"}));

    ASSERT_EQ(rm->GetSecondManager()->ListNoIncomeTaxNsr(list.get(), false, nullptr, "202611"), 0);
    std::vector<std::string> expected;
    for (const auto& c : cases)
        if (c.listed) expected.push_back(std::to_string(c.nsrid));
    EXPECT_EQ(NsrIds(list.get()), expected);
    EXPECT_EQ(list->Item(0)->GetXM(), "员工1");
}

TEST_F(NoIncomeTest, RefusesABadMonth) {
    auto m = ReportManagement()->GetZCGZManager();
    auto list = TaxNsrManager()->NewTaxNsrList();
    for (const char* month : {"", "2026", "202600", "2026-1", "202611' OR 1=1"}) {
        SCOPED_TRACE(month);
        EXPECT_EQ(m->ListNoIncomeTaxNsr(list.get(), true, nullptr, month), -1);
        EXPECT_EQ(m->GetErrorInfo()->GetErrorCode(), 1);
    }
    EXPECT_EQ(m->ListNoIncomeTaxNsr(nullptr, true, nullptr, "202611"), -1);
}

}  // namespace
}  // namespace taxdecl::test

namespace taxdecl::test {
namespace {

// The month test of the taxpayer cache is the database's own: for odd
// values (dates longer than a day, several-byte characters, blobs, a NUL,
// employment flags of other types) the list equals what the rule written
// as one query finds.
TEST_F(NoIncomeTest, OddValuesAreJudgedAsTheDatabaseJudgesThem) {
    const std::vector<std::string> values = {
        "(1, 1, '', '')",                            // open both ways
        "(2, 1, '2026-11-30 23:59', NULL)",          // a day with a time
        "(3, 1, '2026-11-30x', '')",                 // longer than ten characters
        "(4, 1, '２０２６-11-01', '')",              // several-byte characters sort after digits
        "(5, 1, '', '２０２６-10-01')",              // left: after the first day as a text
        "(6, 1, X'01', '')",                         // a blob entry date sorts after every text
        "(7, 1, '', X'01')",                         // a blob leaving date too
        "(8, 1, '', '2026-10-31')",                  // left before the month
        "(9, '1', '2026-01-01', '2027-01-01')",      // a flag given as text
        "(10, NULL, '', '')",                        // no flag
        "(11, 1.5, '', '')",                         // not 1
        "(12, 1, CAST(X'00' AS TEXT), '')",          // a NUL: the first ten characters are empty
        "(13, 1, '', CAST(X'00' AS TEXT))",          // ... and empty sorts before the first day
        "(14, 1, '2026-12-01', '')",                 // enters after the month
        "(15, 1, ' ', '')",                          // a blank sorts before digits
    };
    // Each row: NSRID, SFGY, RZSJ, LZSJ.
    for (const auto& v : values)
        Exec("INSERT INTO NSRJCXXZB (KJYWRID, NSRID, SFGY, RZSJ, LZSJ) SELECT 1, * FROM (VALUES " + v + ")");
    AddRow("ZCGZXJMXB", 15, "0101");  // has income
    auto q = db_->NewQuery(
        "SELECT N.NSRID FROM NSRJCXXZB N WHERE N.KJYWRID = 1 AND N.SFGY = 1"
        " AND (IFNULL(N.RZSJ, '') = '' OR substr(N.RZSJ, 1, 10) <= '2026-11-30')"
        " AND (IFNULL(N.LZSJ, '') = '' OR substr(N.LZSJ, 1, 10) >= '2026-11-01')"
        " AND N.NSRID NOT IN (SELECT D.NSRID FROM ZCGZXJMXB D WHERE D.KJYWRID = 1 AND D.SDYF = '202611')"
        " ORDER BY N.NSRID");
    ASSERT_TRUE(q->Open()) << q->LastError();
    std::vector<std::string> rule;
    for (; !q->Eof(); q->Next()) rule.push_back(q->AsString(0));
    EXPECT_EQ(rule, (std::vector<std::string>{"1", "2", "3", "5", "7", "9", "12"}));

    auto list = TaxNsrManager()->NewTaxNsrList();
    ASSERT_EQ(ReportManagement()->GetZCGZManager()->ListNoIncomeTaxNsr(list.get(), true, nullptr, "202611"), 0);
    EXPECT_EQ(NsrIds(list.get()), rule);

    // A change of a taxpayer is seen by the next call.
    Exec("UPDATE NSRJCXXZB SET SFGY = 0 WHERE NSRID = 1");
    auto again = TaxNsrManager()->NewTaxNsrList();
    ASSERT_EQ(ReportManagement()->GetZCGZManager()->ListNoIncomeTaxNsr(again.get(), true, nullptr, "202611"), 0);
    EXPECT_EQ(NsrIds(again.get()), (std::vector<std::string>{"2", "3", "5", "7", "9", "12"}));
}

}  // namespace
}  // namespace taxdecl::test
