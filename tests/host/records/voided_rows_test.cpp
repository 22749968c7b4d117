// The rows of a voided declaration (SBBZ 3) beside the record that took
// their place: one key, several rows; the record of a key is the one not
// voided, a store or delete touches its own row only, and a void request
// to send is taken once.
#include "tests/host/records/declare_fixture.h"

namespace taxdecl::host::testing {
namespace {

class VoidedRowsTest : public DeclareTest {
protected:
    void SetUp() override {
        DeclareTest::SetUp();
        // Declaration 1 voided with its amendment, the record that took its
        // place generated again.
        AddRecord("202603", "SB0603", 0, 3, 3, 0, 0);
        AddRecord("202603", "SB0603", 1, 3, 3, 0, 0);
        AddRecord("202603", "SB0603", 0, 1, 6, 0, 0);
        Exec("UPDATE SBZB SET WYSBH = 'W0'");
        service_->ReloadDeclareInfoList();
    }
    std::vector<std::string> Rows() {
        std::vector<std::string> out;
        auto q = DB()->NewQuery("SELECT ID, XZCS, SBBZ, SBZT, SBFKXX FROM SBZB ORDER BY ID");
        EXPECT_TRUE(q->Open());
        for (; !q->Eof(); q->Next())
            out.push_back(q->AsString(0) + "|" + q->AsString(1) + "|" + q->AsString(2) + "|" + q->AsString(3) + "|" +
                          q->AsString(4));
        return out;
    }
};

TEST_F(VoidedRowsTest, TheRecordOfAKeyIsTheOneNotVoided) {
    auto found = Find("202603");
    ASSERT_TRUE(found) << Error();
    EXPECT_EQ(found->GetID(), 3);
    EXPECT_EQ(found->GetZTZT(), 3);  // back to generated
    EXPECT_FALSE(Find("202603", "SB0603", 1));
    auto current = service_->GetCurDeclareInfo("202603", "SB0603");
    ASSERT_TRUE(current);
    EXPECT_EQ(current->GetID(), 3);
    auto same = service_->GetOrCreateDeclareInfo("202603", "SB0603");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->GetID(), 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZB"), 3);

    // The lists hold the history too, before the current record, and the
    // number names the current one.
    auto all = service_->GetDeclareInfoList(0);
    ASSERT_EQ(all->Count(), 3);
    EXPECT_EQ(all->Item(0)->GetID(), 1);
    EXPECT_EQ(all->Item(1)->GetID(), 2);
    EXPECT_EQ(all->Item(2)->GetID(), 3);
    EXPECT_EQ(all->Item(all->IndexOfWYSBH("W0"))->GetID(), 3);
    EXPECT_EQ(service_->GetDeclareInfoList(2)->Count(), 1);  // only the current record may be declared
}

TEST_F(VoidedRowsTest, AStoreOrDeleteTouchesTheRecordsOwnRowOnly) {
    auto current = Find("202603");
    current->SetSBFKXX("new");
    current->SetSBBZ(2);
    current->SetSBZT(5);
    ASSERT_EQ(service_->StoreDeclareInfo(current.get(), false, 0), 0) << Error();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1|0|3|3|", "2|1|3|3|", "3|0|2|5|new"}));

    // A record made anew beside the voided rows of its key.
    Exec("DELETE FROM SBZB WHERE ID = 3");
    service_->ReloadDeclareInfoList();
    auto fresh = service_->NewDeclareInfo("SB0603", 0, 2, "202603", "202604", "W0");
    ASSERT_TRUE(fresh);
    fresh->SetSBBZ(1);
    fresh->SetSBZT(6);
    ASSERT_EQ(service_->StoreDeclareInfo(fresh.get(), false, 0), 0) << Error();
    EXPECT_GT(fresh->GetID(), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZB WHERE XZCS = 0 AND SBBZ <> 3"), 1);
    // A second record of the key not voided is refused.
    auto twin = service_->NewDeclareInfo("SB0603", 0, 2, "202603", "202604", "W0");
    EXPECT_NE(service_->StoreDeclareInfo(twin.get(), false, 0), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZB"), 3);

    ASSERT_EQ(service_->DeleteDeclareInfo(fresh.get(), false, 0), 0) << Error();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1|0|3|3|", "2|1|3|3|"}));
}

TEST_F(VoidedRowsTest, AVoidRequestToSendIsTakenOnlyWhileNoneAwaitsItsAnswer) {
    auto record = Find("202603");
    auto list = record->GetInvalidInfos();
    auto first = list->NewInvalidInfo();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetRecordId(), 3);
    first->SetRequestId("Q1");
    first->SetState(2);
    list->Add(first.get());
    record->SetCurInvalidInfo(first.get());
    EXPECT_EQ(record->GetCurInvalidInfo()->GetRequestId(), "Q1");
    ASSERT_EQ(first->Store(), 0) << Error();

    // Another run's copy of the record, read before the first request.
    auto second = list->NewInvalidInfo();
    second->SetRequestId("Q2");
    second->SetState(2);
    EXPECT_NE(second->Store(), 0);
    EXPECT_EQ(Error(), "保存作废申请出错：申报信息已不存在或已作废，或已有等待税务机关答复的作废申请。");
    EXPECT_EQ(Text("SELECT group_concat(QQID || ':' || ZT) FROM SBZFXX"), "Q1:2");

    // Once the first was not sent, a new one is taken.
    first->SetState(0);
    ASSERT_EQ(first->Store(), 0);
    ASSERT_EQ(second->Store(), 0) << Error();
    EXPECT_EQ(Text("SELECT group_concat(QQID || ':' || ZT) FROM (SELECT * FROM SBZFXX ORDER BY ID)"), "Q1:0,Q2:2");
    EXPECT_TRUE(Find("202603")->IsAwaitingFeedback());

    // A voided row takes no request to send.
    auto voided = service_->GetDeclareInfoList(0)->Item(0);
    auto onVoided = voided->GetInvalidInfos()->NewInvalidInfo();
    onVoided->SetState(2);
    EXPECT_NE(onVoided->Store(), 0);
}

}  // namespace
}  // namespace taxdecl::host::testing
