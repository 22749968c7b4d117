// Report management, the taxpayer manager, the unified-payment amounts
// and the code dictionary, as the library's getters obtain them.
#include "tests/host/report/report_fixture.h"

namespace taxdecl::test {
namespace {

// Checks the indexed managers first, then the getters with fixed names, which must hand out the
// same objects and not further instances.
TEST_F(ReportTest, ReportManagementListsItsManagersInOrder) {
    auto rm = ReportManagement();
    ASSERT_TRUE(rm);
    struct TRow {
        std::string sdxm, name, table;
    };
    // The position in this table is the expected index. The first two entries share the table
    // ZCGZXJMXB and differ in their income code, so a table name alone does not identify a
    // manager.
    const std::vector<TRow> expected = {{"0101", "正常工资薪金所得", "ZCGZXJMXB"},
                                        {"0108", "外籍人员正常工资薪金", "ZCGZXJMXB"},
                                        {"0103", "全年一次性奖金收入", "QNYCXSR"},
                                        {"0107", "内退一次性补偿金", "NTBCB"}};
    ASSERT_EQ(rm->GetItemManagerCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        auto m = rm->GetItemManager(i);
        EXPECT_EQ(m->GetSDXM(), expected[i].sdxm);
        EXPECT_EQ(m->GetName(), expected[i].name);
        EXPECT_EQ(m->GetTableName(), expected[i].table);
        EXPECT_EQ(rm->FindItemManager(expected[i].sdxm).get(), m.get());
    }
    // An index one past the end and an unknown income code both give an empty pointer.
    EXPECT_FALSE(rm->GetItemManager(4));
    EXPECT_FALSE(rm->FindItemManager("0105"));
    EXPECT_EQ(rm->GetZCGZManager().get(), rm->GetItemManager(0).get());
    EXPECT_EQ(rm->GetQNYCManager().get(), rm->GetItemManager(2).get());
    EXPECT_EQ(rm->GetSecondManager().get(), rm->GetItemManager(3).get());
    // These three managers have names outside the four above, so they are reached through their
    // own getters and not by index.
    EXPECT_EQ(rm->GetXSGManager()->GetName(), "限售股转让所得");
    EXPECT_EQ(rm->GetXSGManager()->GetTableName(), "XSGZRSDB");
    EXPECT_EQ(rm->GetTDHYManager()->GetName(), "特定行业工资薪金");
    EXPECT_EQ(rm->GetTDHYManager()->GetTableName(), "TSHYGZXJB");
    EXPECT_EQ(rm->GetKJBGManager()->GetName(), "扣缴个人所得税报告表");
    EXPECT_EQ(rm->GetKJBGManager()->GetTableName(), "KJSDSBGB");
    EXPECT_TRUE(rm->GetCZTFManager());
    EXPECT_EQ(ReportManagement().get(), rm.get());  // one instance, cached
}

// Follows the cached taxpayer list through filling, a change made behind its back, and a reload.
TEST_F(ReportTest, TaxpayerManagerListsTheAgentsTaxpayersUntilReload) {
    AddTaxNsr(20, "赵六", "208", "E12345678");
    AddTaxNsr(3, "张三", "201", "330102199001011234");
    AddTaxNsr(7, "王五", "201", "330102199001019999", 2);
    Exec("UPDATE NSRJCXXZB SET SFJWRY = 1, GJ = '840', LXDH = '0571-1234' WHERE NSRID = 20");
    auto manager = TaxNsrManager();
    ASSERT_TRUE(manager);
    auto all = manager->GetAllTaxNsr();
    // Taxpayer 20 was inserted first, yet 3 leads: the order is by number, as text order would put
    // "20" before "3". Taxpayer 7 is absent because it belongs to agent 2.
    EXPECT_EQ(NsrIds(all.get()), (std::vector<std::string>{"3", "20"}));
    auto foreigner = manager->FindTaxNsr("20");
    ASSERT_TRUE(foreigner);
    EXPECT_TRUE(foreigner->IsForeign());
    EXPECT_EQ(foreigner->GetGJ(), "840");
    EXPECT_EQ(foreigner->GetZZLX(), "208");
    // Field names are matched without regard to case, and an unknown field reads as empty text.
    EXPECT_EQ(foreigner->GetValue("lxdh"), "0571-1234");
    EXPECT_EQ(foreigner->GetValue("NO_SUCH"), "");
    EXPECT_EQ(foreigner->GetTDHYBZ(), 0);
    EXPECT_FALSE(manager->FindTaxNsr("7"));  // another agent's
    // An id that is not a plain number finds nobody; the second text must not be read as taxpayer
    // 3.
    EXPECT_FALSE(manager->FindTaxNsr("x"));
    EXPECT_FALSE(manager->FindTaxNsr("3 OR 1=1"));

    AddTaxNsr(5, "新人", "201", "330102199001015555");
    // The row went in through SQL, so the cached list still has two entries. Reloading the report
    // management also renews the taxpayer list, and the manager pointer obtained earlier stays
    // usable.
    EXPECT_EQ(manager->GetAllTaxNsr()->Count(), 2);  // cached
    ReportManagement()->Reload();
    EXPECT_EQ(NsrIds(manager->GetAllTaxNsr().get()), (std::vector<std::string>{"3", "5", "20"}));

    // Item loads hand out the manager's own taxpayer objects.
    AddRow("ZCGZXJMXB", 3, "0101");
    auto list = ReportManagement()->GetZCGZManager()->NewItemList();
    ASSERT_EQ(ReportManagement()->GetZCGZManager()->LoadItems(list.get(), true, nullptr, nullptr, 0, 0), 0);
    ASSERT_EQ(list->Count(), 1);
    // Pointer equality matters here: an item refers to the manager's object and does not carry a
    // copy.
    EXPECT_EQ(list->Item(0)->GetTaxNsr().get(), manager->FindTaxNsr("3").get());
}

// The three rows differ in partition or agent, so each amount can come from one row only; the 9 of
// agent 2 must never show up.
TEST_F(ReportTest, UnifiedPaymentAmountsOfMonthAndPartition) {
    Exec("INSERT INTO TYFFXX (KJYWRID, SDYF, CBBZ, DYYNSE, DYYKJSE) VALUES "
         "(1, '202611', 0, 1000.00, 600.50), (1, '202611', 1, 7, 8), (2, '202611', 0, 9, 9)");
    auto cztf = ReportManagement()->GetCZTFManager();
    struct TCase {
        std::string sdyf;
        int32_t cbbz;
        const char *ynse, *ykjse;
    };
    // A month without a row gives 0 and no error. The last entry must be compared as a plain
    // value: if its OR took effect as SQL, rows would match and the amounts would not be 0.
    for (const auto& c : std::vector<TCase>{{"202611", 0, "1000", "600.5"},
                                            {"202611", 1, "7", "8"},
                                            {"202610", 0, "0", "0"},
                                            {"202611' OR '1'='1", 0, "0", "0"}}) {
        SCOPED_TRACE(c.sdyf + "/" + std::to_string(c.cbbz));
        // Both sides are Currency values, so the stored 1000.00 equals the parsed "1000".
        EXPECT_EQ(cztf->GetCurMonthYNSE(c.sdyf, c.cbbz), *Currency::Parse(c.ynse));
        EXPECT_EQ(cztf->GetCurMonthYKJSE(c.sdyf, c.cbbz), *Currency::Parse(c.ykjse));
        EXPECT_EQ(cztf->GetErrorInfo()->GetErrorCode(), 0);
    }
}

// An unknown code in a known dictionary is an ordinary answer: empty text with error code 0. An
// unknown dictionary, tested below, sets error code 1 instead.
TEST_F(ReportTest, DictionaryNamesAndAuthorityCodes) {
    Exec("INSERT INTO DM_ZZLX (DM, MC, SWJGDM) VALUES ('299', '其他个人证件', '299')");
    auto dict = CodeDictionary();
    ASSERT_TRUE(dict);
    struct TCase {
        std::string dictionary, code, name, swjgdm;
    };
    // The lower-case "zzlx" shows that dictionary names ignore case, and code 299 shows that a row
    // added to the table is found.
    const std::vector<TCase> cases = {
        {"ZZLX", "201", "居民身份证", "201"}, {"zzlx", "299", "其他个人证件", "299"},
        {"SDXM", "0103", "全年一次性奖金收入", "0103"}, {"GJ", "156", "中国", "156"},
        {"GJ", "999", "", ""}, {"ZZLX", "201' OR '1'='1", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dictionary + "/" + c.code);
        EXPECT_EQ(dict->GetName(c.dictionary, c.code), c.name);
        EXPECT_EQ(dict->GetSWJGDM(c.dictionary, c.code), c.swjgdm);
        EXPECT_EQ(dict->GetErrorInfo()->GetErrorCode(), 0);
    }
    EXPECT_EQ(dict->GetZZLXName("208"), "外国护照");
}

TEST_F(ReportTest, DictionaryRefusesNamesOutsideItsList) {
    auto dict = CodeDictionary();
    // A name must match the list exactly apart from case: "ZZLX " with its trailing blank is
    // refused, as is the empty name.
    for (const char* hostile : {"GJ WHERE 1=1; DROP TABLE DM_GJ; --", "XTPZ", "ZZLX ", "", "../GJ"}) {
        SCOPED_TRACE(hostile);
        EXPECT_EQ(dict->GetName(hostile, "156"), "");
        EXPECT_EQ(dict->GetErrorInfo()->GetErrorCode(), 1);
        // The message repeats the refused name unchanged between the brackets, so the empty name
        // gives "[]".
        EXPECT_EQ(dict->GetErrorInfo()->GetErrorMsg(), std::string("未知的编码字典[") + hostile + "]。");
    }
    EXPECT_TRUE(db_->HasTable("DM_GJ"));
    // A valid lookup still succeeds after five refusals, so a refusal leaves the dictionary
    // usable.
    EXPECT_EQ(dict->GetName("GJ", "156"), "中国");
}

}  // namespace
}  // namespace taxdecl::test
