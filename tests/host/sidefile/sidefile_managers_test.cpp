// The host managers behind the side files, as the library's getters
// obtain them: initialisation items, commercial health insurance and
// operators of the current agent.
#include <utility>
#include <vector>

#include "host/sidefile/f_SYJKBXManager.h"
#include "tests/host/sidefile/sidefile_fixture.h"

namespace taxdecl::test {
namespace {

// Copies the list into plain pairs in list order, so that one comparison covers the count, the
// content and the order.
std::vector<std::pair<std::string, std::string>> Items(IDKDJItemList* list) {
    std::vector<std::pair<std::string, std::string>> out;
    for (int32_t i = 0; i < list->Count(); ++i) out.emplace_back(list->Item(i)->GetTypeId(), list->Item(i)->GetMd5());
    return out;
}

// Keeps repeated keys and their order, since both are part of what the collecting tests expect.
std::vector<std::string> Keys(ISYJKBXKeyList* list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list->Count(); ++i) out.push_back(list->Item(i));
    return out;
}

TEST_F(SideFileTest, EachManagerIsOneHostInstanceFoundByItsInterface) {
    auto dkdj = DKDJManager();
    auto syjkbx = SYJKBXManager();
    auto czy = CZYManager();
    ASSERT_TRUE(dkdj);
    ASSERT_TRUE(syjkbx);
    ASSERT_TRUE(czy);
    // The first handles are still held when the getters are called again, so equal addresses mean
    // the same object and not memory that was freed and used again.
    EXPECT_EQ(DKDJManager().get(), dkdj.get());
    EXPECT_EQ(SYJKBXManager().get(), syjkbx.get());
    EXPECT_EQ(CZYManager().get(), czy.get());
    ASSERT_TRUE(dkdj->GetErrorInfo());
    ASSERT_TRUE(syjkbx->GetErrorInfo());
    ASSERT_TRUE(czy->GetErrorInfo());
}

TEST_F(SideFileTest, InitialisationItemsAreTheCurrentAgentsInStoredOrder) {
    // Type 02 is stored before 01, so the expected order 02, 01, 03 cannot come from sorting by
    // LXID. The other agent's row lies between them and must be left out, and the NULL MD5BM must
    // come back as empty text.
    Exec("INSERT INTO DKDJCSHXX (KJYWRID, LXID, MD5BM) VALUES (1, '02', 'B2B2'), (2, '01', 'OTHER'),"
         " (1, '01', 'A1A1'), (1, '03', NULL)");
    auto manager = DKDJManager();
    auto list = manager->NewItemList(0);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(manager->LoadInitItems(list.get(), true, 0), 3);
    const std::vector<std::pair<std::string, std::string>> expected = {{"02", "B2B2"}, {"01", "A1A1"}, {"03", ""}};
    EXPECT_EQ(Items(list.get()), expected);
    // An index just past the end or below zero gives a null item, so a caller can test the result
    // without checking the range first.
    EXPECT_FALSE(list->Item(3));
    EXPECT_FALSE(list->Item(-1));
    // A second load replaces the content.
    EXPECT_EQ(manager->LoadInitItems(list.get(), true, 0), 3);
    EXPECT_EQ(Items(list.get()), expected);
    EXPECT_EQ(manager->GetErrorInfo()->GetErrorCode(), 0);

    // The same manager is used after the switch: the current agent is looked up at each load, not
    // kept from the first one.
    host_.Host().Config()->SetText("CurrentKJYWRID", "2");
    EXPECT_EQ(manager->LoadInitItems(list.get(), true, 0), 1);
    EXPECT_EQ(Items(list.get()), (std::vector<std::pair<std::string, std::string>>{{"01", "OTHER"}}));
}

TEST_F(SideFileTest, InitialisationItemsFailWithTheReasonInTheRecord) {
    auto manager = DKDJManager();
    auto list = manager->NewItemList(0);
    // A list that is not the manager's own.
    class TForeignList final : public TInterfaced<IDKDJItemList> {
    public:
        int32_t Count() override { return 0; }
        ComPtr<IDKDJItem> Item(int32_t) override { return {}; }
    };
    auto foreign = MakeCom<TForeignList>();
    // The list implements the interface but did not come from NewItemList, and the manager refuses
    // it with -1 and a recorded error.
    EXPECT_EQ(manager->LoadInitItems(foreign.get(), true, 0), -1);
    EXPECT_EQ(manager->GetErrorInfo()->GetErrorCode(), 1);

    host::TFaultPlan plan;
    plan.failOpenAt = 1;
    // The manager was obtained before the swap and still meets the fault, so it takes the database
    // from the host when it loads and does not hold on to an earlier one.
    host_.Host().ReplaceDB(host::MakeFaultDB(db_, &plan));
    EXPECT_EQ(manager->LoadInitItems(list.get(), true, 0), -1);
    EXPECT_EQ(manager->GetErrorInfo()->GetErrorCode(), 1);
    EXPECT_NE(manager->GetErrorInfo()->GetErrorMsg().find("injected fault"), std::string::npos)
        << manager->GetErrorInfo()->GetErrorMsg();
    host_.Host().ReplaceDB(db_);
    // The table is empty, so 0 is a successful load of no items, unlike the -1 above. The success
    // also clears the error code left by the failed call.
    EXPECT_EQ(manager->LoadInitItems(list.get(), true, 0), 0);
    EXPECT_EQ(manager->GetErrorInfo()->GetErrorCode(), 0);
}

TEST_F(SideFileTest, InitialisationItemsNeedACurrentAgent) {
    // With no agent on record the load has nobody to read for and fails with a reason; an existing
    // agent without items would give 0 instead.
    Exec("DELETE FROM KJYWRXX");
    auto manager = DKDJManager();
    auto list = manager->NewItemList(0);
    EXPECT_EQ(manager->LoadInitItems(list.get(), true, 0), -1);
    EXPECT_EQ(manager->GetErrorInfo()->GetErrorCode(), 1);
    EXPECT_FALSE(manager->GetErrorInfo()->GetErrorMsg().empty());
}

TEST_F(SideFileTest, HealthInsuranceCollectsOneEntryPerRowOfTheMonthAndAgent) {
    // Three rows belong to agent 1's month, two of them for the same person. The last two rows
    // differ only by month or by agent and must not be collected.
    AddPremium(1, "202611", 3, "张三", "201", "330102199001011234", "SY001", 2400, 200, 200);
    AddPremium(1, "202611", 5, "李四", "208", "E1234", "SY002", 1200, 100, 100);
    AddPremium(1, "202611", 3, "张三", "201", "330102199001011234", "SY003", 600, 50, 50);
    AddPremium(1, "202610", 7, "王五", "201", "X", "SY004", 1200, 100, 100);
    AddPremium(2, "202611", 8, "赵六", "201", "Y", "SY005", 1200, 100, 100);
    auto manager = SYJKBXManager();
    manager->Reset();
    auto condition = manager->NewCondition("202611", "SB0603");
    EXPECT_EQ(condition->GetSDYF(), "202611");
    EXPECT_EQ(condition->GetBBLB(), "SB0603");
    auto keys = manager->NewKeyList();
    auto keys2 = manager->NewKeyList();
    // The two lists are filled by different rules. The first gets a ZZLX:ZZHM key for each row,
    // repeats included; the last gets each taxpayer id once, in order of first appearance, so the
    // ids 3, 5, 3 become "3", "5".
    ASSERT_EQ(manager->CollectVerifyEntries(condition.get(), keys.get(), nullptr, keys2.get()), 0);
    EXPECT_EQ(Keys(keys.get()), (std::vector<std::string>{"201:330102199001011234", "208:E1234",
                                                            "201:330102199001011234"}));
    EXPECT_EQ(Keys(keys2.get()), (std::vector<std::string>{"3", "5"}));
    // Past the end, a key list gives empty text where the item and row lists give null.
    EXPECT_EQ(keys->Item(3), "");

    // VerifyEntry takes only a key, so the month has to be handed over before the first entry is
    // verified.
    manager->SetSDYF("202611");
    for (const auto& key : Keys(keys.get())) EXPECT_TRUE(manager->VerifyEntry(key)) << key;

    auto rows = manager->NewRowList();
    // The return value is the number of rows this call added, not the length of the list: the
    // later load into the same list returns 1 while the count becomes 4.
    ASSERT_EQ(manager->LoadRows(condition.get(), rows.get(), nullptr), 3);
    ASSERT_EQ(rows->Count(), 3);
    auto first = rows->Item(0);
    EXPECT_EQ(first->GetXM(), "张三");
    EXPECT_EQ(first->GetZZLX(), "201");
    EXPECT_EQ(first->GetZZHM(), "330102199001011234");
    EXPECT_EQ(first->GetSYSBH(), "SY001");
    EXPECT_EQ(first->GetNDBF(), Currency::FromYuan(2400));
    EXPECT_EQ(first->GetYDBF(), Currency::FromYuan(200));
    EXPECT_EQ(first->GetBQKCJE(), Currency::FromYuan(200));
    EXPECT_EQ(rows->Item(1)->GetXM(), "李四");
    EXPECT_EQ(rows->Item(2)->GetSYSBH(), "SY003");
    EXPECT_FALSE(rows->Item(3));

    // Loading appends.
    ASSERT_EQ(manager->LoadRows(manager->NewCondition("202610", "SB0603").get(), rows.get(), nullptr), 1);
    EXPECT_EQ(rows->Count(), 4);
    EXPECT_EQ(rows->Item(3)->GetXM(), "王五");
}

// Premiums belong to one report category: the withholding report's and
// the specific-industry report's of one month are separate rows.
TEST_F(SideFileTest, HealthInsuranceRowsAreThoseOfTheCategoryAsked) {
    AddPremium(1, "202611", 3, "张三", "201", "330102199001011234", "SY001", 2400, 200, 200);
    AddPremium(1, "202611", 5, "李四", "208", "E1234", "SY002", 1200, 100, 100);
    // AddPremium does not set BBLB, and a row left that way is found under SB0603, as SY001 is
    // below. Only SY002 is moved to the other category.
    Exec("UPDATE SYJKBXXX SET BBLB = 'SB0611' WHERE SYSBH = 'SY002'");
    auto manager = SYJKBXManager();
    const std::pair<const char*, const char*> cases[] = {{"SB0603", "张三"}, {"SB0611", "李四"}};
    for (const auto& [bblb, xm] : cases) {
        manager->Reset();
        auto condition = manager->NewCondition("202611", bblb);
        auto rows = manager->NewRowList();
        ASSERT_EQ(manager->LoadRows(condition.get(), rows.get(), nullptr), 1) << bblb;
        EXPECT_EQ(rows->Item(0)->GetXM(), xm) << bblb;
        auto keys = manager->NewKeyList();
        ASSERT_EQ(manager->CollectVerifyEntries(condition.get(), keys.get(), nullptr, nullptr), 0) << bblb;
        EXPECT_EQ(keys->Count(), 1) << bblb;
    }
    // A category without rows gives 0 and not -1. The temporary condition and list live until the
    // end of the whole expression, so their raw pointers stay valid during the call.
    EXPECT_EQ(manager->LoadRows(manager->NewCondition("202611", "SB0636").get(), manager->NewRowList().get(), nullptr),
              0);
}

TEST_F(SideFileTest, HealthInsuranceVerificationChecksEveryRowOfTheEntry) {
    struct TCase {
        const char* name;
        std::string zzhm;
        double ndbf, ydbf, bqkcje;
        bool ok;
        const char* reason;  // part of the message
    };
    // Each failing case breaks one rule and keeps the other values acceptable, so the expected
    // text shows which rule spoke. The cap itself is allowed: 200.00 passes and 200.01 fails. A
    // number made only of blanks counts as missing.
    const std::vector<TCase> cases = {
        {"ordinary", "A1", 2400, 200, 200, true, ""},
        {"monthly premium at the cap", "A1", 2400, 200.00, 200, true, ""},
        {"monthly premium over the cap", "A1", 2400, 200.01, 200, false, "月度保费200.01元超过每月200.00元"},
        {"no document number", "", 2400, 100, 100, false, "缺少证照号码"},
        {"blank document number", "  ", 2400, 100, 100, false, "缺少证照号码"},
        {"negative annual premium", "A1", -1, 100, 100, false, "不能为负数"},
        {"negative monthly premium", "A1", 1200, -0.01, 0, false, "不能为负数"},
        {"negative deduction", "A1", 1200, 100, -5, false, "不能为负数"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("DELETE FROM SYJKBXXX");
        AddPremium(1, "202611", 3, "张三", "201", c.zzhm, "SY001", c.ndbf, c.ydbf, c.bqkcje);
        // The getter returns the same manager for every case, and rows are read once per month
        // handed over, so Reset and SetSDYF have to come after the new row is stored.
        auto manager = SYJKBXManager();
        manager->Reset();
        manager->SetSDYF("202611");
        // An empty number must still give a key that finds its row. The expected message about a
        // missing number shows that the entry was found and refused, not that it was unknown.
        std::string key = host::SYJKBXEntryKey("201", c.zzhm);
        EXPECT_EQ(manager->VerifyEntry(key), c.ok);
        auto error = manager->GetErrorInfo();
        if (c.ok) {
            EXPECT_EQ(error->GetErrorCode(), 0);
        } else {
            EXPECT_EQ(error->GetErrorCode(), 1);
            EXPECT_NE(error->GetErrorMsg().find(c.reason), std::string::npos) << error->GetErrorMsg();
            EXPECT_NE(error->GetErrorMsg().find("张三"), std::string::npos) << error->GetErrorMsg();
        }
    }
}

TEST_F(SideFileTest, HealthInsuranceVerificationOfAnUnknownEntryOrMonthFails) {
    AddPremium(1, "202611", 3, "张三", "201", "A1", "SY001", 2400, 200, 200);
    auto manager = SYJKBXManager();
    manager->Reset();
    manager->SetSDYF("202611");
    EXPECT_FALSE(manager->VerifyEntry("201:NOSUCH"));
    EXPECT_EQ(manager->GetErrorInfo()->GetErrorCode(), 1);
    // A refused key leaves nothing behind: a known key of the same month passes straight
    // afterwards and needs no new Reset.
    EXPECT_TRUE(manager->VerifyEntry("201:A1"));
    // Reset forgets the month handed over.
    manager->Reset();
    // The row is still stored and its key is right; the verification fails only because no month
    // is set.
    EXPECT_FALSE(manager->VerifyEntry("201:A1"));
    // Another agent's rows are not seen.
    host_.Host().Config()->SetText("CurrentKJYWRID", "2");
    // The month is handed over again because Reset dropped it. This way the refusal below comes
    // from the agent and not from a missing month.
    manager->SetSDYF("202611");
    EXPECT_FALSE(manager->VerifyEntry("201:A1"));
}

TEST_F(SideFileTest, HealthInsuranceFailuresKeepTheReason) {
    AddPremium(1, "202611", 3, "张三", "201", "A1", "SY001", 2400, 200, 200);
    auto manager = SYJKBXManager();
    manager->Reset();
    auto condition = manager->NewCondition("202611", "SB0603");
    auto rows = manager->NewRowList();
    auto keys = manager->NewKeyList();
    host::TFaultPlan plan;
    plan.failOpenAt = 1;
    // A plan that is not persistent fails a single open. Here the collecting, the verification and
    // the loading must each meet the fault, so it has to last.
    plan.persistent = true;
    host_.Host().ReplaceDB(host::MakeFaultDB(db_, &plan));
    EXPECT_EQ(manager->CollectVerifyEntries(condition.get(), keys.get(), nullptr, nullptr), -1);
    EXPECT_EQ(manager->GetErrorInfo()->GetErrorCode(), 1);
    manager->SetSDYF("202611");
    // VerifyEntry has only true and false, so a month that cannot be read comes out as a refusal;
    // unlike the -1 of the other two calls, it does not look different from a bad entry.
    EXPECT_FALSE(manager->VerifyEntry("201:A1"));
    EXPECT_EQ(manager->LoadRows(condition.get(), rows.get(), nullptr), -1);
    EXPECT_NE(manager->GetErrorInfo()->GetErrorMsg().find("injected fault"), std::string::npos);
    EXPECT_EQ(rows->Count(), 0);
    host_.Host().ReplaceDB(db_);
    // The database works again at this point, so the -1 comes from the null condition alone.
    EXPECT_EQ(manager->LoadRows(nullptr, rows.get(), nullptr), -1);
    EXPECT_EQ(manager->LoadRows(condition.get(), rows.get(), nullptr), 1);
    EXPECT_EQ(manager->GetErrorInfo()->GetErrorCode(), 0);
}

TEST_F(SideFileTest, OperatorModeComesFromTheSetting) {
    auto manager = CZYManager();
    // Nothing has written the setting yet, so this is the default. The later switches to 1 and
    // back use the same manager, which therefore reads the setting at each call.
    EXPECT_EQ(manager->GetMode(), 0);
    ASSERT_EQ(host_.Host().Config()->SetText("CZYMode", "1"), 0);
    EXPECT_EQ(manager->GetMode(), 1);
    ASSERT_EQ(host_.Host().Config()->SetText("CZYMode", "0"), 0);
    EXPECT_EQ(manager->GetMode(), 0);
}

TEST_F(SideFileTest, TheCurrentOperatorIsTheFirstMarkedOne) {
    auto manager = CZYManager();
    // Operator 1 is stored first but not marked, and both 2 and 3 are marked, so 2 is expected.
    // The angle brackets in the address must come back as stored, without escaping.
    Exec("INSERT INTO CZYXX (CZYID, XM, YDDH, GDDH, GWMC, LXDZ, SFDQ) VALUES"
         " (1, '旧操作员', '13000000000', '', '会计', '旧址', 0),"
         " (2, '钱七', '13900001111', '0571-88886666', '办税人员', '杭州市<西湖区>', 1),"
         " (3, '孙八', '13900002222', '', '会计', '', 1)");
    EXPECT_EQ(manager->GetCurName(), "钱七");
    EXPECT_EQ(manager->GetCurMobile(), "13900001111");
    EXPECT_EQ(manager->GetCurPhone(), "0571-88886666");
    EXPECT_EQ(manager->GetCurPosition(), "办税人员");
    EXPECT_EQ(manager->GetCurAddress(), "杭州市<西湖区>");
    // Having no marked operator is not an error: the texts are empty and the code stays 0. A
    // failed read also gives empty text, so a caller needs the error code to tell the two apart.
    Exec("UPDATE CZYXX SET SFDQ = 0");
    EXPECT_EQ(manager->GetCurName(), "");
    EXPECT_EQ(manager->GetCurMobile(), "");
    EXPECT_EQ(manager->GetErrorInfo()->GetErrorCode(), 0);
}

TEST_F(SideFileTest, PositionCodesComeFromThePositionDictionaryByName) {
    Exec("INSERT INTO DM_GW (DM, MC, SWJGDM) VALUES ('09', '法人代表', '')");
    auto manager = CZYManager();
    struct TCase {
        std::string name, code;
    };
    // Only code 09 is added by this test; 01 to 03 are already in the host's dictionary. An
    // unknown name gives empty text. The name with quotes is compared as plain text; spliced into
    // the SQL, it could match every row and return some code.
    const std::vector<TCase> cases = {
        {"财务负责人", "01"}, {"办税人员", "02"}, {"会计", "03"},
        {"法人代表", "09"},   {"出纳", ""},       {"' OR '1'='1", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(manager->GetPositionCode(c.name), c.code) << c.name;
}

TEST_F(SideFileTest, OperatorReadFailureGivesEmptyTextAndTheReason) {
    Exec("INSERT INTO CZYXX (CZYID, XM, SFDQ) VALUES (2, '钱七', 1)");
    auto manager = CZYManager();
    host::TFaultPlan plan;
    plan.failOpenAt = 1;
    host_.Host().ReplaceDB(host::MakeFaultDB(db_, &plan));
    EXPECT_EQ(manager->GetCurName(), "");
    EXPECT_EQ(manager->GetErrorInfo()->GetErrorCode(), 1);
    // The faulty database is still in place, but its plan covers only the first open. The second
    // call reads again, finds the name and clears the error.
    EXPECT_EQ(manager->GetCurName(), "钱七");
    EXPECT_EQ(manager->GetErrorInfo()->GetErrorCode(), 0);
    // The plan is a local that ends with this test while the host lives on, so the plain database
    // is put back first.
    host_.Host().ReplaceDB(db_);
}

}  // namespace
}  // namespace taxdecl::test
