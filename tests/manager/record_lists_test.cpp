// The record lists of the declaration manager: the service's own lists in
// normal mode, the merged aggregates in BIMS mode.
#include <gtest/gtest.h>

#include "tests/manager/manager_fixture.h"

namespace taxdecl::test {
namespace {

std::vector<std::string> Keys(IDeclareInfoList* list) {
    std::vector<std::string> out;
    if (!list) return out;
    for (int i = 0; i < list->Count(); ++i) {
        auto info = list->Item(i);
        out.push_back(info->GetSDYF() + "/" + info->GetBBLB() + "/" + std::to_string(info->GetXZCS()));
    }
    return out;
}

class RecordListsTest : public ManagerTest {
protected:
    // One record in each state family, so that every list differs:
    // 202607 voided, 202608 declared successfully, 202609 awaiting the
    // authority, 202610 generated, 202611 new.
    void MakeRecords(const std::string& bblb) {
        for (const char* sdyf : {"202607", "202608", "202609", "202610", "202611"}) ASSERT_TRUE(Record(sdyf, bblb));
        SetRecordValues("202607", bblb, "SBBZ=3");
        SetRecordValues("202608", bblb, "SBBZ=2, SBQD=0, SBZT=3");
        SetRecordValues("202609", bblb, "SBBZ=2, SBQD=0, SBZT=0");
        SetRecordValues("202610", bblb, "SBBZ=1, SJBG=0");
        Service()->ReloadDeclareInfoList();
    }
};

struct ListCase {
    int which;  // the service's list
    ComPtr<IDeclareInfoList> (IDeclareManager::*get)();
    std::vector<std::string> months;
};

TEST_F(RecordListsTest, NormalModeListsAreTheServicesOwn) {
    MakeRecords("SB0603");
    const ListCase cases[] = {
        {1, &IDeclareManager::GetDeclareInfoList1, {"202607", "202608", "202609", "202610", "202611"}},
        {2, &IDeclareManager::GetDeclareInfoList2, {"202610", "202611"}},
        {3, &IDeclareManager::GetDeclareInfoList3, {"202608", "202609"}},
        {4, &IDeclareManager::GetDeclareInfoList4, {"202608", "202609", "202610", "202611"}},
        {5, &IDeclareManager::GetDeclareInfoList5, {"202609"}},
    };
    auto service = Service();
    for (const auto& c : cases) {
        auto ours = ((*manager_).*c.get)();
        auto theirs = service->GetDeclareInfoList(c.which);
        ASSERT_TRUE(ours && theirs) << c.which;
        EXPECT_EQ(Keys(ours.get()), Keys(theirs.get())) << c.which;
        std::vector<std::string> months;
        for (const auto& key : Keys(ours.get())) months.push_back(key.substr(0, 6));
        EXPECT_EQ(months, c.months) << c.which;
    }
}

TEST_F(RecordListsTest, BIMSListsHoldOneAggregatePerWithholdingReport) {
    MakeRecords("SB0603");
    // Restricted shares in 202611 and 202605 (no aggregate there), specific
    // industries in 202611.
    ASSERT_TRUE(Record("202611", "SB0636"));
    ASSERT_TRUE(Record("202605", "SB0636"));
    ASSERT_TRUE(Record("202611", "SB0611"));
    SetRecordValues("202611", "SB0603", "YKKJE=100.5, YKJE=10, ZFSRE=8000, WJSE=1.25, NSRC=3, NSRS=2");
    SetRecordValues("202611", "SB0636", "YKKJE=20, YKJE=2, ZFSRE=5000, WJSE=0.5, NSRC=1, NSRS=1");
    SetRecordValues("202611", "SB0611", "YKKJE=0.25, YKJE=0, ZFSRE=96000, WJSE=0, NSRC=2, NSRS=2");
    auto service = Service();
    service->ReloadDeclareInfoList();
    auto lines = [&](const char* bblb) { return service->FindDeclareInfo("202611", bblb, 0)->GetHZInfos()->Count(); };
    int32_t ownLines = lines("SB0603"), allLines = ownLines + lines("SB0636") + lines("SB0611");

    SetBIMSMode(true);
    auto all = manager_->GetDeclareInfoList1();
    ASSERT_TRUE(all);
    EXPECT_EQ(Keys(all.get()), (std::vector<std::string>{"202607/SB0603/0", "202608/SB0603/0", "202609/SB0603/0",
                                                         "202610/SB0603/0", "202611/SB0603/0"}));
    auto aggregate = all->Item(4);
    EXPECT_EQ(aggregate->GetYKKJE(), Currency::Parse("120.75"));
    EXPECT_EQ(aggregate->GetYKJE(), Currency::Parse("12"));
    EXPECT_EQ(aggregate->GetZFSRE(), Currency::Parse("109000"));
    EXPECT_DOUBLE_EQ(aggregate->GetWJSE(), 1.75);
    EXPECT_EQ(aggregate->GetNSRC(), 6);
    EXPECT_EQ(aggregate->GetNSRS(), 2);  // the withholding report's own count
    EXPECT_EQ(aggregate->GetHZInfos()->Count(), allLines);
    // The service's records are left as they were.
    auto own = service->FindDeclareInfo("202611", "SB0603", 0);
    EXPECT_EQ(own->GetYKKJE(), Currency::Parse("100.5"));
    EXPECT_EQ(own->GetHZInfos()->Count(), ownLines);

    const ListCase cases[] = {
        {2, &IDeclareManager::GetDeclareInfoList2, {"202610", "202611"}},
        {3, &IDeclareManager::GetDeclareInfoList3, {"202608", "202609"}},
        {4, &IDeclareManager::GetDeclareInfoList4, {"202608", "202609", "202610", "202611"}},
        {5, &IDeclareManager::GetDeclareInfoList5, {"202609"}},
    };
    for (const auto& c : cases) {
        auto list = ((*manager_).*c.get)();
        ASSERT_TRUE(list) << c.which;
        std::vector<std::string> expected;
        for (const auto& m : c.months) expected.push_back(m + "/SB0603/0");
        EXPECT_EQ(Keys(list.get()), expected) << c.which;
    }
}

// A void leaves the declared rows as history (flag 3) beside the record
// that replaced them, with the same amendment count: the aggregate of the
// month is the current withholding report's with the current records of
// the other categories, and the voided rows stay as they were.
TEST_F(RecordListsTest, BIMSAggregatesLeaveVoidedRowsOut) {
    ASSERT_TRUE(Record("202611", "SB0603"));
    ASSERT_TRUE(Record("202611", "SB0636"));
    SetRecordValues("202611", "SB0603", "SBBZ=1, SBZT=6, YKKJE=100, NSRC=3");
    SetRecordValues("202611", "SB0636", "SBBZ=1, SBZT=6, YKKJE=20, NSRC=1");
    for (const char* bblb : {"SB0603", "SB0636"})
        Exec("INSERT INTO SBZB (KJYWRID, SDYF, BBLB, XZCS, SBBZ, SBZT, YKKJE, NSRC, WYSBH) VALUES (" + Agent() +
             ", '202611', '" + bblb + "', 0, 3, 3, " + (std::string(bblb) == "SB0603" ? "7, 5" : "50, 4") +
             ", 'OLD')");
    Service()->ReloadDeclareInfoList();
    SetBIMSMode(true);

    auto all = manager_->GetDeclareInfoList1();
    ASSERT_TRUE(all);
    ASSERT_EQ(Keys(all.get()), (std::vector<std::string>{"202611/SB0603/0", "202611/SB0603/0"}));
    auto voided = all->Item(0), current = all->Item(1);
    ASSERT_EQ(voided->GetSBBZ(), 3);
    EXPECT_EQ(voided->GetYKKJE(), Currency::FromYuan(7));
    EXPECT_EQ(voided->GetNSRC(), 5);
    ASSERT_EQ(current->GetSBBZ(), 1);
    EXPECT_EQ(current->GetYKKJE(), Currency::FromYuan(120));
    EXPECT_EQ(current->GetNSRC(), 4);
    // Only the current aggregate may be generated again.
    auto generatable = manager_->GetDeclareInfoList2();
    ASSERT_TRUE(generatable);
    ASSERT_EQ(generatable->Count(), 1);
    EXPECT_EQ(generatable->Item(0)->GetYKKJE(), Currency::FromYuan(120));
}

}  // namespace
}  // namespace taxdecl::test
