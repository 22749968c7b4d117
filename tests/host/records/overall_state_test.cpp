// The overall state (ZTZT) the host derives, the record tests on it, and
// the change mark the detail-table triggers keep for generated records.
#include "tests/host/records/declare_fixture.h"
#include "frame/f_ReportIntf.h"

namespace taxdecl::host::testing {
namespace {

struct TStateCase {
    const char* name;
    int32_t sbbz, sbzt, sbqd, sjbg;
    bool detail;  // a ZCGZXJMXB row of the month
    int32_t ztzt;
};

const TStateCase stateCases[] = {
    {"nothing entered", 0, 0, 0, 0, false, 0},
    {"entered, not generated", 0, 0, 0, 0, true, 1},
    {"generated", 1, 0, 0, 0, true, 3},
    {"generated, then changed", 1, 0, 0, 1, true, 1},
    {"generated, detail since removed", 1, 0, 0, 1, false, 1},
    {"failed declaration back to generated", 1, 4, 0, 0, true, 3},
    {"failed send undone", 1, 0, 0, 0, false, 3},
    {"media declared, withdrawable", 2, 0, 1, 0, true, 4},
    {"network declared, awaiting", 2, 5, 0, 0, true, 5},
    {"network locked, state not yet set", 2, 0, 0, 0, true, 5},
    {"media, authority processing", 2, 5, 1, 0, true, 5},
    {"received", 2, 1, 0, 0, true, 6},
    {"declared successfully", 2, 3, 0, 0, true, 7},
    {"declared successfully on media", 2, 3, 1, 0, true, 7},
    {"receipt failed while locked", 2, 2, 0, 0, true, 8},
    {"declaration failed while locked", 2, 4, 1, 0, true, 8},
    {"voided row", 3, 3, 0, 0, true, 99},
    // Back to generated after its void: it may be generated and declared
    // again.
    {"first declaration voided", 1, 6, 0, 0, true, 3},
    {"first declaration voided, then changed", 1, 6, 0, 1, true, 1},
    {"voided, state 6 while locked", 2, 6, 0, 0, true, 99},
};

std::string monthOf(size_t i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d", 2020 + static_cast<int>(i / 12), static_cast<int>(i % 12 + 1));
    return buf;
}

TEST_F(DeclareTest, OverallStateFollowsTheStoredValues) {
    // Detail rows first: added later they would mark generated records.
    for (size_t i = 0; i < std::size(stateCases); ++i)
        if (stateCases[i].detail) AddRow("ZCGZXJMXB", monthOf(i));
    for (size_t i = 0; i < std::size(stateCases); ++i) {
        const auto& c = stateCases[i];
        AddRecord(monthOf(i), "SB0603", 0, c.sbbz, c.sbzt, c.sbqd, c.sjbg);
    }
    auto all = service_->GetDeclareInfoList(0);
    ASSERT_EQ(all->Count(), static_cast<int32_t>(std::size(stateCases))) << Error();
    for (size_t i = 0; i < std::size(stateCases); ++i) {
        const auto& c = stateCases[i];
        SCOPED_TRACE(c.name);
        // A voided row is history: "find" leaves it out.
        auto found = c.sbbz == 3 ? all->Item(static_cast<int32_t>(i)) : Find(monthOf(i));
        ASSERT_TRUE(found) << Error();
        if (c.sbbz == 3) {
            EXPECT_FALSE(Find(monthOf(i)));
        }
        EXPECT_EQ(found->GetZTZT(), c.ztzt);
        EXPECT_EQ(all->Item(static_cast<int32_t>(i))->GetZTZT(), c.ztzt);  // the list reads the same
        bool test1 = c.ztzt == 0 || c.ztzt == 1 || c.ztzt == 3;
        bool test2 = c.ztzt >= 4 && c.ztzt <= 8;
        EXPECT_EQ(service_->RecordTest1(found.get()), test1);
        EXPECT_EQ(service_->RecordTest2(found.get()), test2);
        EXPECT_EQ(found->IsAwaitingFeedback(), c.ztzt >= 4 && c.ztzt <= 6);
    }
    EXPECT_FALSE(service_->RecordTest1(nullptr));
    EXPECT_FALSE(service_->RecordTest2(nullptr));
}

// Which rows make a not yet generated record "entered" (state 1).
TEST_F(DeclareTest, EnteredDataIsLookedForInTheCategorysTables) {
    struct Case {
        const char* bblb;
        const char* table;
        std::string sdyfOfRow;
        int32_t cbbz;
        bool otherAgent;
        int32_t ztzt;
    } cases[] = {
        {"SB0603", "ZCGZXJMXB", "202601", 0, false, 1},
        {"SB0603", "QNYCXSR", "202601", 0, false, 1},
        {"SB0603", "NTBCB", "202601", 0, false, 1},
        {"SB0603", "KJSDSBGB", "202601", 0, false, 0},  // report rows are no entered data
        {"SB0603", "XSGZRSDB", "202601", 0, false, 0},  // another category's table
        {"SB0603", "ZCGZXJMXB", "202602", 0, false, 0}, // another month
        {"SB0603", "ZCGZXJMXB", "202601", 1, false, 0}, // another partition
        {"SB0603", "ZCGZXJMXB", "202601", 0, true, 0},  // another agent
        {"SB0636", "XSGZRSDB", "202601", 0, false, 1},
        {"SB0611", "TSHYGZXJB", "202601", 0, false, 1},
        {"SB0639", "SHGXHLMXB", "202601", 0, false, 1},
        {"SB0636", "TSHYGZXJB", "202601", 0, false, 0},
    };
    int32_t other = AddAgent("另一公司", "91110000MA00000002", "310101");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bblb) + " " + c.table + " " + c.sdyfOfRow);
        Exec("DELETE FROM SBZB");
        for (const char* t : {"ZCGZXJMXB", "QNYCXSR", "NTBCB", "KJSDSBGB", "XSGZRSDB", "TSHYGZXJB", "SHGXHLMXB"})
            Exec(std::string("DELETE FROM ") + t);
        AddRecord("202601", c.bblb, 0, 0, 0, 0, 0);
        AddRow(c.table, c.sdyfOfRow, "0101", c.cbbz, c.otherAgent ? other : 0);
        auto found = Find("202601", c.bblb);
        ASSERT_TRUE(found) << Error();
        EXPECT_EQ(found->GetZTZT(), c.ztzt);
    }
}

TEST_F(DeclareTest, InBimsModeTheWithholdingRecordAlsoCountsSharesAndIndustries) {
    AddRecord("202601", "SB0603", 0, 0, 0, 0, 0);
    AddRow("TSHYGZXJB", "202601");
    EXPECT_EQ(Find("202601")->GetZTZT(), 0);
    Set("BIMSMode", "1");
    EXPECT_EQ(Find("202601")->GetZTZT(), 1);
}

// A generated record goes back to "entered" whenever its month's detail
// data change; a generation's store makes it "generated" again.
TEST_F(DeclareTest, DetailChangesAfterGenerationMarkTheRecordChanged) {
    auto generate = [&] {
        auto info = service_->GetOrCreateDeclareInfo("202611", "SB0603");
        ASSERT_TRUE(info) << Error();
        info->SetSBBZ(1);
        ASSERT_EQ(service_->StoreDeclareInfo(info.get(), true, 0), 0) << Error();
        EXPECT_EQ(info->GetZTZT(), 3);
        EXPECT_EQ(Find("202611")->GetZTZT(), 3);
    };
    auto state = [&] { return Find("202611")->GetZTZT(); };

    ASSERT_TRUE(service_->GetOrCreateDeclareInfo("202611", "SB0603"));
    EXPECT_EQ(state(), 0);
    AddRow("ZCGZXJMXB", "202611");
    EXPECT_EQ(state(), 1);
    generate();

    AddRow("QNYCXSR", "202611", "0103");
    EXPECT_EQ(state(), 1);
    generate();
    Exec("UPDATE ZCGZXJMXB SET SRE = 100 WHERE SDYF = '202611'");
    EXPECT_EQ(state(), 1);
    generate();
    Exec("DELETE FROM QNYCXSR WHERE SDYF = '202611'");
    EXPECT_EQ(state(), 1);
    generate();
    // Moving a row out of the month marks the month it left.
    Exec("UPDATE ZCGZXJMXB SET SDYF = '202610' WHERE SDYF = '202611'");
    EXPECT_EQ(state(), 1);
    generate();

    // Another month, another agent and another category leave it alone.
    AddRow("ZCGZXJMXB", "202612");
    AddRow("ZCGZXJMXB", "202611", "0101", 0, AddAgent("另一公司", "91110000MA00000002", "310101"));
    AddRow("XSGZRSDB", "202611");
    EXPECT_EQ(state(), 3);
}

TEST_F(DeclareTest, OnlyAGenerationsStoreClearsTheChangeMark) {
    AddRecord("202611", "SB0603", 0, 1, 0, 0, 0);
    auto stale = Find("202611");
    ASSERT_TRUE(stale);
    AddRow("ZCGZXJMXB", "202611");  // the trigger marks the row
    EXPECT_EQ(stale->GetZTZT(), 3);  // read before the change

    // A store of other values keeps the mark the trigger set.
    stale->SetSCXX("提示");
    ASSERT_EQ(service_->StoreDeclareInfo(stale.get(), false, 0), 0) << Error();
    EXPECT_EQ(Count("SELECT SJBG FROM SBZB"), 1);
    EXPECT_EQ(stale->GetZTZT(), 1);  // the store read the mark back
    EXPECT_EQ(Find("202611")->GetZTZT(), 1);

    // Locking for declaration and undoing a failed send keep it too.
    auto info = Find("202611");
    info->SetSBBZ(2);
    info->SetSBZT(5);
    ASSERT_EQ(service_->StoreDeclareInfo(info.get(), true, 0), 0) << Error();
    EXPECT_EQ(info->GetZTZT(), 5);
    info->SetSBZT(0);
    info->SetSBBZ(1);
    ASSERT_EQ(service_->StoreDeclareInfo(info.get(), true, 0), 0) << Error();
    EXPECT_EQ(Count("SELECT SJBG FROM SBZB"), 1);
    EXPECT_EQ(Find("202611")->GetZTZT(), 1);

    // The generation's store clears it.
    info = Find("202611");
    info->SetSBBZ(1);
    ASSERT_EQ(service_->StoreDeclareInfo(info.get(), true, 0), 0) << Error();
    EXPECT_EQ(Count("SELECT SJBG FROM SBZB"), 0);
    EXPECT_EQ(Find("202611")->GetZTZT(), 3);
}

}  // namespace
}  // namespace taxdecl::host::testing
