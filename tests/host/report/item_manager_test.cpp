/*
 * Checks how the item managers pick the rows of a month from their tables, judge them, total them
 * and write them back. Rows go in through AddRow or plain SQL, a manager fills a list it made with
 * NewItemList, and the tests read the result code, the list and the manager's error info. Saving
 * works on loaded items, so it follows a load. Two tests swap the host's database for one that
 * fails at a planned point and put the real one back afterwards.
 */
#include <map>

#include "tests/host/report/report_fixture.h"

namespace taxdecl::test {
namespace {

struct TExpect {
    std::string key;     // the row's name in the case table
    std::string reason;  // part of the reason; "" = a good record
};

// Which rows of ZCGZXJMXB the 0101 manager loads and which it finds faulty.
TEST_F(ReportTest, MatchingRulesMarkFaultyRecordsWithTheirReasons) {
    // Taxpayer 1 is complete; 2 lacks the document number, and 3 the name and document type, which
    // gives one reason naming two gaps.
    AddTaxNsr(1, "张三", "201", "330102199001011234");
    AddTaxNsr(2, "李四", "201", "");
    AddTaxNsr(3, "", "", "330102199001015678");
    AddTaxNsr(4, "王五", "201", "330102199001019999", 2);  // another agent's taxpayer
    std::map<std::string, int64_t> rows = {
        {"good", AddRow("ZCGZXJMXB", 1, "0101")},
        {"noNumber", AddRow("ZCGZXJMXB", 2, "0101")},
        {"noNameNoType", AddRow("ZCGZXJMXB", 3, "0101")},
        {"unknown", AddRow("ZCGZXJMXB", 99, "0101")},
        {"otherAgentsTaxpayer", AddRow("ZCGZXJMXB", 4, "0101")},
        {"unclaimed", AddRow("ZCGZXJMXB", 1, "0105")},
        {"hostileCode", AddRow("ZCGZXJMXB", 1, "0101' OR '1'='1")},
        {"emptyCode", AddRow("ZCGZXJMXB", 1, "")},
    };
    // Rows no manager of the month loads.
    AddRow("ZCGZXJMXB", 1, "0108");                    // the 0108 manager's
    AddRow("ZCGZXJMXB", 1, "0101", "202610");          // another month
    AddRow("ZCGZXJMXB", 4, "0101", "202611", 1, 2);    // another agent
    AddRow("ZCGZXJMXB", 1, "0101", "202611", 1, 1, 1); // another partition
    // One good row and seven faulty ones. 0105 is faulty here because this table does not claim
    // it, though NTBCB does. The quoted code must reach the reason unchanged, which shows it was
    // handled as data and not as part of the query.
    const std::vector<TExpect> expected = {
        {"good", ""},
        {"noNumber", "纳税人信息缺少证照号码"},
        {"noNameNoType", "纳税人信息缺少姓名、证照类型"},
        {"unknown", "纳税人基础信息中不存在该纳税人（纳税人ID[99]）"},
        {"otherAgentsTaxpayer", "纳税人基础信息中不存在该纳税人（纳税人ID[4]）"},
        {"unclaimed", "所得项目[0105]不是[正常工资薪金所得]明细表可填报的所得项目"},
        {"hostileCode", "所得项目[0101' OR '1'='1]不是"},
        {"emptyCode", "所得项目[]不是"},
    };

    auto manager = ReportManagement()->GetZCGZManager();
    auto target = manager->NewItemList();
    auto faulty = manager->NewItemList();
    ASSERT_EQ(manager->LoadItems(target.get(), true, faulty.get(), nullptr, 0, 0), 0)
        << manager->GetErrorInfo()->GetErrorMsg();

    // With the check on, faulty rows still go into the target list: it holds all eight, and the
    // faulty list repeats seven of them.
    ASSERT_EQ(target->Count(), static_cast<int32_t>(expected.size()));
    std::map<std::string, ComPtr<IItem>> byId;
    for (int32_t i = 0; i < target->Count(); ++i) byId[target->Item(i)->GetFieldText("ID")] = target->Item(i);
    int32_t faultyCount = 0;
    for (const auto& e : expected) {
        SCOPED_TRACE(e.key);
        auto item = byId[std::to_string(rows[e.key])];
        ASSERT_TRUE(item);
        if (e.reason.empty()) {
            EXPECT_FALSE(item->GetErrorInfo());
        } else {
            ++faultyCount;
            ASSERT_TRUE(item->GetErrorInfo());
            EXPECT_EQ(item->GetErrorInfo()->GetErrorCode(), 1);
            EXPECT_NE(item->GetErrorInfo()->GetErrorMsg().find(e.reason), std::string::npos)
                << item->GetErrorInfo()->GetErrorMsg();
        }
    }
    EXPECT_EQ(faulty->Count(), faultyCount);
    for (int32_t i = 0; i < faulty->Count(); ++i) EXPECT_TRUE(faulty->Item(i)->GetErrorInfo());

    // The unknown taxpayer has no object; items of one taxpayer share one.
    EXPECT_FALSE(byId[std::to_string(rows["unknown"])]->GetTaxNsr());
    // Compares the pointers, not the values: both rows belong to NSRID 1 and must share one
    // taxpayer object.
    auto good = byId[std::to_string(rows["good"])];
    ASSERT_TRUE(good->GetTaxNsr());
    EXPECT_EQ(good->GetTaxNsr().get(), byId[std::to_string(rows["unclaimed"])]->GetTaxNsr().get());
    EXPECT_EQ(good->GetTaxNsr()->GetZZHM(), "330102199001011234");
    EXPECT_EQ(good->GetNSRID(), "1");
    // 5000 is the amount AddRow stores when none is given.
    EXPECT_EQ(good->GetAmount(), Currency::FromYuan(5000));

    // The same load without the check marks nothing.
    auto plain = manager->NewItemList();
    ASSERT_EQ(manager->LoadItems(plain.get(), false, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(plain->Count(), target->Count());
    for (int32_t i = 0; i < plain->Count(); ++i) EXPECT_FALSE(plain->Item(i)->GetErrorInfo());
}

TEST_F(ReportTest, EachManagerLoadsItsOwnCodeAndTable) {
    AddTaxNsr(1, "张三", "201", "330102199001011234");
    int64_t wage = AddRow("ZCGZXJMXB", 1, "0101");
    int64_t foreign = AddRow("ZCGZXJMXB", 1, "0108");
    int64_t bonus = AddRow("QNYCXSR", 1, "0103");
    int64_t bonusOddCode = AddRow("QNYCXSR", 1, "0101");  // unclaimed in QNYCXSR
    int64_t retired = AddRow("NTBCB", 1, "0107");
    int64_t report = AddRow("KJSDSBGB", 1, "0101");
    struct TCase {
        std::string sdxm;
        std::vector<int64_t> ids;
        int32_t faulty;
    };
    // The 0103 manager also takes the 0101 row of QNYCXSR, a code that table does not claim, and
    // marks it faulty. Hence two IDs and one fault; the other lists hold just their own row.
    const std::vector<TCase> cases = {
        {"0101", {wage}, 0}, {"0108", {foreign}, 0}, {"0103", {bonus, bonusOddCode}, 1}, {"0107", {retired}, 0}};
    auto rm = ReportManagement();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sdxm);
        auto m = rm->FindItemManager(c.sdxm);
        ASSERT_TRUE(m);
        auto list = m->NewItemList(), faulty = m->NewItemList();
        ASSERT_EQ(m->LoadItems(list.get(), true, faulty.get(), nullptr, 0, 0), 0);
        std::vector<std::string> want;
        for (auto id : c.ids) want.push_back(std::to_string(id));
        EXPECT_EQ(Ids(list.get()), want);
        EXPECT_EQ(faulty->Count(), c.faulty);
    }
    auto all = rm->GetKJBGManager()->NewItemList();
    ASSERT_EQ(rm->GetKJBGManager()->LoadItems(all.get(), true, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(Ids(all.get()), std::vector<std::string>{std::to_string(report)});
}

TEST_F(ReportTest, FieldTextComesFromTheItemOrItsRow) {
    AddTaxNsr(1, "张三", "201", "330102199001011234");
    // The doubled quote is SQL's escape, so BZ holds one quote. YNSE less JMSE is 90.1 - 0.1 = 90,
    // the total expected at the end.
    Exec("INSERT INTO ZCGZXJMXB (KJYWRID, NSRID, SDYF, SDXM, SRE, FYKCBZ, QTTXF, BZ, YNSE, JMSE) "
         "VALUES (1, 1, '202611', '0101', 8000.5, 5000, 300.25, '备注''一', 90.1, 0.1)");
    auto m = ReportManagement()->GetZCGZManager();
    auto list = m->NewItemList();
    ASSERT_EQ(m->LoadItems(list.get(), true, nullptr, nullptr, 0, 0), 0);
    ASSERT_EQ(list->Count(), 1);
    auto item = list->Item(0);
    EXPECT_EQ(item->GetAmount(), *Currency::Parse("8000.5"));
    EXPECT_EQ(item->GetJCFY(), Currency::FromYuan(5000));
    EXPECT_EQ(item->GetFieldText("QTTXF"), "300.25");
    EXPECT_EQ(item->GetFieldText("sdxm"), "0101");
    EXPECT_EQ(item->GetFieldText("BZ"), "备注'一");      // read from the row
    EXPECT_EQ(item->GetFieldText("YPJFYKCBZ"), "");     // the table has none
    EXPECT_EQ(item->GetFieldText("NO_SUCH"), "");
    EXPECT_EQ(item->GetFieldText("BZ FROM KJYWRXX --"), "");
    EXPECT_EQ(list->GetTotalYKJSE(), Currency::FromYuan(90));
}

TEST_F(ReportTest, TotalTaxToWithholdSumsYnseLessJmse) {
    AddTaxNsr(1, "张三", "201", "330102199001011234");
    // The rows give 90.05, 50 and -0.01. The negative one is counted as it stands: 90.05 + 50 -
    // 0.01 = 140.04, whereas cutting it off at zero would give 140.05.
    Exec("INSERT INTO QNYCXSR (KJYWRID, NSRID, SDYF, SDXM, YNSE, JMSE) VALUES "
         "(1, 1, '202611', '0103', 100.10, 10.05), (1, 1, '202611', '0103', 50, 0), "
         "(1, 1, '202611', '0103', 0.01, 0.02)");
    auto m = ReportManagement()->GetQNYCManager();
    auto list = m->NewItemList();
    ASSERT_EQ(m->LoadItems(list.get(), true, nullptr, nullptr, 0, 0), 0);
    ASSERT_EQ(list->Count(), 3);
    // FromScaled counts in ten-thousandths, so 140.04 is 1400400.
    EXPECT_EQ(list->GetTotalYKJSE(), Currency::FromScaled(1400400));  // 140.04
    EXPECT_EQ(m->NewItemList()->GetTotalYKJSE(), Currency());
}

TEST_F(ReportTest, LoadFailsCleanlyOnBadMonthOrBrokenDatabase) {
    auto m = ReportManagement()->GetZCGZManager();
    auto list = m->NewItemList();
    SetMonth("202613");
    EXPECT_EQ(m->LoadItems(list.get(), true, nullptr, nullptr, 0, 0), -1);
    EXPECT_EQ(m->GetErrorInfo()->GetErrorMsg(), "当前所得月份[202613]无效。");

    SetMonth("202611");
    // The plan makes the first query the load opens fail, so the load cannot get at its rows. The
    // manager must pass on the database's own message.
    host::TFaultPlan plan;
    plan.failOpenAt = 1;
    plan.persistent = true;
    host_.Host().ReplaceDB(host::MakeFaultDB(db_, &plan));
    EXPECT_EQ(m->LoadItems(list.get(), true, nullptr, nullptr, 0, 0), -1);
    EXPECT_NE(m->GetErrorInfo()->GetErrorMsg().find("injected fault"), std::string::npos);
    host_.Host().ReplaceDB(db_);
    // The same manager and list are used again: a failed load must leave nothing that hinders the
    // next, and success resets the error code to 0.
    EXPECT_EQ(m->LoadItems(list.get(), true, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(m->GetErrorInfo()->GetErrorCode(), 0);
}

TEST_F(ReportTest, LoadByConditionCoversTheMonthRange) {
    AddTaxNsr(1, "张三", "201", "330102199001011234");
    int64_t sep = AddRow("XSGZRSDB", 1, "0601", "202609");
    int64_t oct = AddRow("XSGZRSDB", 1, "0601", "202610");
    int64_t nov = AddRow("XSGZRSDB", 1, "0601", "202611");
    int64_t dec = AddRow("XSGZRSDB", 1, "0601", "202612");
    auto s = [](int64_t id) { return std::to_string(id); };
    struct TCase {
        std::string from, to;
        int32_t result;
        std::vector<std::string> ids;
    };
    // Both ends belong to the range, and an empty one leaves that side open. A start after the end
    // is no error but finds nothing, while a month not written as six digits fails with -1 and an
    // empty list.
    const std::vector<TCase> cases = {
        {"202610", "202611", 0, {s(oct), s(nov)}},
        {"202611", "202611", 0, {s(nov)}},
        {"202611", "", 0, {s(nov), s(dec)}},
        {"", "202609", 0, {s(sep)}},
        {"202612", "202610", 0, {}},
        {"2026-11", "202611", -1, {}},
        {"202611", "202611' OR 1=1 --", -1, {}},
    };
    auto m = ReportManagement()->GetXSGManager();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from + ".." + c.to);
        auto cond = m->NewCondition();
        cond->SetStartMonth(c.from);
        cond->SetEndMonth(c.to);
        auto list = m->NewItemList();
        EXPECT_EQ(m->LoadItemsByCondition(list.get(), cond.get(), nullptr), c.result);
        EXPECT_EQ(Ids(list.get()), c.ids);
    }
}

TEST_F(ReportTest, SaveDeletesOrUpdatesTheItemsRows) {
    AddTaxNsr(1, "张三", "201", "330102199001011234");
    // Amounts 0, 1200 and -5: the filter below, not above zero, picks the first and third.
    int64_t zero = AddRow("QNYCXSR", 1, "0103", "202611", 0);
    int64_t keep = AddRow("QNYCXSR", 1, "0103", "202611", 1200);
    AddRow("QNYCXSR", 1, "0103", "202611", -5);
    auto rm = ReportManagement();
    auto m = rm->GetQNYCManager();
    auto list = m->NewItemList();
    ASSERT_EQ(m->LoadItems(list.get(), true, nullptr, nullptr, 0, 0), 0);
    auto doomed = m->NewItemList();
    for (int32_t i = 0; i < list->Count(); ++i)
        if (list->Item(i)->GetAmount() <= Currency()) doomed->Add(list->Item(i).get());
    ASSERT_EQ(doomed->Count(), 2);

    EXPECT_EQ(m->SaveItems(doomed.get(), "SAVETYPE=PURGE;", nullptr), -1);
    EXPECT_EQ(m->GetErrorInfo()->GetErrorMsg(), "不支持的保存方式[PURGE]。");
    // Items of another manager are refused and nothing is deleted.
    AddRow("ZCGZXJMXB", 1, "0101");
    auto wages = rm->GetZCGZManager()->NewItemList();
    ASSERT_EQ(rm->GetZCGZManager()->LoadItems(wages.get(), true, nullptr, nullptr, 0, 0), 0);
    // Two valid items stand before the foreign one, so a save that deleted item by item would have
    // to undo its work to keep the count at 3.
    doomed->Add(wages->Item(0).get());
    EXPECT_EQ(m->SaveItems(doomed.get(), "SAVETYPE=DELETE;", nullptr), -1);
    EXPECT_EQ(Count("SELECT count(*) FROM QNYCXSR"), 3);

    // The doomed list now ends with the wage item at index 2, so its first two are copied into a
    // new list.
    auto onlyBonus = m->NewItemList();
    for (int32_t i = 0; i < 2; ++i) onlyBonus->Add(doomed->Item(i).get());
    ASSERT_EQ(m->SaveItems(onlyBonus.get(), "SAVETYPE=DELETE;", nullptr), 0) << m->GetErrorInfo()->GetErrorMsg();
    EXPECT_EQ(Count("SELECT count(*) FROM QNYCXSR"), 1);
    // Count returns the first value of the query, here the ID of the one row left, which must be
    // the 1200 one.
    EXPECT_EQ(Count("SELECT ID FROM QNYCXSR"), keep);
    EXPECT_EQ(Count("SELECT count(*) FROM QNYCXSR WHERE ID = " + std::to_string(zero)), 0);

    // An update writes the held amounts back.
    auto reload = m->NewItemList();
    ASSERT_EQ(m->LoadItems(reload.get(), true, nullptr, nullptr, 0, 0), 0);
    ASSERT_EQ(reload->Count(), 1);
    // SetAmounts is reached through the concrete class, so the test depends on the manager making
    // TItem objects.
    auto* item = dynamic_cast<host::TItem*>(reload->Item(0).get());
    ASSERT_NE(item, nullptr);
    // Copying the held amounts and changing one keeps the others, so SRE is still 1200 after the
    // write. An empty option string means an update.
    host::TItemAmounts a = item->Amounts();
    a.YNSE = *Currency::Parse("123.45");
    item->SetAmounts(a);
    ASSERT_EQ(m->SaveItems(reload.get(), "", nullptr), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM QNYCXSR WHERE YNSE = 123.45 AND SRE = 1200"), 1);
}

TEST_F(ReportTest, SaveRollsBackWhenAStatementFails) {
    AddTaxNsr(1, "张三", "201", "330102199001011234");
    AddRow("QNYCXSR", 1, "0103", "202611", 0);
    AddRow("QNYCXSR", 1, "0103", "202611", 0);
    auto m = ReportManagement()->GetQNYCManager();
    auto list = m->NewItemList();
    ASSERT_EQ(m->LoadItems(list.get(), true, nullptr, nullptr, 0, 0), 0);
    host::TFaultPlan plan;
    // The second executed statement fails, which breaks the save off partway.
    plan.failExecuteAt = 2;
    host_.Host().ReplaceDB(host::MakeFaultDB(db_, &plan));
    EXPECT_EQ(m->SaveItems(list.get(), "SAVETYPE=DELETE;", nullptr), -1);
    host_.Host().ReplaceDB(db_);
    // Both rows must still be there, and a depth of 0 shows that no transaction was left open for
    // later work on db_.
    EXPECT_EQ(Count("SELECT count(*) FROM QNYCXSR"), 2);
    EXPECT_EQ(db_->TransactionDepth(), 0);
}

}  // namespace
}  // namespace taxdecl::test

namespace taxdecl::test {
namespace {

// The list's managers over one table share what a load found in it: each
// still takes exactly its rows, also those written between the loads, and
// the unclaimed ones (no code, a code nobody claims) stay the first's.
TEST_F(ReportTest, ManagersOfOneTableSeeRowsWrittenBetweenTheirLoads) {
    const int64_t wage = AddRow("ZCGZXJMXB", 1, "0101");
    const int64_t stray = AddRow("ZCGZXJMXB", 2, "9999");
    const int64_t none = AddRow("ZCGZXJMXB", 3, "0101");
    // AddRow takes a code, so the NULL is put in afterwards. Such a row, like the one coded 9999,
    // falls to manager 0.
    Exec("UPDATE ZCGZXJMXB SET SDXM = NULL WHERE ID = " + std::to_string(none));
    auto reports = ReportManagement();
    // Index 0 is the 0101 manager and 1 the 0108 one, both over ZCGZXJMXB.
    auto load = [&](int32_t index) {
        auto manager = reports->GetItemManager(index);
        auto list = manager->NewItemList();
        EXPECT_EQ(manager->LoadItems(list.get(), false, nullptr, nullptr, 0, 0), 0)
            << manager->GetErrorInfo()->GetErrorMsg();
        return Ids(list.get());
    };
    const std::vector<std::string> first = {std::to_string(wage), std::to_string(stray), std::to_string(none)};
    EXPECT_EQ(load(0), first);
    // This load finds nothing for 0108. If that finding were kept without noticing later writes,
    // the row added below would be missed.
    EXPECT_TRUE(load(1).empty());
    EXPECT_EQ(load(0), first);
    const int64_t foreign = AddRow("ZCGZXJMXB", 4, "0108");
    EXPECT_EQ(load(1), std::vector<std::string>{std::to_string(foreign)});
    EXPECT_EQ(load(0), first);
    // A deleted row must drop out as well, so a kept finding has to notice removals and not just
    // new IDs.
    Exec("DELETE FROM ZCGZXJMXB WHERE ID = " + std::to_string(foreign));
    EXPECT_TRUE(load(1).empty());
}

}  // namespace
}  // namespace taxdecl::test
