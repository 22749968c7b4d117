// Cloud change records, the synchronisation switch, the agent's region
// and the report-filling mode.
#include <nlohmann/json.hpp>

#include "tests/host/records/declare_fixture.h"
#include "frame/f_HostAccess.h"
#include "host/db/f_FaultDB.h"

namespace taxdecl::host::testing {
namespace {

// The arguments hold a single and a double quote, so the text has to be escaped twice: for JSON
// inside the record and for SQL when it is stored.
TEST_F(DeclareTest, ChangeRecordCarriesItsArgumentsAsJson) {
    auto sync = Global()->GetSyncService();
    ASSERT_TRUE(sync);
    // 65 milliseconds must be stored as .065; without the leading zero the text would read as .65.
    clock::SetFixedNow(*TDateTime::FromParts(2026, 12, 1, 9, 8, 7, 65));
    ASSERT_EQ(sync->AppendChangeRecord("KJSDSBGB", "1011'01", "202611", "SDYF", "91110000\"MA\"", agent_), 0)
        << sync->GetErrorInfo()->GetErrorMsg();
    auto q = DB()->NewQuery("SELECT KJYWRID, BM, CZLX, NR, CJSJ FROM TBBGRZ");
    ASSERT_TRUE(q->Open());
    ASSERT_FALSE(q->Eof());
    EXPECT_EQ(q->AsInteger(0), agent_);
    EXPECT_EQ(q->AsString(1), "KJSDSBGB");
    EXPECT_EQ(q->AsString(2), "UPDATE");
    // The exact text is compared, so the order of the keys is fixed as well as their values.
    // Parsing it below shows that the escaped quotes come back unchanged.
    EXPECT_EQ(q->AsString(3),
              "{\"table\":\"KJSDSBGB\",\"djxh\":\"1011'01\",\"keyValue\":\"202611\",\"keyColumn\":\"SDYF\","
              "\"swdjzh\":\"91110000\\\"MA\\\"\",\"kjywrid\":" + std::to_string(agent_) + "}");
    EXPECT_EQ(nlohmann::json::parse(q->AsString(3))["swdjzh"], "91110000\"MA\"");
    EXPECT_EQ(q->AsString(4), "2026-12-01 09:08:07.065");
    q->Next();
    EXPECT_TRUE(q->Eof());
}

// A skipped record still answers 0, so callers need not know whether synchronisation is on.
TEST_F(DeclareTest, ChangeRecordsAreSkippedWhileSyncIsOff) {
    auto sync = Global()->GetSyncService();
    EXPECT_FALSE(sync->IsSyncOff());
    Set("SyncOff", "1");
    EXPECT_TRUE(sync->IsSyncOff());
    EXPECT_EQ(sync->AppendChangeRecord("KJSDSBGB", "d", "202611", "SDYF", "s", agent_), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TBBGRZ"), 0);
    Set("SyncOff", "0");
    // Only this new change is written. The one skipped above is not made up for, hence 1 and not
    // 2.
    EXPECT_EQ(sync->AppendChangeRecord("KJSDSBGB", "d", "202611", "SDYF", "s", agent_), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TBBGRZ"), 1);
}

TEST_F(DeclareTest, AFailedChangeRecordIsReported) {
    TFaultPlan plan;
    // The first Execute fails. The wrapper is built around the present database before it takes
    // that database's place in the host.
    plan.failExecuteAt = 1;
    host_->Host().ReplaceDB(MakeFaultDB(DB(), &plan));
    auto sync = Global()->GetSyncService();
    EXPECT_EQ(sync->AppendChangeRecord("KJSDSBGB", "d", "202611", "SDYF", "s", agent_), -1);
    EXPECT_EQ(sync->GetErrorInfo()->GetErrorCode(), 1);
    // The message joins the service's own text with the database's error.
    EXPECT_EQ(sync->GetErrorInfo()->GetErrorMsg(), "记录同步变更出错：injected fault");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM TBBGRZ"), 0);
}

// The region is looked up at each call, so it follows a change of agent at once; with no agent
// left it is empty.
TEST_F(DeclareTest, RegionCodeIsTheCurrentAgents) {
    auto sync = Global()->GetSyncService();
    EXPECT_EQ(sync->GetRegionCode(), "110105");
    int32_t other = AddAgent("另一公司", "91110000MA00000002", "310101");
    UseAgent(other);
    EXPECT_EQ(sync->GetRegionCode(), "310101");
    Exec("DELETE FROM KJYWRXX");
    EXPECT_EQ(sync->GetRegionCode(), "");
}

TEST_F(DeclareTest, FillModeTypeIsTheSetting) {
    ComPtr<IInterface> instance;
    ASSERT_TRUE(host_->Host().Factory()->CreateService(IReportFillModeManager::IID.ToString(), instance));
    auto fillMode = instance.As<IReportFillModeManager>();
    ASSERT_TRUE(fillMode);
    ASSERT_TRUE(fillMode->GetErrorInfo());
    // Without a setting the type is 0. The same object then answers 1, so the setting is read anew
    // and not kept from creation.
    EXPECT_EQ(fillMode->GetFillModeType(), 0);
    Set("FillModeType", "1");
    EXPECT_EQ(fillMode->GetFillModeType(), 1);
}

// Goes through the getters the library uses, not the factory, and checks that they lead to the
// host's own objects.
TEST_F(DeclareTest, TheLibraryReachesTheServicesThroughItsGetters) {
    auto fillMode = ReportFillModeManager();
    ASSERT_TRUE(fillMode);
    Set("FillModeType", "1");
    EXPECT_EQ(fillMode->GetFillModeType(), 1);
    EXPECT_EQ(ReportFillModeManager().get(), fillMode.get());  // registered once found
    auto global = GlobalAccess();
    // Both ways must reach one object, as the current income month and amendment view are kept in
    // its memory.
    EXPECT_EQ(global->GetDeclareInfoService().get(), service_.get());
    ASSERT_TRUE(global->GetSyncService());
    EXPECT_EQ(global->GetSyncService()->GetRegionCode(), "110105");
}

}  // namespace
}  // namespace taxdecl::host::testing
