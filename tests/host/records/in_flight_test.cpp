// The lock of a record and its in-flight marker: of two runs holding the
// same generated record only one locks it; the marker names the locking
// run and goes with the answer, the undo or the settling of a dead run.
#include "host/records/f_InFlight.h"
#include "tests/host/records/declare_fixture.h"

namespace taxdecl::host::testing {
namespace {

class InFlightTest : public DeclareTest {
protected:
    void SetUp() override {
        DeclareTest::SetUp();
        clock::SetFixedNow(*TDateTime::FromParts(2026, 12, 15, 10, 0, 0, 0));
        AddRecord("202611", "SB0603", 0, 1, 0, 0, 0);
        Exec("UPDATE SBZB SET WYSBH='W1'");
    }
    int32_t Lock(IDeclareInfo* info, int32_t channel = 0) {
        info->SetSBBZ(2);
        info->SetSBZT(channel == 0 ? 5 : 0);
        info->SetSBQD(channel);
        return service_->StoreDeclareInfo(info, false, 0);
    }
    std::string Marker() { return Text("SELECT ZTRUN || '|' || ZTSJ || '|' || ZTFS FROM SBZB"); }
};

TEST_F(InFlightTest, OfTwoRunsHoldingTheRecordOnlyOneLocksIt) {
    auto first = Find("202611"), second = Find("202611");
    ASSERT_EQ(Lock(first.get()), 0) << Error();
    EXPECT_EQ(Marker(), CurrentRunId() + "|2026-12-15 10:00:00.000|");
    const std::string row = Text("SELECT SBBZ || SBZT || SBQD || SBSJ || BMBH FROM SBZB");

    second->SetBMBH("other run");
    EXPECT_EQ(Lock(second.get()), -1);
    EXPECT_NE(Error().find("已被另一次申报锁定"), std::string::npos) << Error();
    EXPECT_EQ(Text("SELECT SBBZ || SBZT || SBQD || SBSJ || BMBH FROM SBZB"), row);
    EXPECT_EQ(Marker(), CurrentRunId() + "|2026-12-15 10:00:00.000|");

    // The locking run's undo clears the marker; a locked record stored
    // again (feedback) keeps it.
    first->SetSBFKXX("processing");
    ASSERT_EQ(service_->StoreDeclareInfo(first.get(), true, 0), 0);
    EXPECT_EQ(Marker(), CurrentRunId() + "|2026-12-15 10:00:00.000|");
    first->SetSBBZ(1);
    first->SetSBZT(0);
    ASSERT_EQ(service_->StoreDeclareInfo(first.get(), true, 0), 0);
    EXPECT_EQ(Marker(), "||");
}

// Feedback, a withdrawal or an undo read the record before changing its
// flag or state: a second run that read it before the first changed it
// finds it moved on and changes nothing; a store that leaves flag and
// state alone is not held back.
TEST_F(InFlightTest, OfTwoRunsChangingTheStateOnlyTheFirstApplies) {
    struct TCase {
        const char* name;
        int32_t sbbz, sbzt;             // what both runs read
        int32_t firstSBBZ, firstSBZT;   // what the first stores
        int32_t secondSBBZ, secondSBZT;  // what the second tries
        bool renumber;                   // the first gives a new number (a withdrawal)
    };
    const TCase cases[] = {
        {"feedback of a network declaration", 2, 5, 2, 3, 2, 3, false},
        {"withdrawal of a media declaration", 2, 0, 1, 0, 1, 0, true},
        {"feedback after a withdrawal", 2, 0, 1, 0, 2, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("UPDATE SBZB SET SBBZ=" + std::to_string(c.sbbz) + ", SBZT=" + std::to_string(c.sbzt) +
             ", SBQD=1, WYSBH='W1', SBFKXX=''");
        service_->ReloadDeclareInfoList();
        auto first = Find("202611"), second = Find("202611");
        first->SetSBBZ(c.firstSBBZ);
        first->SetSBZT(c.firstSBZT);
        if (c.renumber) first->SetWYSBH("W2");
        ASSERT_EQ(service_->StoreDeclareInfo(first.get(), false, 0), 0) << Error();
        const std::string row = Text("SELECT SBBZ || '|' || SBZT || '|' || WYSBH || '|' || SBFKXX FROM SBZB");

        second->SetSBBZ(c.secondSBBZ);
        second->SetSBZT(c.secondSBZT);
        second->SetSBFKXX("second run");
        EXPECT_EQ(service_->StoreDeclareInfo(second.get(), false, 0), -1);
        EXPECT_NE(Error().find("已被另一次运行改变"), std::string::npos) << Error();
        EXPECT_EQ(Text("SELECT SBBZ || '|' || SBZT || '|' || WYSBH || '|' || SBFKXX FROM SBZB"), row);

        // Read again, the record takes the change; so does a store of
        // values alone from a record read before.
        auto again = Find("202611");
        again->SetSBFKXX("read again");
        EXPECT_EQ(service_->StoreDeclareInfo(again.get(), false, 0), 0) << Error();
        auto stale = Find("202611");
        stale->SetSBFKXX("values only");
        EXPECT_EQ(service_->StoreDeclareInfo(stale.get(), false, 0), 0) << Error();
        EXPECT_EQ(Text("SELECT SBFKXX FROM SBZB"), "values only");
    }
}

TEST_F(InFlightTest, OnlyANetworkLockWaitsForAnAnswer) {
    auto info = Find("202611");
    ASSERT_EQ(Lock(info.get(), 1), 0) << Error();
    EXPECT_EQ(Count("SELECT SBBZ FROM SBZB"), 2);
    EXPECT_EQ(Marker(), "||");
}

TEST_F(InFlightTest, TheUploadAndTheAnswerOfThisRunMoveTheMarker) {
    auto info = Find("202611");
    ASSERT_EQ(Lock(info.get()), 0) << Error();
    std::string error;
    ASSERT_TRUE(MarkUploadStarted(DB().get(), "W1", error)) << error;
    std::vector<TInFlightRecord> found;
    ASSERT_TRUE(ReadInFlight(DB().get(), agent_, found, error)) << error;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].WYSBH, "W1");
    EXPECT_EQ(found[0].Run, CurrentRunId());
    EXPECT_GT(found[0].UploadMs, WallClockMs() - 60000);
    // Another run's marker is not this run's to clear.
    Exec("UPDATE SBZB SET ZTRUN='other'");
    ASSERT_TRUE(ClearInFlightByNumber(DB().get(), "W1", error)) << error;
    EXPECT_NE(Marker(), "||");
    Exec("UPDATE SBZB SET ZTRUN=:RUN", {{"RUN", CurrentRunId()}});
    ASSERT_TRUE(ClearInFlightByNumber(DB().get(), "W1", error)) << error;
    EXPECT_EQ(Marker(), "||");
    EXPECT_EQ(Count("SELECT SBBZ FROM SBZB"), 2);
}

TEST_F(InFlightTest, SettlingTakesOnlyTheMarkerThatWasRead) {
    auto info = Find("202611");
    ASSERT_EQ(Lock(info.get()), 0) << Error();
    std::vector<TInFlightRecord> found;
    std::string error;
    ASSERT_TRUE(ReadInFlight(DB().get(), agent_, found, error)) << error;
    ASSERT_EQ(found.size(), 1u);
    TInFlightRecord stale = found[0];
    stale.Run = "gone";
    EXPECT_EQ(SettleInFlight(DB().get(), stale, false, error), 0);
    EXPECT_EQ(Count("SELECT SBBZ FROM SBZB"), 2);

    EXPECT_EQ(SettleInFlight(DB().get(), found[0], true, error), 1) << error;
    EXPECT_EQ(Text("SELECT SBBZ || '|' || SBZT || '|' || ZTRUN FROM SBZB"), "2|5|");
    Exec("UPDATE SBZB SET ZTRUN='dead'");
    found[0].Run = "dead";
    EXPECT_EQ(SettleInFlight(DB().get(), found[0], false, error), 1) << error;
    EXPECT_EQ(Text("SELECT SBBZ || '|' || SBZT || '|' || SBSJ || '|' || ZTRUN FROM SBZB"), "1|0||");
}

TEST_F(InFlightTest, ARunIsAliveOnlyWhileItsProcessIs) {
    EXPECT_TRUE(RunIsAlive(CurrentRunId()));
    std::string id = CurrentRunId();
    auto boot = id.substr(0, id.find(':'));
    for (const std::string& gone :
         {std::string("other-boot") + id.substr(id.find(':')), boot + ":" + std::to_string(getpid()) + ":1",
          boot + ":999999999:1", std::string("nonsense"), std::string()})
        EXPECT_FALSE(RunIsAlive(gone)) << gone;
}

}  // namespace
}  // namespace taxdecl::host::testing
