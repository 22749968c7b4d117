// The reference host's annual reports: building a year from the generated
// months, storing and reading reports back, the backups and the numbers.
#include <gtest/gtest.h>

#include "frame/f_Clock.h"
#include "host/agent/f_KjywrInfo.h"
#include "host/annual/f_12WPrepare.h"
#include "host/annual/f_12WSchema.h"
#include "tests/support/fault_scope.h"
#include "tests/support/sql_helpers.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {
namespace {

// Runs the reference host's annual report preparation against a real database holding one agent,
// four taxpayers and the year 2025. SetUp stores the monthly rows and their generation records,
// then obtains and prepares the report manager, which the tests need before they build or read
// reports. Prepare12WReports turns the monthly rows into GRSDS12WSBB rows, and the tests rerun it
// after changing states or amounts by SQL. The last test repeats it with database calls failing in
// turn.
class AnnualHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        agent_ = host::AddKjywr(DB(), {{"KJYWRMC", "年度&测试单位"}, {"NSRSBH", "91330100MA00000009"}}, error);
        ASSERT_GT(agent_, 0) << error;
        // Taxpayer 1: 10,000.00 a month, 120,000.00 a year. 2: 120,000.01
        // (December 10,000.01). 3: 9,000 a month and a 30,000 December
        // bonus (0103), above. 4: 12,000 a month but only nine months
        // generated (October to December are not), below.
        for (int n = 1; n <= 4; ++n)
            InsertRow(DB(), "NSRJCXXZB",
                      {{"KJYWRID", int64_t(agent_)},
                       {"NSRID", int64_t(n)},
                       {"XM", "纳税人" + std::to_string(n)},
                       {"ZZLX", std::string("201")},
                       {"ZZHM", "11010119800101000" + std::to_string(n)},
                       {"GJ", std::string("156")}});
        for (int m = 1; m <= 12; ++m) {
            const std::string month = "2025" + std::string(m < 10 ? "0" : "") + std::to_string(m);
            Row(1, month, "0101", "10000");
            Row(2, month, "0101", m == 12 ? "10000.01" : "10000");
            Row(3, month, "0101", "9000");
            Row(4, month, "0101", "12000");
            if (m == 12) Row(3, month, "0103", "30000");
            // Months 10 to 12 of taxpayer 4 alone are in months that are
            // generated too: every month is generated, accepted from July.
            InsertRow(DB(), "SBZB",
                      {{"KJYWRID", int64_t(agent_)},
                       {"SDYF", month},
                       {"BBLB", std::string("SB0603")},
                       {"SBBZ", int64_t(1)},
                       {"SBZT", int64_t(m >= 7 ? 3 : 0)}});
        }
        // Leaves taxpayer 4 with nine rows, 9 x 12,000 = 108,000, which is below the line; twelve
        // would have made 144,000.
        ExecSql(DB(), "DELETE FROM KJSDSBGB WHERE NSRID = 4 AND SDYF >= '202510'");
        ComPtr<IInterface> made;
        ASSERT_TRUE(host_.Host().Factory()->CreateService(I12WDLReportManager::IID.ToString(), made));
        // The tests call members of the concrete class that the interface does not offer, so a
        // service of another class fails here.
        manager_ = dynamic_cast<host::T12WDLReportManager*>(made.As<I12WDLReportManager>().get());
        ASSERT_NE(manager_, nullptr);
        // manager_ is a raw pointer and holds no reference. keep_ carries one past the end of
        // SetUp, when made is released.
        keep_ = made;
        ASSERT_EQ(manager_->Prepare(), 0);
    }
    IDBMechanism* DB() { return host_.Host().DB().get(); }
    void Row(int nsrid, const std::string& month, const std::string& sdxm, const std::string& sre) {
        // ASSERT needs a function returning void and leaves only Row when it fails; SetUp itself
        // would go on.
        ASSERT_GT(InsertRow(DB(), "KJSDSBGB",
                            {{"KJYWRID", int64_t(agent_)},
                             {"NSRID", int64_t(nsrid)},
                             {"SDYF", month},
                             {"SDXM", sdxm},
                             {"SRE", std::stod(sre)},
                             {"YNSE", 100.0},
                             {"SJYNSE", 100.0}}),
                  0);
    }
    // taxpayer:state:count:total, in taxpayer order.
    std::vector<std::string> Stored() {
        // Formatting to two decimals in SQL gives the total a stable text to compare.
        return QueryRows(DB(), "SELECT NSRID, SBZT, SBCS, printf('%.2f', SDEHJ) FROM GRSDS12WSBB ORDER BY NSRID");
    }
    bool Prepare(host::T12WPrepareResult& result) {
        std::string error;
        // EXPECT is used because a function returning bool cannot contain ASSERT; callers assert
        // on the result instead.
        bool ok = host::Prepare12WReports(*manager_, DB(), "2025", result, error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }

    // Declared before keep_, so it is destroyed after it: the manager's reference is released
    // while the host still exists.
    ScopedHost host_;
    int32_t agent_ = 0;
    host::T12WDLReportManager* manager_ = nullptr;
    ComPtr<IInterface> keep_;
};

TEST_F(AnnualHostTest, OnlyTaxpayersAboveTheLineAreSelected) {
    host::T12WPrepareResult result;
    ASSERT_TRUE(Prepare(result));
    // Taxpayer 1 with exactly 120,000.00 is left out, while one cent more brings taxpayer 2 in.
    // Taxpayer 3 gets 12 x 9,000 + 30,000 = 138,000.
    EXPECT_EQ(Stored(), (std::vector<std::string>{"2|0|1|120000.01", "3|0|1|138000.00"}));
    EXPECT_EQ(result.created, 2);
    EXPECT_EQ(result.unaccepted.size(), 6u);
    EXPECT_EQ(result.unaccepted.front(), "202501/SB0603");
    auto reports = manager_->GetReports("2025");
    ASSERT_EQ(reports->Count(), 2);
    auto* r = dynamic_cast<host::T12WReport*>(reports->Item(1).get());
    EXPECT_EQ(r->xm, "纳税人3");
    EXPECT_EQ(r->jydwNsrmc, "年度&测试单位");
    EXPECT_EQ(r->zhts, 365);
    EXPECT_EQ(r->items.size(), 1u);
    EXPECT_EQ(r->items["01"]->v[5].ToFixed(2), "1300.00");  // tax withheld: 13 rows
    EXPECT_EQ(r->wysbh.rfind("SB0627_91330100MA00000009_", 0), 0u);
    EXPECT_EQ(r->wysbh.substr(r->wysbh.size() - 5), "_0_01");
    // Both reports were made in the same run and still need different numbers.
    EXPECT_NE(reports->Item(0)->GetWYSBH(), r->wysbh);
}

TEST_F(AnnualHostTest, ARerunLeavesSentAndAcceptedReportsAlone) {
    host::T12WPrepareResult result;
    ASSERT_TRUE(Prepare(result));
    ExecSql(DB(), "UPDATE GRSDS12WSBB SET SBZT = 1 WHERE NSRID = 2");
    ExecSql(DB(), "UPDATE GRSDS12WSBB SET SBZT = 3, SBCS = 2 WHERE NSRID = 3");
    // Both totals would now grow by 1, so any recalculation is visible in the stored sum.
    ExecSql(DB(), "UPDATE KJSDSBGB SET SRE = SRE + 1 WHERE SDYF = '202501' AND NSRID IN (2, 3)");
    const auto sent = QueryRows(DB(), "SELECT * FROM GRSDS12WSBB WHERE NSRID = 2");
    ASSERT_TRUE(Prepare(result));
    EXPECT_EQ(QueryRows(DB(), "SELECT * FROM GRSDS12WSBB WHERE NSRID = 2"), sent);
    // The report in state 1 keeps its whole row. The one in state 3 is recalculated to 138,001.00
    // but keeps its state and its count of 2.
    EXPECT_EQ(Stored(), (std::vector<std::string>{"2|1|1|120000.01", "3|3|2|138001.00"}));
    EXPECT_EQ(result.kept, 1);
    EXPECT_EQ(result.updated, 1);
    // A report not yet sent that falls below the line goes.
    ExecSql(DB(), "UPDATE GRSDS12WSBB SET SBZT = 0 WHERE NSRID = 3");
    // The total falls to 0 while the report is in state 0, which makes it removable. Report 2 in
    // state 1 stays.
    ExecSql(DB(), "UPDATE KJSDSBGB SET SRE = 0 WHERE NSRID = 3");
    ASSERT_TRUE(Prepare(result));
    EXPECT_EQ(result.removed, 1);
    EXPECT_EQ(Stored(), (std::vector<std::string>{"2|1|1|120000.01"}));
}

TEST_F(AnnualHostTest, StoredReportsReadBackAndReloadInPlace) {
    host::T12WPrepareResult result;
    ASSERT_TRUE(Prepare(result));
    auto list = manager_->GetReports("2025");
    auto* r = dynamic_cast<host::T12WReport*>(list->Item(0).get());
    // The quote and semicolon must come back unchanged, as plain text, after storing and
    // reloading.
    r->lxdh = "O'Neil; DROP TABLE GRSDS12WSBB";
    // Item("02") has to come first, because the next line dereferences items["02"] directly.
    // Complete() then derives the item's v[2], and SumItems() takes it into the totals: 120,000.01
    // + 0.01 = 120,000.02. Storing before these steps would save old sums.
    r->Item("02")->v[0] = *Currency::Parse("0.01");
    r->items["02"]->Complete();
    r->SumItems();
    ASSERT_EQ(manager_->Store()->StoreReport(r, true), 0);
    // These two changes are never stored. The reload must overwrite them in the same object, since
    // r still points into list.
    r->lxdh = "changed in memory";
    r->sbzt = 9;
    ASSERT_EQ(manager_->ReloadReports(list.get()), 0);
    EXPECT_EQ(r->lxdh, "O'Neil; DROP TABLE GRSDS12WSBB");
    EXPECT_EQ(r->sbzt, 0);
    EXPECT_EQ(r->totals->v[2].ToFixed(2), "120000.02");
    EXPECT_EQ(r->items["02"]->v[2].ToFixed(2), "0.01");
    EXPECT_TRUE(manager_->IsReady());
    // The extra column XZCS belongs to the backup table alone; the next line checks that the main
    // table does not have it.
    EXPECT_EQ(QueryInteger(DB(), "SELECT COUNT(*) FROM pragma_table_info('GRSDS12WSBB_BAK') WHERE name = 'XZCS'"), 1);
    EXPECT_EQ(QueryInteger(DB(), "SELECT COUNT(*) FROM pragma_table_info('GRSDS12WSBB') WHERE name = 'XZCS'"), 0);
}

TEST_F(AnnualHostTest, NumbersMadeInOneMillisecondDiffer) {
    clock::SetFixedNow(*TDateTime::FromParts(2026, 3, 1, 9, 0, 0));
    const std::string a = manager_->NewWYSBH(0, 1, "SB0627"), b = manager_->NewWYSBH(0, 1, "SB0627");
    // The clock goes back to real time before the checks, so later tests do not inherit the fixed
    // moment.
    clock::SetFixedNow(std::nullopt);
    EXPECT_EQ(a, "SB0627_91330100MA00000009_20260301090000000_0_01");
    // With the clock standing still, the second number takes the next millisecond, 001 instead of
    // 000.
    EXPECT_EQ(b, "SB0627_91330100MA00000009_20260301090000001_0_01");
}

TEST_F(AnnualHostTest, AFailingStatementLeavesTheTablesAsTheyWere) {
    host::T12WPrepareResult result;
    ASSERT_TRUE(Prepare(result));
    ExecSql(DB(), "UPDATE GRSDS12WSBB SET SBZT = 3 WHERE NSRID = 3");
    ExecSql(DB(), "UPDATE KJSDSBGB SET SRE = SRE + 1 WHERE NSRID = 3");
    // 9 x 20,000 = 180,000 lifts taxpayer 4 over the line. The run then has a report to create as
    // well as one to update, so failures can strike both kinds of write.
    ExecSql(DB(), "UPDATE KJSDSBGB SET SRE = 20000 WHERE NSRID = 4");
    const auto before = DumpTables(DB(), {host::k12WReportTable, host::k12WItemTable});
    TFaultScope faults(host_.Host());
    // A separate manager is made once the fault scope is in place, and made holds its reference
    // while the raw pointer below is used.
    ComPtr<IInterface> made =
        MakeCom<host::T12WDLReportManager>(static_cast<host::THostGlobalAccess*>(host_.Host().Global().get()));
    auto* manager = dynamic_cast<host::T12WDLReportManager*>(made.As<I12WDLReportManager>().get());
    bool ok = false;
    std::string error;
    int64_t calls = FailEachCallInTurn(
        faults.db,
        {.run =
             [&](int64_t) { ok = host::Prepare12WReports(*manager, host_.Host().DB().get(), "2025", result, error); },
         .check =
             [&](int64_t n) {
                 EXPECT_FALSE(ok) << "n=" << n;
                 // Read through the real database, so the comparison itself does not pass through
                 // the failing layer.
                 EXPECT_EQ(DumpTables(faults.RealDB(), {host::k12WReportTable, host::k12WItemTable}), before)
                     << "n=" << n;
             }});
    // Guards against a loop that hardly failed anything, in which case the checks above would
    // prove little.
    EXPECT_GT(calls, 5);
    // ok now holds the outcome of the last run, which must succeed after all the failed ones.
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(QueryRows(faults.RealDB(), "SELECT NSRID, SBZT FROM GRSDS12WSBB ORDER BY NSRID"),
              (std::vector<std::string>{"2|0", "3|3", "4|0"}));
}

}  // namespace
}  // namespace taxdecl::test
