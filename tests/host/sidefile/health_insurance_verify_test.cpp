// The verification of a month's health-insurance entries before the
// premium file is written: the verdict of each entry comes from all of its
// rows, and a month is read once, so its check grows with its rows only.
#include <chrono>

#include "host/sidefile/f_SYJKBXManager.h"
#include "tests/host/sidefile/sidefile_fixture.h"
#include "tests/support/sanitizer.h"

namespace taxdecl::test {
namespace {

struct TPremium {
    int nsrid;
    const char* zzhm;
    double ndbf, ydbf, bqkcje;
    const char* bblb;
};

struct TVerdict {
    const char* entry;
    bool ok;
    const char* reason;  // part of the message; its person's name included
};

TEST_F(SideFileTest, EachEntryIsJudgedByAllItsRowsInStoredOrder) {
    struct TCase {
        const char* what;
        std::vector<TPremium> rows;
        std::vector<TVerdict> verdicts;
    };
    const std::vector<TCase> cases = {
        {"two policies, the second over the cap",
         {{3, "A1", 2400, 200, 200, "SB0603"}, {3, "A1", 2400, 250, 0, "SB0603"}},
         {{"201:A1", false, "月度保费250.00元超过每月200.00元"}}},
        {"the first failing row speaks",
         {{3, "A1", 2400, 100, -1, "SB0603"}, {3, "A1", 2400, 300, 100, "SB0603"}},
         {{"201:A1", false, "不能为负数"}}},
        {"entries apart",
         {{3, "A1", 2400, 100, 100, "SB0603"}, {4, "B2", 2400, 201, 100, "SB0603"}, {3, "A1", 1200, 50, 50, "SB0603"}},
         {{"201:A1", true, ""}, {"201:B2", false, "201.00"}, {"201:C3", false, "没有证照[201:C3]"}}},
        // An entry is judged on the rows of every category of its month.
        {"the other category's row counts",
         {{3, "A1", 2400, 100, 100, "SB0603"}, {3, "A1", 2400, 300, 100, "SB0611"}},
         {{"201:A1", false, "300.00"}}},
        {"another month's row does not",
         {{3, "A1", 2400, 100, 100, "SB0603"}, {-3, "A1", 2400, 300, 100, "SB0603"}},
         {{"201:A1", true, ""}}},
    };
    auto manager = SYJKBXManager();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("DELETE FROM SYJKBXXX");
        for (const auto& r : c.rows) {
            AddPremium(1, r.nsrid < 0 ? "202610" : "202611", r.nsrid < 0 ? -r.nsrid : r.nsrid, "张三", "201", r.zzhm,
                       "SY", r.ndbf, r.ydbf, r.bqkcje);
            Exec(std::string("UPDATE SYJKBXXX SET BBLB = '") + r.bblb + "' WHERE ID = (SELECT MAX(ID) FROM SYJKBXXX)");
        }
        manager->Reset();
        manager->SetSDYF("202611");
        // Asked twice each, in both orders: a verdict does not depend on
        // what was asked before.
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t k = 0; k < c.verdicts.size(); ++k) {
                const auto& v = c.verdicts[pass == 0 ? k : c.verdicts.size() - 1 - k];
                EXPECT_EQ(manager->VerifyEntry(v.entry), v.ok) << v.entry;
                const std::string message = manager->GetErrorInfo()->GetErrorMsg();
                EXPECT_EQ(manager->GetErrorInfo()->GetErrorCode(), v.ok ? 0 : 1) << v.entry;
                EXPECT_NE(message.find(v.reason), std::string::npos) << v.entry << ": " << message;
            }
        }
    }
}

// The rows are read once per month handed over: a change is seen after
// the month is handed over again, or after a new collection.
TEST_F(SideFileTest, AMonthHandedOverAgainIsReadAgain) {
    AddPremium(1, "202611", 3, "张三", "201", "A1", "SY001", 2400, 100, 100);
    auto manager = SYJKBXManager();
    manager->Reset();
    manager->SetSDYF("202611");
    EXPECT_TRUE(manager->VerifyEntry("201:A1"));
    Exec("UPDATE SYJKBXXX SET YDBF = 300");
    manager->SetSDYF("202611");
    EXPECT_FALSE(manager->VerifyEntry("201:A1"));
    Exec("UPDATE SYJKBXXX SET YDBF = 100");
    auto keys = manager->NewKeyList();
    ASSERT_EQ(manager->CollectVerifyEntries(manager->NewCondition("202611", "SB0603").get(), keys.get(), nullptr,
                                            nullptr),
              0);
    EXPECT_TRUE(manager->VerifyEntry("201:A1"));
    // Another current agent is another set of rows.
    host_.Host().Config()->SetText("CurrentKJYWRID", "2");
    manager->SetSDYF("202611");
    EXPECT_FALSE(manager->VerifyEntry("201:A1"));
    host_.Host().Config()->SetText("CurrentKJYWRID", "1");
    manager->SetSDYF("202611");
    EXPECT_TRUE(manager->VerifyEntry("201:A1"));
}

// A month of many premiums: collecting, verifying each entry, the
// taxpayer list and the check before declaring stay linear. Re-reading the
// month per entry took 7.6 s for 8,000 rows; 20,000 would take about 50.
TEST_F(SideFileTest, AMonthOfTwentyThousandPremiumsIsCheckedInLinearTime) {
    if (kSanitizedBuild) GTEST_SKIP() << "timed";
    constexpr int kRows = 20000;
    Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kRows) +
         ") INSERT INTO NSRJCXXZB (KJYWRID, NSRID, XM, ZZLX, ZZHM) SELECT 1, i, 'P' || i, '201', 'Z' || i FROM n");
    Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kRows) +
         ") INSERT INTO SYJKBXXX (KJYWRID, SDYF, NSRID, XM, ZZLX, ZZHM, SYSBH, NDBF, YDBF, BQKCJE, BBLB) "
         "SELECT 1, '202611', i, 'P' || i, '201', 'Z' || i, 'S' || i, 1200, 100, 100, 'SB0603' FROM n");
    auto manager = SYJKBXManager();
    const auto start = std::chrono::steady_clock::now();
    manager->Reset();
    auto condition = manager->NewCondition("202611", "SB0603");
    manager->SetSDYF("202611");
    auto keys = manager->NewKeyList();
    auto taxpayers = manager->NewKeyList();
    ASSERT_EQ(manager->CollectVerifyEntries(condition.get(), keys.get(), nullptr, taxpayers.get()), 0);
    ASSERT_EQ(keys->Count(), kRows);
    ASSERT_EQ(taxpayers->Count(), kRows);
    int passed = 0;
    for (int32_t i = 0; i < keys->Count(); ++i) passed += manager->VerifyEntry(keys->Item(i));
    EXPECT_EQ(passed, kRows);
    EXPECT_EQ(manager->CheckMonth("202611"), 0) << manager->GetErrorInfo()->GetErrorMsg();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // About 0.2 s here; the loose bound leaves room for a loaded machine.
    EXPECT_LT(seconds, 4.0);
}

}  // namespace
}  // namespace taxdecl::test
