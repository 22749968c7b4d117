// The app-notification manager: one outbox row per context, nothing while
// cloud synchronisation is off.
#include <gtest/gtest.h>

#include <tuple>

#include "frame/f_Clock.h"
#include "frame/f_HostAccess.h"
#include "host/config/f_SysConfig.h"
#include "host/db/f_FaultDB.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {
namespace {

using TOutboxRow = std::tuple<int64_t, std::string, std::string>;

// Registers the agent with KJYWRID 4, fixes the clock, and reads the outbox table TZFSX back
// directly, so the tests judge what was stored and not only what SendSBInfo returned.
class QZPNAPPManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto cmd = host_.Host().DB()->NewCommand(
            "INSERT INTO KJYWRXX (KJYWRID, KJYWRMC, NSRSBH) VALUES (4, '测试单位', '91330000000000001X')");
        ASSERT_TRUE(cmd->Execute()) << cmd->LastError();
        // The 750 milliseconds are cut off and not rounded: the first row is expected to say
        // 18:05:09.
        clock::SetFixedNow(TDateTime::FromParts(2026, 12, 22, 18, 5, 9, 750));
    }
    void TearDown() override { clock::SetFixedNow(std::nullopt); }

    std::vector<TOutboxRow> Outbox() {
        std::vector<TOutboxRow> rows;
        // Sorting by ID is what lets the tests compare rows in the order they were sent.
        auto q = host_.Host().DB()->NewQuery("SELECT KJYWRID, NR, FSSJ FROM TZFSX ORDER BY ID");
        EXPECT_TRUE(q->Open()) << q->LastError();
        for (; !q->Eof(); q->Next()) rows.emplace_back(q->AsInteger(0), q->AsString(1), q->AsString(2));
        return rows;
    }

    ScopedHost host_;
};

TEST_F(QZPNAPPManagerTest, EachContextBecomesOneOutboxRowInSendOrder) {
    auto manager = QZPNAPPManager();
    ASSERT_TRUE(manager);
    // Both calls must yield the same object, so its error info is shared between callers too.
    EXPECT_EQ(QZPNAPPManager().get(), manager.get());
    const std::string first =
        R"({"djxh":"10013300000000000001","nsrsbh":"91330000000000001X","qymc":"测试单位","skssq":"202611",)"
        R"("sbinfos":[{"sbzldm":"SB0603","sbse":"1234.56","sbzt":"3"}]})";
    // Quotes and SQL in the text must come back unchanged, which would fail if it were pasted into
    // the statement unescaped.
    const std::string second = "it's 'quoted' \"text\"; DROP TABLE TZFSX; --";
    EXPECT_EQ(manager->SendSBInfo(first), 0);
    clock::SetFixedNow(TDateTime::FromParts(2027, 1, 2, 3, 4, 5));
    EXPECT_EQ(manager->SendSBInfo(second), 0);
    // An empty text is still a context: it returns 0 and gets its own row.
    EXPECT_EQ(manager->SendSBInfo(""), 0);
    const std::vector<TOutboxRow> expected = {
        {4, first, "2026-12-22 18:05:09"}, {4, second, "2027-01-02 03:04:05"}, {4, "", "2027-01-02 03:04:05"}};
    EXPECT_EQ(Outbox(), expected);
    EXPECT_EQ(manager->GetErrorInfo()->GetErrorCode(), 0);
}

TEST_F(QZPNAPPManagerTest, NothingIsQueuedWhileSynchronisationIsOff) {
    auto manager = QZPNAPPManager();
    ASSERT_EQ(host_.Host().Config()->SetText("SyncOff", "1"), 0);
    // The manager was fetched before SyncOff changed, so the setting must be looked up on sending.
    // The result 1 means nothing was queued, as opposed to -1 for a failure.
    EXPECT_EQ(manager->SendSBInfo("{}"), 1);
    EXPECT_EQ(Outbox(), std::vector<TOutboxRow>{});
    ASSERT_EQ(host_.Host().Config()->SetText("SyncOff", "0"), 0);
    EXPECT_EQ(manager->SendSBInfo("{}"), 0);
    EXPECT_EQ(Outbox().size(), 1u);
}

TEST_F(QZPNAPPManagerTest, AFailedWriteIsReported) {
    auto manager = QZPNAPPManager();
    host::TFaultPlan plan;
    plan.failExecuteAt = 1;
    auto db = host_.Host().DB();
    // Swapped after the manager was fetched, so the send has to use the host's current database
    // and not one remembered earlier.
    host_.Host().ReplaceDB(host::MakeFaultDB(db, &plan));
    EXPECT_EQ(manager->SendSBInfo("{}"), -1);
    EXPECT_EQ(manager->GetErrorInfo()->GetErrorCode(), 1);
    // A result of 0 means the message begins with this text; the cause may follow it.
    EXPECT_EQ(manager->GetErrorInfo()->GetErrorMsg().rfind("发送申报信息到APP失败：", 0), 0u);
    // The real database must be back before Outbox reads, and before the local plan goes out of
    // scope.
    host_.Host().ReplaceDB(db);
    EXPECT_EQ(Outbox(), std::vector<TOutboxRow>{});
}

}  // namespace
}  // namespace taxdecl::test
