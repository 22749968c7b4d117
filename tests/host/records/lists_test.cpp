// The record lists 0..5 of the current agent and how they stay right.
#include "tests/host/records/declare_fixture.h"
#include "host/db/f_FaultDB.h"

namespace taxdecl::host::testing {
namespace {

// Checks the six numbered lists through strings of month, report and count, so that one comparison
// covers both content and order. The lists are served from a cache that has to follow the current
// agent, stores, creations, deletions and rollbacks, while rows written by plain SQL need a
// reload. The last test puts a fault-injecting database under the service to count its statements
// and make chosen ones fail.
std::vector<std::string> Keys(IDeclareInfoList* list) {
    std::vector<std::string> keys;
    for (int32_t i = 0; i < list->Count(); ++i) {
        auto r = list->Item(i);
        keys.push_back(r->GetSDYF() + "/" + r->GetBBLB() + "/" + std::to_string(r->GetXZCS()));
    }
    return keys;
}

class DeclareListTest : public DeclareTest {
protected:
    void SetUp() override {
        DeclareTest::SetUp();
        // One record per overall state, added out of order.
        AddRecord("202603", "SB0603", 0, 2, 3, 0, 0);  // 7 declared
        AddRecord("202601", "SB0636", 0, 0, 0, 0, 0);  // 0
        AddRecord("202601", "SB0603", 1, 2, 5, 0, 0);  // 5 awaiting
        AddRecord("202601", "SB0603", 0, 2, 3, 0, 0);  // 7 declared
        AddRecord("202602", "SB0603", 0, 1, 0, 0, 0);  // 3 generated
        AddRecord("202602", "SB0611", 0, 2, 0, 1, 0);  // 4 on media
        AddRecord("202604", "SB0603", 0, 3, 0, 0, 0);  // 99 voided
        AddRecord("202604", "SB0611", 0, 2, 1, 0, 0);  // 6 received
        AddRecord("202605", "SB0603", 0, 2, 4, 0, 0);  // 8 failed
        // SBBZ is 1 as in the generated record above; the last argument, SJBG 1, is what turns
        // overall state 3 into 1.
        AddRecord("202605", "SB0611", 0, 1, 0, 0, 1);  // 1 changed
    }
};

TEST_F(DeclareListTest, ListsHoldTheRecordsPassingTheirTestInKeyOrder) {
    const std::vector<std::string> all = {"202601/SB0603/0", "202601/SB0603/1", "202601/SB0636/0",
                                          "202602/SB0603/0", "202602/SB0611/0", "202603/SB0603/0",
                                          "202604/SB0603/0", "202604/SB0611/0", "202605/SB0603/0",
                                          "202605/SB0611/0"};
    EXPECT_EQ(Keys(service_->GetDeclareInfoList(0).get()), all);
    EXPECT_EQ(Keys(service_->GetDeclareInfoList(1).get()), all);
    // List 2 takes the records with SBBZ 0 or 1, here overall states 0, 3 and 1; list 3 below
    // takes those with SBBZ 2, whatever the outcome.
    EXPECT_EQ(Keys(service_->GetDeclareInfoList(2).get()),
              (std::vector<std::string>{"202601/SB0636/0", "202602/SB0603/0", "202605/SB0611/0"}));
    EXPECT_EQ(Keys(service_->GetDeclareInfoList(3).get()),
              (std::vector<std::string>{"202601/SB0603/0", "202601/SB0603/1", "202602/SB0611/0",
                                        "202603/SB0603/0", "202604/SB0611/0", "202605/SB0603/0"}));
    // All but 202604/SB0603, the voided record with SBBZ 3.
    EXPECT_EQ(Keys(service_->GetDeclareInfoList(4).get()),
              (std::vector<std::string>{"202601/SB0603/0", "202601/SB0603/1", "202601/SB0636/0",
                                        "202602/SB0603/0", "202602/SB0611/0", "202603/SB0603/0",
                                        "202604/SB0611/0", "202605/SB0603/0", "202605/SB0611/0"}));
    // Records still waiting for an answer: states 5, 4 and 6. Declared (7) and failed (8) ones
    // have theirs and drop out.
    EXPECT_EQ(Keys(service_->GetDeclareInfoList(5).get()),
              (std::vector<std::string>{"202601/SB0603/1", "202602/SB0611/0", "202604/SB0611/0"}));
    EXPECT_EQ(service_->GetErrorInfo()->GetErrorCode(), 0);

    // A number outside 0..5 gives an empty list and a message, not null, so a caller can loop over
    // the result without a check.
    for (int32_t bad : {-1, 6}) {
        auto list = service_->GetDeclareInfoList(bad);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->Count(), 0);
        EXPECT_EQ(Error(), "没有编号为" + std::to_string(bad) + "的申报信息列表。");
    }
    EXPECT_FALSE(service_->GetDeclareInfoList(0)->Item(10));
    EXPECT_FALSE(service_->GetDeclareInfoList(0)->Item(-1));
}

TEST_F(DeclareListTest, ListsBelongToTheCurrentAgent) {
    int32_t other = AddAgent("另一公司", "91110000MA00000002", "310101");
    AddRecord("202612", "SB0603", 0, 0, 0, 0, 0, other);
    EXPECT_EQ(service_->GetDeclareInfoList(0)->Count(), 10);
    // The first agent's list has just been read and no reload follows, so the cache must notice
    // the switch by itself.
    UseAgent(other);
    EXPECT_EQ(Keys(service_->GetDeclareInfoList(0).get()), std::vector<std::string>{"202612/SB0603/0"});
    EXPECT_FALSE(Find("202601"));
    EXPECT_EQ(service_->GetErrorInfo()->GetErrorCode(), 0);  // not found is no error
}

TEST_F(DeclareListTest, IndexOfWysbhFindsTheRecord) {
    Exec("UPDATE SBZB SET WYSBH = 'SB0603_X_' || SDYF || '_0_01' WHERE BBLB = 'SB0603' AND XZCS = 0");
    ASSERT_EQ(service_->ReloadDeclareInfoList(), 0);
    auto list = service_->GetDeclareInfoList(0);
    // Position in key order: the three records of 202601 take 0 to 2, so the first one of 202602
    // is at 3.
    EXPECT_EQ(list->IndexOfWYSBH("SB0603_X_202602_0_01"), 3);
    EXPECT_EQ(list->IndexOfWYSBH("SB0603_X_209912_0_01"), -1);
    EXPECT_EQ(list->IndexOfWYSBH(""), -1);  // records without a number do not match
}

TEST_F(DeclareListTest, TheCacheFollowsStoresDeletesAndReloads) {
    ASSERT_EQ(service_->GetDeclareInfoList(5)->Count(), 3);

    // Rows written behind the service's back show after a reload.
    AddRecord("202606", "SB0603", 0, 2, 5, 0, 0);
    EXPECT_EQ(service_->GetDeclareInfoList(5)->Count(), 3);
    ASSERT_EQ(service_->ReloadDeclareInfoList(), 0);
    EXPECT_EQ(service_->GetDeclareInfoList(5)->Count(), 4);

    // A store, a creation and a deletion show at once.
    auto generated = Find("202602");
    generated->SetSBBZ(2);
    generated->SetSBZT(5);
    ASSERT_EQ(service_->StoreDeclareInfo(generated.get(), false, 0), 0) << Error();
    EXPECT_EQ(service_->GetDeclareInfoList(5)->Count(), 5);
    // The record that entered list 5 must leave list 2 at the same moment, taking it from 3 to 2.
    EXPECT_EQ(service_->GetDeclareInfoList(2)->Count(), 2);
    ASSERT_TRUE(service_->GetOrCreateDeclareInfo("202607", "SB0603"));
    EXPECT_EQ(Keys(service_->GetDeclareInfoList(2).get()).back(), "202607/SB0603/0");
    ASSERT_EQ(service_->DeleteDeclareInfo(Find("202606").get(), false, 0), 0) << Error();
    EXPECT_EQ(service_->GetDeclareInfoList(5)->Count(), 4);
    // Ten from SetUp, plus 202606 and 202607, less the deleted 202606.
    EXPECT_EQ(service_->GetDeclareInfoList(0)->Count(), 11);

    // A record changed but not stored leaves the lists as they were.
    auto unstored = service_->GetDeclareInfoList(0)->Item(0);
    unstored->SetSBBZ(3);
    // Item 0 is 202601/SB0603/0, stored with SBBZ 2. The 3 set on the object handed out must not
    // leak into later reads of the list.
    EXPECT_EQ(service_->GetDeclareInfoList(0)->Item(0)->GetSBBZ(), 2);

    // Stores and deletes inside a transaction that is rolled back.
    auto db = DB();
    ASSERT_EQ(db->StartTransaction(), 0);
    auto inside = Find("202605", "SB0611");
    inside->SetSBBZ(2);
    inside->SetSBZT(5);
    ASSERT_EQ(service_->StoreDeclareInfo(inside.get(), true, 0), 0) << Error();
    ASSERT_EQ(service_->DeleteDeclareInfo(Find("202603").get(), true, 0), 0) << Error();
    // 202605/SB0611 joins the four waiting records. The deleted 202603 was already answered, so
    // its loss shows only in list 0, which goes from 11 to 10.
    EXPECT_EQ(service_->GetDeclareInfoList(5)->Count(), 5);  // seen inside
    EXPECT_EQ(service_->GetDeclareInfoList(0)->Count(), 10);
    ASSERT_EQ(db->Rollback(), 0);
    // The lists were read inside the transaction and so held its changes; the rollback must
    // discard them too, or the cache would show rows that never became permanent.
    EXPECT_EQ(service_->GetDeclareInfoList(5)->Count(), 4);
    EXPECT_EQ(service_->GetDeclareInfoList(0)->Count(), 11);
    EXPECT_EQ(Find("202605", "SB0611")->GetZTZT(), 1);
}

TEST_F(DeclareListTest, LoadingTheListIsOneStatementAndAFailedOneIsReported) {
    for (int m = 1; m <= 12; ++m) {
        char sdyf[16];
        std::snprintf(sdyf, sizeof sdyf, "2027%02d", m);
        for (const char* bblb : {"SB0603", "SB0636", "SB0611"}) AddRecord(sdyf, bblb, 0, 0, 0, 0, 0);
    }
    TFaultPlan plan;
    // The service was obtained in SetUp, before this swap, yet its reads must now pass through the
    // wrapper; the count of opens below relies on that.
    host_->Host().ReplaceDB(MakeFaultDB(DB(), &plan));
    ASSERT_EQ(service_->ReloadDeclareInfoList(), 0) << Error();
    // One open for 46 records (12 months of 3 reports, plus the 10 from SetUp): a query per record
    // would show up here.
    EXPECT_EQ(plan.opens, 1);
    EXPECT_EQ(service_->GetDeclareInfoList(0)->Count(), 46);
    EXPECT_EQ(plan.opens, 1);  // served from the cache

    // The plan counts from its start, so one more than the opens so far picks the very next one;
    // failExecuteAt below works the same way.
    plan.failOpenAt = plan.opens + 1;
    EXPECT_EQ(service_->ReloadDeclareInfoList(), -1);
    EXPECT_EQ(Error(), "读取申报信息出错：injected fault");
    EXPECT_EQ(service_->GetDeclareInfoList(0)->Count(), 46);  // the next read succeeds

    // A failing store leaves the row and the lists as they were.
    auto info = Find("202701");
    ASSERT_TRUE(info);
    info->SetSBBZ(2);
    info->SetSBZT(5);
    plan.failExecuteAt = plan.executes + 1;
    EXPECT_EQ(service_->StoreDeclareInfo(info.get(), true, 0), -1);
    EXPECT_EQ(Error(), "保存申报信息出错：injected fault");
    EXPECT_EQ(Find("202701")->GetSBBZ(), 0);
    // The three waiting records from SetUp; 202701 would be a fourth had the failed store reached
    // the cache.
    EXPECT_EQ(service_->GetDeclareInfoList(5)->Count(), 3);
}

}  // namespace
}  // namespace taxdecl::host::testing
