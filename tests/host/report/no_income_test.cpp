#include "report_fixture.h"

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
