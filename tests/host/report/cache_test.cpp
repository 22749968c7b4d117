// Items and cached taxpayers are made in blocks: they stay valid for as
// long as anyone holds them, whatever happens to the lists, the cache or
// the database; their texts are the ones the row gives.
#include <algorithm>

#include "host/taxnsr/f_TaxNsrManager.h"
#include "tests/host/report/report_fixture.h"

namespace taxdecl::test {
namespace {

TEST_F(ReportTest, HeldAmountsReadAsTheShortDecimalText) {
    AddTaxNsr(1, "张三", "201", "330102199001011234");
    const std::vector<std::string> amounts = {"0",       "5",         "-5",          "0.5",      "-0.0001",
                                              "0.1",     "1234.5678", "100000",      "-12.3400", "0.0100",
                                              "99.9999", "1e3",       "12345678901", "'text'",   "NULL"};
    for (const auto& a : amounts)
        Exec("INSERT INTO ZCGZXJMXB (KJYWRID, NSRID, SDYF, SDXM, SRE, QTTXF) VALUES (1, 1, '202611', '0101', " + a +
             ", " + a + ")");
    auto m = ReportManagement()->GetZCGZManager();
    auto list = m->NewItemList();
    ASSERT_EQ(m->LoadItems(list.get(), true, nullptr, nullptr, 0, 0), 0) << m->GetErrorInfo()->GetErrorMsg();
    ASSERT_EQ(list->Count(), static_cast<int32_t>(amounts.size()));
    const std::vector<std::string> expected = {"0",       "5",         "-5",          "0.5", "-0.0001",
                                               "0.1",     "1234.5678", "100000",      "-12.34", "0.01",
                                               "99.9999", "1000",      "12345678901", "0",   "0"};
    for (int32_t i = 0; i < list->Count(); ++i) {
        SCOPED_TRACE(amounts[static_cast<size_t>(i)]);
        auto item = list->Item(i);
        EXPECT_EQ(item->GetFieldText("QTTXF"), expected[static_cast<size_t>(i)]);
        EXPECT_EQ(item->GetFieldText("qttxf"), item->GetAmount().ToShort());
    }
}

TEST_F(ReportTest, ItemsAndTaxpayersOutliveTheirListsAndTheCache) {
    // More rows than one block holds, and ids far apart (no table by id).
    const std::vector<int64_t> ids = {7, 1000003, 5000000011};
    for (int64_t id : ids)
        Exec("INSERT INTO NSRJCXXZB (KJYWRID, NSRID, XM, ZZLX, ZZHM) VALUES (1, " + std::to_string(id) + ", '员工" +
             std::to_string(id) + "', '201', 'Z" + std::to_string(id) + "')");
    for (int i = 0; i < 100; ++i) AddRow("ZCGZXJMXB", 0, "0101", "202611", 100 + i);
    Exec("UPDATE ZCGZXJMXB SET NSRID = CASE ID % 3 WHEN 0 THEN 7 WHEN 1 THEN 1000003 ELSE 5000000011 END");

    auto m = ReportManagement()->GetZCGZManager();
    ComPtr<IItem> kept;
    ComPtr<ITaxNsr> keptTaxNsr;
    {
        auto list = m->NewItemList();
        auto faulty = m->NewItemList();
        ASSERT_EQ(m->LoadItems(list.get(), true, faulty.get(), nullptr, 0, 0), 0);
        ASSERT_EQ(list->Count(), 100);
        EXPECT_EQ(faulty->Count(), 0);
        for (int32_t i = 0; i < list->Count(); ++i) {
            auto item = list->Item(i);
            ASSERT_TRUE(item->GetTaxNsr()) << i;
            EXPECT_EQ(item->GetTaxNsr()->GetNSRID(), item->GetNSRID());
            EXPECT_EQ(item->GetTaxNsr()->GetZZHM(), "Z" + item->GetNSRID());
        }
        kept = list->Item(99);
        keptTaxNsr = TaxNsrManager()->FindTaxNsr("5000000011");
        ASSERT_TRUE(keptTaxNsr);
    }
    // The database changes: the next load reads the taxpayers again, the
    // objects held from before keep their values.
    Exec("UPDATE NSRJCXXZB SET XM = '改名' WHERE NSRID = 5000000011");
    auto reload = m->NewItemList();
    ASSERT_EQ(m->LoadItems(reload.get(), true, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(TaxNsrManager()->FindTaxNsr("5000000011")->GetXM(), "改名");
    EXPECT_EQ(keptTaxNsr->GetXM(), "员工5000000011");
    reload->Clear();
    EXPECT_EQ(kept->GetAmount(), Currency::FromYuan(199));
    EXPECT_EQ(kept->GetFieldText("SDXM"), "0101");
    ASSERT_TRUE(kept->GetTaxNsr());
    EXPECT_EQ(kept->GetTaxNsr()->GetValue("ZZLX"), "201");
    EXPECT_FALSE(TaxNsrManager()->FindTaxNsr("8"));
}

}  // namespace
}  // namespace taxdecl::test

namespace taxdecl::test {
namespace {

// The cache is in NSRID order whatever order the rows were stored in
// (and several blocks' worth of them), also after a read again; the
// registration values of each come with it.
TEST_F(ReportTest, CachedTaxpayersAreInIdOrderWhateverTheStoredOrder) {
    const std::vector<std::vector<int>> orders = {{1, 2, 3}, {3, 1, 2}, {2, 2000, 17, 40, 3}};
    for (const auto& order : orders) {
        Exec("DELETE FROM NSRJCXXZB");
        std::vector<int> ids;
        for (int id : order)
            for (int k = 0; k < 20; ++k) ids.push_back(id * 100 + k);
        std::vector<std::string> expected;
        for (int id : ids) {
            AddTaxNsr(id, "员工" + std::to_string(id), "201", "Z" + std::to_string(id));
            Exec("UPDATE NSRJCXXZB SET DJBZ = 1, EMAIL = 'e" + std::to_string(id) + "' WHERE NSRID = " +
                 std::to_string(id));
        }
        std::sort(ids.begin(), ids.end());
        for (int id : ids) expected.push_back(std::to_string(id));
        auto* manager = dynamic_cast<host::TTaxNsrManager*>(TaxNsrManager().get());
        ASSERT_NE(manager, nullptr);
        manager->Reload();
        auto list = manager->GetAllTaxNsr();
        ASSERT_EQ(NsrIds(list.get()), expected);
        for (int32_t i = 0; i < list->Count(); ++i) {
            auto t = list->Item(i);
            EXPECT_EQ(t->GetZZHM(), "Z" + t->GetNSRID());
            EXPECT_EQ(t->GetRegText("email"), "e" + t->GetNSRID());
        }
        ASSERT_TRUE(TaxNsrManager()->FindTaxNsr(expected.back()));
    }
}

}  // namespace
}  // namespace taxdecl::test
