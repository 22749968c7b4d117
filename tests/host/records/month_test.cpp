// The month bound, the current declaration month, the partition value and
// the income month a generation works on.
#include "tests/host/records/declare_fixture.h"
#include "host/base/f_Month.h"

namespace taxdecl::host::testing {
namespace {

// Offsets are counted through year ends. November 2026 moved by -23 is month 11 - 23 = -12; month
// 0 is December 2025, so -12 is December 2024, written 202412.
TEST_F(DeclareTest, MonthBoundIsTheClocksMonthMovedByTheOffset) {
    struct Case {
        const char* today;
        const char* offset;
        const char* bound;
    } cases[] = {
        {"2026-11-15", "0", "202611"},  {"2026-11-15", "-1", "202610"}, {"2026-11-15", "2", "202701"},
        {"2026-11-15", "-11", "202512"}, {"2026-11-15", "-23", "202412"}, {"2026-12-31", "1", "202701"},
        {"2026-01-01", "-1", "202512"}, {"2026-11-15", "x", "202611"},  // not a number: the default 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.today) + " " + c.offset);
        int y, m, d;
        ASSERT_EQ(std::sscanf(c.today, "%d-%d-%d", &y, &m, &d), 3);
        // The last millisecond of the day must not push the month on: 2026-12-31 with offset 1
        // gives 202701, not 202702.
        clock::SetFixedNow(*TDateTime::FromParts(y, m, d, 23, 59, 59, 999));
        Set("MaxSDYFOffset", c.offset);
        EXPECT_EQ(service_->GetMaxSDYF(), c.bound);
        // The declaration month ignores the offset. The two pieces skip the hyphen, so 2026-11-15
        // gives 202611.
        EXPECT_EQ(service_->GetCurSBYF(), std::string(c.today).substr(0, 4) + std::string(c.today).substr(5, 2));
    }
}

TEST_F(DeclareTest, MonthArithmeticStaysWithinTheCalendar) {
    EXPECT_EQ(AddMonths("202611", 0), "202611");
    EXPECT_EQ(AddMonths("202611", 14), "202801");
    EXPECT_EQ(AddMonths("202601", -13), "202412");
    // A result outside years 1 to 9999 stops at the nearest end: 100 months before January of year
    // 2 would fall before year 1.
    EXPECT_EQ(AddMonths("000201", -100), "000101");
    EXPECT_EQ(AddMonths("999811", 1000), "999912");
    EXPECT_TRUE(IsValidMonth("000101"));
    EXPECT_FALSE(IsValidMonth("000001"));
    // Full-width digits are not ASCII digits and make no valid month.
    EXPECT_FALSE(IsValidMonth("２０２６１１"));
}

TEST_F(DeclareTest, CurrentIncomeMonthAndAmendmentViewAreKeptInMemory) {
    EXPECT_EQ(service_->GetCBBZ(), 0);
    EXPECT_EQ(service_->GetCurSDYF(), "");
    EXPECT_EQ(service_->GetCurXZBZ(), 0);
    service_->SetCurSDYF("202611");
    service_->SetCurXZBZ(1);
    EXPECT_EQ(Global()->GetDeclareInfoService()->GetCurSDYF(), "202611");  // one service for the host
    EXPECT_EQ(service_->GetCurXZBZ(), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM XTPZ WHERE PZZ = '202611'"), 0);
}

}  // namespace
}  // namespace taxdecl::host::testing
