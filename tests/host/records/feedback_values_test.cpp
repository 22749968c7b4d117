// What feedback keeps on the records: the feedback reference, void
// requests that store themselves and make a record await feedback, and new
// lists the caller fills.
#include <gtest/gtest.h>

#include "tests/host/records/declare_fixture.h"

namespace taxdecl::host::testing {
namespace {

// Follows what an answer from the authority leaves behind: a reference on the record itself, and
// void requests kept as rows of their own in SBZFXX. A request is reached through its record but
// stored by its own Store, which must also bring the service's lists up to date. The last test
// covers lists that the caller fills, which are independent of the cached ones.
TEST_F(DeclareTest, TheFeedbackReferenceIsStoredWithTheRecord) {
    AddRecord("202611", "SB0603", 0, 2, 5, 0, 0);
    auto rec = Find("202611");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->GetFKBS(), "");
    rec->SetFKBS("R-11");
    ASSERT_EQ(service_->StoreDeclareInfo(rec.get(), false, 0), 0) << Error();
    EXPECT_EQ(Text("SELECT FKBS FROM SBZB"), "R-11");
    EXPECT_EQ(Find("202611")->GetFKBS(), "R-11");
    EXPECT_EQ(Find("202611")->Clone()->GetFKBS(), "R-11");
}

TEST_F(DeclareTest, AVoidRequestAwaitingTheAuthorityMakesTheRecordAwaitFeedback) {
    // This record has no request and must stay out of list 5, which shows that waiting is decided
    // record by record.
    AddRecord("202610", "SB0603", 0, 2, 3, 0, 0);  // declared successfully
    AddRecord("202611", "SB0603", 0, 2, 3, 0, 0);
    auto rec = Find("202611");
    ASSERT_EQ(rec->GetZTZT(), 7);
    EXPECT_FALSE(rec->IsAwaitingFeedback());

    // A request the host writes for the record: added, then changed.
    auto requests = rec->GetInvalidInfos();
    ASSERT_EQ(requests->Count(), 0);
    Exec("INSERT INTO SBZFXX (SBZBID, KJYWRID, WYSBH, QQID, ZT) SELECT ID, KJYWRID, 'W', 'Q-1', 0 FROM SBZB "
         "WHERE SDYF = '202611'");
    auto fresh = Find("202611");
    auto request = fresh->GetCurInvalidInfo();
    ASSERT_TRUE(request);
    EXPECT_FALSE(fresh->IsAwaitingFeedback());
    // State 0 did not count as waiting, state 2 does; the change is still in memory and the row
    // keeps 0 until Store.
    request->SetState(2);
    EXPECT_TRUE(fresh->IsAwaitingFeedback()) << "the object's own request counts";
    ASSERT_EQ(request->Store(), 0) << Error();
    EXPECT_EQ(Count("SELECT ZT FROM SBZFXX"), 2);

    // Read again, and in the list of records awaiting feedback.
    EXPECT_TRUE(Find("202611")->IsAwaitingFeedback());
    auto waiting = service_->GetDeclareInfoList(5);
    ASSERT_EQ(waiting->Count(), 1);
    EXPECT_EQ(waiting->Item(0)->GetSDYF(), "202611");

    // Answered: no longer waiting.
    request->SetState(1);
    request->SetFeedbackText("作废成功");
    request->SetAnswerTime(*TDateTime::FromParts(2026, 12, 1, 9, 30));
    ASSERT_EQ(request->Store(), 0) << Error();
    EXPECT_EQ(Text("SELECT FKXX || '|' || YDSJ FROM SBZFXX"), "作废成功|2026-12-01 09:30:00.000");
    // List 5 was read above with one record and no reload follows, so the request's Store must
    // itself have made the cached list out of date.
    EXPECT_EQ(service_->GetDeclareInfoList(5)->Count(), 0);
    EXPECT_FALSE(Find("202611")->IsAwaitingFeedback());
}

TEST_F(DeclareTest, ARequestOfARecordThatIsGoneIsNotStored) {
    AddRecord("202611", "SB0603", 0, 2, 3, 0, 0);
    Exec("INSERT INTO SBZFXX (SBZBID, KJYWRID, ZT) SELECT ID, KJYWRID, 2 FROM SBZB");
    auto request = Find("202611")->GetCurInvalidInfo();
    ASSERT_TRUE(request);
    // The row goes behind the service's back while the request object lives on, so Store has to
    // notice this at the write and report it through the service's error info.
    Exec("DELETE FROM SBZB");
    request->SetState(-1);
    EXPECT_EQ(request->Store(), -1);
    EXPECT_EQ(Error(), "保存作废申请出错：申报信息或作废申请已不存在。");
}

TEST_F(DeclareTest, ANewListHoldsTheRecordsTheCallerAdds) {
    AddRecord("202610", "SB0603", 0, 1, 0, 0, 0);
    AddRecord("202611", "SB0603", 0, 1, 0, 0, 0);
    auto list = service_->NewDeclareInfoList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Count(), 0);
    auto nov = Find("202611");
    list->Add(nov.get());
    list->Add(nullptr);
    // The pointer from Find is a temporary that ends with this statement, so the list must hold
    // its own reference for the read of Item(1) below.
    list->Add(Find("202610").get());
    ASSERT_EQ(list->Count(), 2);
    // The list keeps the very object added, in the order of adding: November stays before October,
    // unlike the service's own lists, which are in key order.
    EXPECT_EQ(list->Item(0).get(), nov.get());
    EXPECT_EQ(list->Item(1)->GetSDYF(), "202610");
    ComPtr<IDeclareInfoList> plain(list);
    EXPECT_TRUE(plain.As<IDeclareInfoList>());
    EXPECT_TRUE(plain.As<IEditableDeclareInfoList>());
    // A new list each time.
    EXPECT_EQ(service_->NewDeclareInfoList()->Count(), 0);
}

}  // namespace
}  // namespace taxdecl::host::testing
