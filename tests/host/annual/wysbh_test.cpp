// New annual declaration numbers are unique against the numbers the
// database keeps, not only against those of the same process: a clock
// that stands still (or a later run at an earlier time) must not give a
// report a number it or another report had before.
#include <gtest/gtest.h>

#include "frame/f_Clock.h"
#include "host/agent/f_KjywrInfo.h"
#include "host/annual/f_12WReportManager.h"
#include "host/db/f_FaultDB.h"
#include "tests/support/sql_helpers.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {
namespace {

// Checks which stamp NewWYSBH gives out when the report table or its backup already holds numbers.
// The fixture registers one agent and freezes the clock at 2026-03-01 09:00:00, so the first
// candidate stamp is 20260301090000000 and a higher ending shows how far the search moved on. A
// test stores rows first, then asks a fresh manager, so what it skips on its first call comes from
// the database. The last test swaps in a database whose queries fail and expects an empty number
// with an error.
constexpr const char* kAgent = "91330100MA00000009";

class AnnualNumberTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_GT(host::AddKjywr(DB(), {{"KJYWRMC", "年度测试单位"}, {"NSRSBH", kAgent}}, error), 0) << error;
        // Prepare runs on a temporary manager that is gone after this statement. The managers made
        // in the tests don't call it again, so they rely on what it left in the database.
        ASSERT_EQ(Manager()->Prepare(), 0);
        clock::SetFixedNow(*TDateTime::FromParts(2026, 3, 1, 9, 0, 0));
    }
    // The fixed time is shared by the whole process and would carry over into later tests if it
    // were not released.
    void TearDown() override { clock::SetFixedNow(std::nullopt); }
    IDBMechanism* DB() { return host_.Host().DB().get(); }
    // A manager of its own, as a new run of the program has.
    ComPtr<host::T12WDLReportManager> Manager() {
        auto* global = dynamic_cast<host::THostGlobalAccess*>(host_.Host().Global().get());
        EXPECT_NE(global, nullptr);
        return MakeCom<host::T12WDLReportManager>(global);
    }
    // The number is written as given, without going through a manager, so a test can plant any
    // stamp, type or count.
    void Stored(const char* table, int nsrid, const std::string& wysbh) {
        InsertRow(DB(), table,
                  {{"KJYWRID", int64_t{1}}, {"SDNF", std::string("2025")}, {"NSRID", int64_t{nsrid}},
                   {"WYSBH", wysbh}});
    }

    ScopedHost host_;
};

// Joins the parts with underscores, giving for example
// SB0627_91330100MA00000009_20260301090000000_0_01. The tail mirrors the first two arguments of
// NewWYSBH: (0, 1) ends in _0_01 and (1, 2) in _1_02.
std::string Number(const char* stamp, const char* tail = "_0_01") {
    return std::string("SB0627_") + kAgent + "_" + stamp + tail;
}

TEST_F(AnnualNumberTest, AStampStoredBeforeIsNotGivenAgain) {
    struct TCase {
        const char* what;
        std::vector<std::pair<const char*, std::string>> stored;  // table, number
        std::string expected;
    };
    const std::vector<TCase> cases = {
        {"nothing stored", {}, Number("20260301090000000")},
        {"a report's number", {{"GRSDS12WSBB", Number("20260301090000000")}}, Number("20260301090000001")},
        // An amendment keeps its stamp with another type and count.
        {"an amended report's number", {{"GRSDS12WSBB", Number("20260301090000000", "_1_03")}},
         Number("20260301090000001")},
        {"a number kept only in a backup", {{"GRSDS12WSBB_BAK", Number("20260301090000000")}},
         Number("20260301090000001")},
        {"stamps in a row",
         {{"GRSDS12WSBB", Number("20260301090000000")}, {"GRSDS12WSBB_BAK", Number("20260301090000001", "_1_02")},
          {"GRSDS12WSBB", Number("20260301090000002")}},
         Number("20260301090000003")},
        {"another agent's stamp", {{"GRSDS12WSBB", "SB0627_91330100MA00000010_20260301090000000_0_01"}},
         Number("20260301090000000")},
        {"a longer stamp that begins alike", {{"GRSDS12WSBB", Number("202603010900000001")}},
         Number("20260301090000000")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both tables are emptied for each case, since a stamp left by the case before would shift
        // the expected number.
        ExecSql(DB(), "DELETE FROM GRSDS12WSBB");
        ExecSql(DB(), "DELETE FROM GRSDS12WSBB_BAK");
        int nsrid = 0;
        // NSRID counts 1, 2, 3 within a case, so that rows sharing a table still belong to
        // different persons.
        for (const auto& [table, wysbh] : c.stored) Stored(table, ++nsrid, wysbh);
        auto manager = Manager();
        // For the stamps in a row, 000 and 002 lie in the report table and 001 in the backup, so
        // the answer 003 needs both tables searched together.
        EXPECT_EQ(manager->NewWYSBH(0, 1, "SB0627"), c.expected);
        EXPECT_EQ(manager->GetErrorInfo()->GetErrorCode(), 0);
    }
}

TEST_F(AnnualNumberTest, NumbersOfOneRunStillDifferAmongThemselves) {
    Stored("GRSDS12WSBB", 1, Number("20260301090000001"));
    auto manager = Manager();
    EXPECT_EQ(manager->NewWYSBH(0, 1, "SB0627"), Number("20260301090000000"));
    // The test stores none of the returned numbers. 000 was just handed out and 001 is in the
    // table, so the second call lands on 002.
    EXPECT_EQ(manager->NewWYSBH(0, 1, "SB0627"), Number("20260301090000002"));
    EXPECT_EQ(manager->NewWYSBH(1, 2, "SB0627"), Number("20260301090000003", "_1_02"));
}

TEST_F(AnnualNumberTest, ADatabaseThatCannotTellGivesNoNumber) {
    host::TFaultPlan plan;
    plan.failOpenAt = 1;
    plan.persistent = true;
    auto real = host_.Host().DB();
    // The wrapper gets the plan by address and the plan is local to this test, which is why the
    // real database is put back before the test ends.
    host_.Host().ReplaceDB(host::MakeFaultDB(real, &plan));
    {
        auto manager = Manager();
        // An empty text is the failure result; the cause is read from the manager's error info.
        EXPECT_EQ(manager->NewWYSBH(0, 1, "SB0627"), "");
        EXPECT_EQ(manager->GetErrorInfo()->GetErrorCode(), 1);
        EXPECT_NE(manager->GetErrorInfo()->GetErrorMsg().find("injected fault"), std::string::npos);
    }
    host_.Host().ReplaceDB(real);
}

}  // namespace
}  // namespace taxdecl::test
