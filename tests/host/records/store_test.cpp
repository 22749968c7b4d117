// Creating, finding, storing and deleting declaration records.
#include "tests/host/records/declare_fixture.h"
#include "host/records/f_DateText.h"

namespace taxdecl::host::testing {
namespace {

// Gives a time from its parts. The result of FromParts is dereferenced unchecked, so the parts
// must form a real date and time.
TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms) {
    return *TDateTime::FromParts(y, mo, d, h, mi, s, ms);
}

// Covers both paths of GetOrCreateDeclareInfo: a month without a row gets an empty one, and a
// month with rows gets the existing record back.
TEST_F(DeclareTest, CreatedRecordStartsEmptyAndIsCreatedOnce) {
    auto info = service_->GetOrCreateDeclareInfo("202611", "SB0603");
    ASSERT_TRUE(info) << Error();
    EXPECT_EQ(info->GetKJYWRID(), agent_);
    EXPECT_EQ(info->GetSDYF(), "202611");
    EXPECT_EQ(info->GetBBLB(), "SB0603");
    EXPECT_EQ(info->GetBBMC(), "扣缴所得税报告表");
    EXPECT_EQ(info->GetXZCS(), 0);
    EXPECT_EQ(info->GetSBBZ(), 0);
    EXPECT_EQ(info->GetSBZT(), 0);
    // The smallest time stands for "not yet happened", so a new record has neither a declaration
    // nor a feedback time.
    EXPECT_TRUE(info->GetSBSJ().IsMin());
    EXPECT_TRUE(info->GetFKSJ().IsMin());
    EXPECT_EQ(info->GetYKKJE(), Currency());
    EXPECT_EQ(info->GetZTZT(), 0);
    EXPECT_FALSE(info->GetCurInvalidInfo());
    EXPECT_EQ(info->GetInvalidInfos()->Count(), 0);

    // The second call must find the row the first one inserted; the count below would be 2 if it
    // inserted again.
    ASSERT_TRUE(service_->GetOrCreateDeclareInfo("202611", "SB0603"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZB"), 1);

    // The record with the highest amendment count is the month's record.
    AddRecord("202611", "SB0603", 1, 0, 0, 0, 0);
    // Rows with counts 0 and 1 now exist for the month. The one with 1 is answered, and no third
    // row appears.
    auto amended = service_->GetOrCreateDeclareInfo("202611", "SB0603");
    ASSERT_TRUE(amended);
    EXPECT_EQ(amended->GetXZCS(), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZB"), 2);

    // A supported category without a name of its own answers its code as the name, as SB0639 does.
    struct {
        const char* bblb;
        const char* bbmc;
    } names[] = {{"SB0636", "限售股转让所得报告表"}, {"SB0611", "特定行业工资薪金报告表"}, {"SB0639", "SB0639"}};
    for (const auto& n : names) {
        auto other = service_->GetOrCreateDeclareInfo("202611", n.bblb);
        ASSERT_TRUE(other) << Error();
        EXPECT_EQ(other->GetBBMC(), n.bbmc);
    }
}

// Each case has one bad argument, so its message shows which check refused it. Both checks are
// strict: year 0 is no valid month although 000012 has six digits, and the lower-case sb0603 is
// not taken for SB0603.
TEST_F(DeclareTest, CreationRefusesBadMonthsAndCategories) {
    struct Case {
        const char* sdyf;
        const char* bblb;
        const char* message;
    } cases[] = {
        {"2026", "SB0603", "所得月份[2026]无效，应为六位的年月（yyyymm）。"},
        {"202613", "SB0603", "所得月份[202613]无效，应为六位的年月（yyyymm）。"},
        {"202600", "SB0603", "所得月份[202600]无效，应为六位的年月（yyyymm）。"},
        {"2026-1", "SB0603", "所得月份[2026-1]无效，应为六位的年月（yyyymm）。"},
        {"000012", "SB0603", "所得月份[000012]无效，应为六位的年月（yyyymm）。"},
        {"", "SB0603", "所得月份[]无效，应为六位的年月（yyyymm）。"},
        {"202611", "SB0627", "不支持的报表类别[SB0627]。"},
        {"202611", "sb0603", "不支持的报表类别[sb0603]。"},
        {"202611", "SB0603' OR '1'='1", "不支持的报表类别[SB0603' OR '1'='1]。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sdyf) + " " + c.bblb);
        EXPECT_FALSE(service_->GetOrCreateDeclareInfo(c.sdyf, c.bblb));
        // A refusal is told by a null record together with error code 1, and the message repeats
        // the argument as it was given.
        EXPECT_EQ(service_->GetErrorInfo()->GetErrorCode(), 1);
        EXPECT_EQ(Error(), c.message);
    }
    // The checks come before the insert, so a refused call leaves no row.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZB"), 0);
}

// Without an agent the calls answer differently: creation gives null, the list is empty but not
// null, so callers can still ask its count, and reloading gives -1.
TEST_F(DeclareTest, NoAgentNoRecords) {
    Exec("DELETE FROM KJYWRXX");
    EXPECT_FALSE(service_->GetOrCreateDeclareInfo("202611", "SB0603"));
    EXPECT_EQ(Error(), "没有选择扣缴义务人，不能处理申报信息。");
    EXPECT_EQ(service_->GetDeclareInfoList(0)->Count(), 0);
    EXPECT_EQ(service_->ReloadDeclareInfoList(), -1);
}

TEST_F(DeclareTest, EveryValueSurvivesAStoreWithQuotesAndExactMoney) {
    auto info = service_->GetOrCreateDeclareInfo("202611", "SB0603");
    ASSERT_TRUE(info) << Error();
    // Holds both kinds of quote, a semicolon and a comment mark. Put into an SQL statement
    // unescaped, it would end the literal early and break the store or lose text.
    const std::string quoted = "O'Brien's \"fkxx\"; DROP TABLE SBZB; --";
    info->SetSBYF("202612");
    info->SetSBCS(3);
    info->SetSBLX(1);
    info->SetSBBZ(2);
    info->SetSBZT(5);
    info->SetSBQD(1);
    info->SetSBSJ(At(2026, 12, 5, 10, 20, 30, 456));
    info->SetFKQD(1);
    info->SetSBFKXX("申报反馈：" + quoted);
    info->SetFKLYXX(quoted);
    info->SetJKZT(3);
    info->SetKKFKXX("扣款'成功'");
    // The scaled form counts ten-thousandths of a yuan: 12345678 is 1234.5678 and 5000 is 0.5.
    info->SetYKKJE(Currency::FromScaled(12345678));  // 1234.5678
    info->SetYKJE(Currency::FromScaled(5000));       // 0.50
    info->SetNSRS(42);
    info->SetWJSE(12.25);
    info->SetWYSBH("SB0603_91110000MA00000001_20261205102030456_1_03");
    info->SetBMBH("B'01");
    info->SetSDXX("锁定");
    info->SetZFSRE(Currency::FromScaled(-10001));
    info->SetNSRC(84);
    info->SetSCXX("生成'提示'");
    ASSERT_EQ(service_->StoreDeclareInfo(info.get(), false, 0), 0) << Error();

    // The row as stored: times as text, the smallest time as '', money in yuan.
    EXPECT_EQ(Text("SELECT SBSJ FROM SBZB"), "2026-12-05 10:20:30.456");
    EXPECT_EQ(Text("SELECT FKSJ FROM SBZB"), "");
    // Money is stored as a real number in yuan, not as the scaled integer. Four decimals are
    // printed because that is the finest step the scaled form knows, as in -10001, which is
    // -1.0001.
    EXPECT_EQ(Text("SELECT typeof(YKKJE) FROM SBZB"), "real");
    EXPECT_EQ(Text("SELECT printf('%.4f', YKKJE) FROM SBZB"), "1234.5678");
    EXPECT_EQ(Text("SELECT printf('%.4f', ZFSRE) FROM SBZB"), "-1.0001");
    EXPECT_EQ(Text("SELECT FKLYXX FROM SBZB"), quoted);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZB"), 1);

    auto back = Find("202611");
    ASSERT_TRUE(back) << Error();
    // The search answers another object, so the values checked below come from the row and not
    // from the record that was just filled.
    EXPECT_NE(back.get(), info.get());
    EXPECT_EQ(back->GetSBYF(), "202612");
    EXPECT_EQ(back->GetSBCS(), 3);
    EXPECT_EQ(back->GetSBLX(), 1);
    EXPECT_EQ(back->GetSBBZ(), 2);
    EXPECT_EQ(back->GetSBZT(), 5);
    EXPECT_EQ(back->GetSBQD(), 1);
    EXPECT_EQ(back->GetSBSJ(), At(2026, 12, 5, 10, 20, 30, 456));
    EXPECT_EQ(back->GetFKQD(), 1);
    // FKSJ was not set before the store; the empty text in its column must read back as the
    // smallest time.
    EXPECT_TRUE(back->GetFKSJ().IsMin());
    EXPECT_EQ(back->GetSBFKXX(), "申报反馈：" + quoted);
    EXPECT_EQ(back->GetFKLYXX(), quoted);
    EXPECT_EQ(back->GetJKZT(), 3);
    EXPECT_EQ(back->GetKKFKXX(), "扣款'成功'");
    EXPECT_EQ(back->GetYKKJE(), Currency::FromScaled(12345678));
    EXPECT_EQ(back->GetYKJE(), Currency::FromScaled(5000));
    // Scaled 10000 is one yuan, and half a yuan must be less. Reading the column on the wrong
    // scale would turn 0.5 into a far larger or smaller amount.
    EXPECT_LT(back->GetYKJE(), Currency::FromScaled(10000));
    EXPECT_EQ(back->GetNSRS(), 42);
    EXPECT_DOUBLE_EQ(back->GetWJSE(), 12.25);
    EXPECT_EQ(back->GetWYSBH(), "SB0603_91110000MA00000001_20261205102030456_1_03");
    EXPECT_EQ(back->GetBMBH(), "B'01");
    EXPECT_EQ(back->GetSDXX(), "锁定");
    EXPECT_EQ(back->GetZFSRE(), Currency::FromScaled(-10001));
    EXPECT_EQ(back->GetNSRC(), 84);
    EXPECT_EQ(back->GetSCXX(), "生成'提示'");
    // The overall state follows from the stored values: SBBZ 2 with SBZT 5 gives 5.
    EXPECT_EQ(back->GetZTZT(), 5);

    // A feedback time and a time reset to the smallest value.
    back->SetFKSJ(At(2026, 12, 6, 0, 0, 0, 0));
    // Setting the smallest time has to empty a column that already holds a time; otherwise the old
    // declaration time would stay in the row.
    back->SetSBSJ(TDateTime::Min());
    ASSERT_EQ(service_->StoreDeclareInfo(back.get(), false, 0), 0) << Error();
    EXPECT_EQ(Text("SELECT FKSJ FROM SBZB"), "2026-12-06 00:00:00.000");
    EXPECT_EQ(Text("SELECT SBSJ FROM SBZB"), "");
    EXPECT_TRUE(Find("202611")->GetSBSJ().IsMin());
}

// Parts missing from the text count as zero. Text that is empty or names no real date, such as
// month 13, gives the smallest time, which callers must be ready to meet since no error is raised.
TEST_F(DeclareTest, DateTextReadsShortFormsAndRefusesNonsense) {
    EXPECT_EQ(DateTimeFromText("2026-12-05"), At(2026, 12, 5, 0, 0, 0, 0));
    EXPECT_EQ(DateTimeFromText("2026-12-05 10:20:30"), At(2026, 12, 5, 10, 20, 30, 0));
    EXPECT_TRUE(DateTimeFromText("").IsMin());
    EXPECT_TRUE(DateTimeFromText("2026-13-05").IsMin());
    EXPECT_TRUE(DateTimeFromText("nonsense").IsMin());
    EXPECT_EQ(DateTimeToText(TDateTime::Min()), "");
}

// The name comes from one of two sources: the text set with SetSBZTMC, or, when there is none, the
// name that belongs to SBZT. States outside 0 to 6 have an empty name.
TEST_F(DeclareTest, StateNameIsTheStatesUnlessTheLibrarySetOne) {
    struct {
        int32_t sbzt;
        const char* name;
    } names[] = {{0, "未反馈"}, {1, "接收成功"}, {2, "接收失败"}, {3, "申报成功"}, {4, "申报失败"},
                 {5, "局端数据处理中"}, {6, "申报作废"}, {7, ""}, {-1, ""}};
    auto info = service_->GetOrCreateDeclareInfo("202611", "SB0603");
    ASSERT_TRUE(info);
    for (const auto& n : names) {
        info->SetSBZT(n.sbzt);
        EXPECT_EQ(info->GetSBZTMC(), n.name) << n.sbzt;
    }
    // The state is set before the name because setting a state drops a name set earlier; in the
    // other order the text would be lost.
    info->SetSBZT(0);
    info->SetSBZTMC("生成失败");
    EXPECT_EQ(info->GetSBZTMC(), "生成失败");
    ASSERT_EQ(service_->StoreDeclareInfo(info.get(), false, 0), 0) << Error();
    EXPECT_EQ(Text("SELECT SBZTMC FROM SBZB"), "生成失败");
    auto back = Find("202611");
    // A name that was set is stored with the row, so it outlives the object.
    EXPECT_EQ(back->GetSBZTMC(), "生成失败");
    // A new state ends what the name told of.
    back->SetSBZT(3);
    EXPECT_EQ(back->GetSBZTMC(), "申报成功");
    back->SetSBZTMC("生成失败");
    // Setting SBBZ drops the name as well. SBZT is still 3 from above, so that state's name shows
    // again.
    back->SetSBBZ(1);
    EXPECT_EQ(back->GetSBZTMC(), "申报成功");
    back->SetSBZTMC("");
    ASSERT_EQ(service_->StoreDeclareInfo(back.get(), false, 0), 0) << Error();
    // With no name set, the column stays empty; the name derived from state 3 is not written into
    // the row.
    EXPECT_EQ(Text("SELECT SBZTMC FROM SBZB"), "");
}

// A store or delete needs a record of the current agent whose row still exists. The agent is
// compared when the call is made, so a record read earlier is refused once another agent is
// chosen.
TEST_F(DeclareTest, StoreRefusesOtherAgentsAndVanishedRows) {
    auto info = service_->GetOrCreateDeclareInfo("202611", "SB0603");
    ASSERT_TRUE(info);
    int32_t other = AddAgent("另一公司", "91110000MA00000002", "310101");
    UseAgent(other);
    info->SetSBBZ(2);
    EXPECT_EQ(service_->StoreDeclareInfo(info.get(), true, 0), -1);
    EXPECT_EQ(Error(), "所得月份[202611]报表类别[SB0603]更正次数[0]的申报信息属于扣缴义务人[" + std::to_string(agent_) +
                           "]，不是当前扣缴义务人[" + std::to_string(other) + "]，不能保存。");
    EXPECT_EQ(service_->DeleteDeclareInfo(info.get(), true, 0), -1);
    // The changed SBBZ lives only in the object: the refused store left the row at 0, and the
    // refused delete left it in place.
    EXPECT_EQ(Count("SELECT SBBZ FROM SBZB"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZB"), 1);

    UseAgent(agent_);
    // The row goes while the object still exists, as when a caller holds a record for too long.
    Exec("DELETE FROM SBZB");
    EXPECT_EQ(service_->StoreDeclareInfo(info.get(), true, 0), -1);
    EXPECT_EQ(Error(), "所得月份[202611]报表类别[SB0603]更正次数[0]的申报信息已不存在，不能保存。");
    EXPECT_EQ(service_->DeleteDeclareInfo(info.get(), false, 0), -1);
    EXPECT_EQ(Error(), "所得月份[202611]报表类别[SB0603]更正次数[0]的申报信息已不存在，不能删除。");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZB"), 0);  // a store never creates a row

    // A null record is answered with an error, not a crash.
    EXPECT_EQ(service_->StoreDeclareInfo(nullptr, false, 0), -1);
    EXPECT_EQ(Error(), "没有指定申报信息。");
}

// A clone has its own values but stands for the same row, so storing it updates that row. Setters
// on either object reach neither the other object nor the database.
TEST_F(DeclareTest, CloneIsDetachedAndStoresOnlyWhenAsked) {
    auto info = service_->GetOrCreateDeclareInfo("202611", "SB0603");
    ASSERT_TRUE(info);
    info->SetNSRS(7);
    info->SetSBSJ(At(2026, 12, 1, 8, 0, 0, 0));
    auto copy = info->Clone();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), info.get());
    EXPECT_EQ(copy->GetNSRS(), 7);
    EXPECT_EQ(copy->GetSBSJ(), At(2026, 12, 1, 8, 0, 0, 0));
    EXPECT_EQ(copy->GetBBMC(), "扣缴所得税报告表");
    copy->SetNSRS(9);
    copy->GetHZInfos()->Delete(0);
    EXPECT_EQ(info->GetNSRS(), 7);
    // Still 0: neither the 7 of the original nor the 9 of the copy has been stored yet.
    EXPECT_EQ(Count("SELECT NSRS FROM SBZB"), 0);
    ASSERT_EQ(service_->StoreDeclareInfo(copy.get(), false, 0), 0) << Error();
    EXPECT_EQ(Count("SELECT NSRS FROM SBZB"), 9);
    // The row now holds 9, but the original is not brought up to date. Storing it afterwards would
    // write its 7 over the 9.
    EXPECT_EQ(info->GetNSRS(), 7);
}

// The second argument of DeleteDeclareInfo decides whether report rows go too. They are chosen by
// month, partition and agent: of the five rows below two match, and the other three each differ in
// one of these.
TEST_F(DeclareTest, DeleteTakesTheMonthsReportRowsOnlyWhenAsked) {
    auto info = service_->GetOrCreateDeclareInfo("202611", "SB0603");
    ASSERT_TRUE(info);
    // The row is tied to the record by SBZBID; deleting the record has to take it along even when
    // report rows are kept.
    Exec("INSERT INTO SBZFXX (SBZBID, KJYWRID, WYSBH) SELECT ID, KJYWRID, 'x' FROM SBZB");
    EXPECT_EQ(Find("202611")->GetInvalidInfos()->Count(), 1);
    EXPECT_EQ(Find("202611")->GetCurInvalidInfo()->GetWYSBH(), "x");
    AddRow("KJSDSBGB", "202611");
    AddRow("KJSDSBGB", "202611", "0103");
    AddRow("KJSDSBGB", "202610");
    AddRow("KJSDSBGB", "202611", "0101", 1);  // another partition
    AddRow("KJSDSBGB", "202611", "0101", 0, AddAgent("另一公司", "91110000MA00000002", "310101"));
    AddRow("ZCGZXJMXB", "202611");

    ASSERT_EQ(service_->DeleteDeclareInfo(info.get(), false, 0), 0) << Error();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZB"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZFXX"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM KJSDSBGB"), 5);

    // The first delete removed the record's row, so a new one is created; deleting through the old
    // object would be refused as vanished.
    info = service_->GetOrCreateDeclareInfo("202611", "SB0603");
    ASSERT_EQ(service_->DeleteDeclareInfo(info.get(), true, 0), 0) << Error();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZB"), 0);
    // Five rows less the two of this month, partition and agent.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM KJSDSBGB"), 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM KJSDSBGB WHERE SDYF='202611' AND CBBZ=0 AND KJYWRID=" +
                    std::to_string(agent_)), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ZCGZXJMXB"), 1);  // entered data stay

    // The restricted-share report table holds what the user entered:
    // dropping the record keeps it.
    auto xsg = service_->GetOrCreateDeclareInfo("202611", "SB0636");
    // The flag is true here too, yet the row must survive: for this category the report table is
    // also the entry table, and its data could not be generated again.
    AddRow("XSGZRSDB", "202611");
    ASSERT_EQ(service_->DeleteDeclareInfo(xsg.get(), true, 0), 0) << Error();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZB"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM XSGZRSDB"), 1);
}

// Of the four rows added first, two count. The row of 202610 and the one in partition 1 are left
// out.
TEST_F(DeclareTest, SummaryLineOfACategoryCountsItsReportRows) {
    struct {
        const char* bblb;
        const char* table;
        const char* name;
    } cases[] = {{"SB0636", "XSGZRSDB", "限售股转让所得报告表"},
                 {"SB0611", "TSHYGZXJB", "特定行业工资薪金报告表"},
                 {"SB0639", "SHGXHLMXB", "SB0639"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bblb);
        auto info = service_->GetOrCreateDeclareInfo("202611", c.bblb);
        ASSERT_TRUE(info) << Error();
        AddRow(c.table, "202611");
        AddRow(c.table, "202611", "0101", 0, 0, 2);
        AddRow(c.table, "202610");
        AddRow(c.table, "202611", "0101", 1);
        auto lines = info->GetHZInfos();
        ASSERT_EQ(lines->Count(), 1);
        auto line = lines->Item(0);
        EXPECT_EQ(line->GetName(), c.name);
        EXPECT_EQ(line->RecordCount(), 2);
        // A summary line keeps the count it has read. The third matching row shows only after
        // Refresh, so a caller must refresh after changing the table.
        AddRow(c.table, "202611", "0101", 0, 0, 3);
        EXPECT_EQ(line->RecordCount(), 2);  // until refreshed
        EXPECT_EQ(line->Refresh(0), 0);
        EXPECT_EQ(line->RecordCount(), 3);
        // The record hands out the same list each time, so lines removed or added through one
        // reference are seen through the next.
        EXPECT_EQ(info->GetHZInfos().get(), lines.get());
        lines->Delete(0);
        EXPECT_EQ(info->GetHZInfos()->Count(), 0);
        // The line removed above is still held by the local pointer and can be put back. Adding
        // null is ignored, so the count is 1 and not 2.
        lines->Add(line.get());
        lines->Add(nullptr);
        EXPECT_EQ(info->GetHZInfos()->Count(), 1);
    }
}

// The withholding report's lines follow the report management's item
// managers, one per income item.
TEST_F(DeclareTest, SummaryLinesOfTheWithholdingReportFollowTheItemManagers) {
    auto factory = host_->Host().Factory();
    // Uses the service if it is already registered and creates it if not. A build without it, or
    // without item managers, skips the test because there would be nothing to compare.
    ComPtr<IInterface> instance = factory->FindService(IReportManagement::IID);
    if (!instance) factory->CreateService(IReportManagement::IID.ToString(), instance);
    auto rm = instance.As<IReportManagement>();
    if (!rm || rm->GetItemManagerCount() == 0) GTEST_SKIP() << "no report management in this build";

    AddRow("KJSDSBGB", "202611", "0101", 0, 0, 1);
    AddRow("KJSDSBGB", "202611", "0101", 0, 0, 2);
    AddRow("KJSDSBGB", "202611", "0103", 0, 0, 1);
    AddRow("KJSDSBGB", "202610", "0103", 0, 0, 1);
    auto info = service_->GetOrCreateDeclareInfo("202611", "SB0603");
    auto lines = info->GetHZInfos();
    std::vector<std::string> names;
    // The managers' order is kept, since the lines are compared with them by index.
    for (int32_t i = 0; i < rm->GetItemManagerCount(); ++i) names.push_back(rm->GetItemManager(i)->GetName());
    ASSERT_EQ(lines->Count(), static_cast<int32_t>(names.size()));
    for (int32_t i = 0; i < lines->Count(); ++i) {
        auto manager = rm->GetItemManager(i);
        SCOPED_TRACE(manager->GetSDXM());
        EXPECT_EQ(lines->Item(i)->GetName(), manager->GetName());
        EXPECT_EQ(lines->Item(i)->Refresh(0), 0);
        // Item 0101 has two rows in the month. Item 0103 also has two rows, but one belongs to
        // 202610, so 1 is expected; items without rows still have a line, with 0.
        int32_t expected = manager->GetSDXM() == "0101" ? 2 : manager->GetSDXM() == "0103" ? 1 : 0;
        EXPECT_EQ(lines->Item(i)->RecordCount(), expected);
    }
}

}  // namespace
}  // namespace taxdecl::host::testing
