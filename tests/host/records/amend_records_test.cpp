// What the amendment relies on in the declaration store: a new record
// stored for the first time, the copy of a record's values, the current
// record, and numbers of an amendment.
#include "tests/host/records/declare_fixture.h"

namespace taxdecl::host::testing {
namespace {

// Runs the declaration service against the fixture's database and checks both the objects it
// returns and the SBZB rows behind them. NewDeclareInfo builds a record in memory, CopyFrom fills
// it from an existing one, and StoreDeclareInfo writes it and, once SBBZ is 1, gives it a number
// of its own in WYSBH. Numbers contain the time, so the tests that check them fix the clock before
// that store.
class AmendRecordsTest : public DeclareTest {};

TEST_F(AmendRecordsTest, ANewRecordIsInsertedByItsFirstStoreOnly) {
    auto record = service_->NewDeclareInfo("SB0603", 1, 2, "202401", "202402", "N-1");
    ASSERT_TRUE(record) << service_->GetErrorInfo()->GetErrorMsg();
    record->SetXZCS(1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZB"), 0);
    ASSERT_EQ(service_->StoreDeclareInfo(record.get(), false, 0), 0) << service_->GetErrorInfo()->GetErrorMsg();
    // The two numeric arguments land in SBLX (1) and SBCS (2) and the later month in SBYF, while
    // XZCS comes from the setter call above.
    EXPECT_EQ(Text("SELECT XZCS || '|' || SBLX || '|' || SBCS || '|' || SBYF || '|' || WYSBH || '|' || SBBZ || '|' || "
                   "BBMC FROM SBZB"),
              "1|1|2|202402|N-1|0|扣缴所得税报告表");
    // Stored again it updates; a second new record of the same key is refused.
    record->SetSBFKXX("x");
    // The object must remember that it has been stored: another insert would meet its own row and
    // fail as the twin's does below.
    ASSERT_EQ(service_->StoreDeclareInfo(record.get(), false, 0), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZB"), 1);
    auto twin = service_->NewDeclareInfo("SB0603", 1, 2, "202401", "202402", "N-1");
    twin->SetXZCS(1);
    EXPECT_EQ(service_->StoreDeclareInfo(twin.get(), false, 0), -1);
    EXPECT_NE(service_->GetErrorInfo()->GetErrorMsg().find("新建申报信息出错"), std::string::npos);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZB"), 1);

    EXPECT_FALSE(service_->NewDeclareInfo("SB0627", 1, 2, "202401", "202402", ""));
    EXPECT_FALSE(service_->NewDeclareInfo("SB0603", 1, 2, "2024", "202402", ""));
}

TEST_F(AmendRecordsTest, TheCurrentRecordIsTheHighestCountAndNothingIsCreated) {
    EXPECT_FALSE(service_->GetCurDeclareInfo("202401", "SB0603"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZB"), 0);
    AddRecord("202401", "SB0603", 0, 2, 3, 0, 0);
    // The higher count has the less advanced state (SBBZ 0 against 2), so the choice must go by
    // XZCS and not by state.
    AddRecord("202401", "SB0603", 1, 0, 0, 0, 0);
    AddRecord("202401", "SB0611", 0, 1, 0, 0, 0);
    auto current = service_->GetCurDeclareInfo("202401", "SB0603");
    ASSERT_TRUE(current);
    EXPECT_EQ(current->GetXZCS(), 1);
}

TEST_F(AmendRecordsTest, CopyTakesDataValuesAndLeavesLifecycleValues) {
    AddRecord("202401", "SB0603", 0, 2, 3, 1, 0);
    Exec(
        "UPDATE SBZB SET SBYF = '202402', SBCS = 1, YKKJE = 150, YKJE = 150, NSRS = 2, WJSE = 1.5, WYSBH = 'OLD', "
        "SBFKXX = '申报成功', JKZT = 1, KKFKXX = '扣款成功', SDXX = 'L'");
    auto source = service_->GetCurDeclareInfo("202401", "SB0603");
    // These two values are set on the object and never stored, so CopyFrom must read the source
    // object and not its row.
    source->SetZFSRE(Currency::FromYuan(18000));
    source->SetNSRC(3);
    // SBCS, SBYF and the number differ from the source's (2 against 1, 202412 against 202402, NEW
    // against OLD), so the checks show which side won.
    auto target = service_->NewDeclareInfo("SB0603", 1, 2, "202401", "202412", "NEW");
    target->CopyFrom(source.get());
    EXPECT_EQ(target->GetXZCS(), 0);  // the source's
    EXPECT_EQ(target->GetSBYF(), "202402");
    EXPECT_EQ(target->GetYKKJE(), Currency::FromYuan(150));
    EXPECT_EQ(target->GetZFSRE(), Currency::FromYuan(18000));
    EXPECT_EQ(target->GetNSRS(), 2);
    EXPECT_EQ(target->GetNSRC(), 3);
    EXPECT_DOUBLE_EQ(target->GetWJSE(), 1.5);
    EXPECT_EQ(target->GetBBMC(), source->GetBBMC());
    // Lifecycle values stay as the new record has them.
    EXPECT_EQ(target->GetSBLX(), 1);
    EXPECT_EQ(target->GetSBCS(), 2);
    EXPECT_EQ(target->GetWYSBH(), "NEW");
    EXPECT_EQ(target->GetSBBZ(), 0);
    EXPECT_EQ(target->GetSBZT(), 0);
    EXPECT_EQ(target->GetSBQD(), 0);
    EXPECT_EQ(target->GetSBFKXX(), "");
    EXPECT_EQ(target->GetJKZT(), 0);
    EXPECT_EQ(target->GetKKFKXX(), "");
    EXPECT_EQ(target->GetYKJE(), Currency());
    EXPECT_EQ(target->GetSDXX(), "");
    EXPECT_FALSE(target->GetCurInvalidInfo());
}

TEST_F(AmendRecordsTest, AnAmendmentGetsItsOwnNumberWhenFirstStoredAsGenerated) {
    AddRecord("202401", "SB0603", 0, 2, 3, 0, 0);
    Exec("UPDATE SBZB SET WYSBH = 'SB0603_91110000MA00000001_20240201101010000_0_01', SBCS = 1");
    auto original = service_->GetCurDeclareInfo("202401", "SB0603");
    auto amended = service_->NewDeclareInfo("SB0603", 1, 2, "202401", "202402", original->GetWYSBH());
    amended->SetXZCS(1);
    ASSERT_EQ(service_->StoreDeclareInfo(amended.get(), false, 0), 0);
    EXPECT_EQ(amended->GetWYSBH(), original->GetWYSBH());

    // While both hold one number, lookups find the amendment.
    auto list = service_->GetDeclareInfoList(1);
    // Lists run by ascending count, so the original stands before the amendment; a search that
    // stopped at the first match would return the original.
    int32_t at = list->IndexOfWYSBH(original->GetWYSBH());
    ASSERT_GE(at, 0);
    EXPECT_EQ(list->Item(at)->GetXZCS(), 1);

    clock::SetFixedNow(TDateTime::FromParts(2026, 12, 1, 8, 0, 0, 5));
    auto stored = service_->GetCurDeclareInfo("202401", "SB0603");
    stored->SetSBBZ(1);
    ASSERT_EQ(service_->StoreDeclareInfo(stored.get(), false, 0), 0);
    // The parts are the report code, the agent's NSRSBH, the fixed time down to the millisecond
    // (08:00:00.005 gives 080000005), XZCS 1 and SBCS 2 as two digits.
    EXPECT_EQ(stored->GetWYSBH(), "SB0603_91110000MA00000001_20261201080000005_1_02");
    EXPECT_EQ(Text("SELECT WYSBH FROM SBZB WHERE XZCS = 0"), original->GetWYSBH());
    // From then on the number is the library's to renew.
    stored->SetSBBZ(1);
    // A number made a day later would carry 20261202, so the unchanged value shows that no second
    // one was given.
    clock::SetFixedNow(TDateTime::FromParts(2026, 12, 2, 8, 0, 0, 5));
    ASSERT_EQ(service_->StoreDeclareInfo(stored.get(), false, 0), 0);
    EXPECT_EQ(stored->GetWYSBH(), "SB0603_91110000MA00000001_20261201080000005_1_02");
}

}  // namespace
}  // namespace taxdecl::host::testing

namespace taxdecl::host::testing {
namespace {

// With the clock held still, records of equal report, count and SBCS would get the same number.
// The first takes millisecond 005; the second finds 005 used in SBZB and 006 used as CXHWYSBH in
// the withdrawal log, and so gets 007. A number must be new against both tables.
TEST_F(AmendRecordsTest, RecordsNumberedInOneMillisecondGetDistinctNumbers) {
    clock::SetFixedNow(TDateTime::FromParts(2026, 12, 1, 8, 0, 0, 5));
    AddRecord("202401", "SB0603", 0, 0, 0, 0, 0);
    AddRecord("202402", "SB0603", 0, 0, 0, 0, 0);
    // The withdrawal log holds the next millisecond's number already.
    Exec(
        "INSERT INTO SBCXRZB (KJYWRID, SDYF, CXQWYSBH, CXHWYSBH) VALUES (:K, '202312', 'A', "
        "'SB0603_91110000MA00000001_20261201080000006_0_00')",
        {}, {{"K", agent_}});
    std::vector<std::string> numbers;
    for (const char* month : {"202401", "202402"}) {
        auto r = service_->GetCurDeclareInfo(month, "SB0603");
        r->SetSBBZ(1);
        ASSERT_EQ(service_->StoreDeclareInfo(r.get(), false, 0), 0);
        numbers.push_back(r->GetWYSBH());
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{"SB0603_91110000MA00000001_20261201080000005_0_00",
                                                 "SB0603_91110000MA00000001_20261201080000007_0_00"}));
}

}  // namespace
}  // namespace taxdecl::host::testing
