// The attachment's income-category managers: which rows each loads, the
// field values their items answer from memory, and what the schema adds
// for them.
#include <map>

#include "tests/host/report/report_fixture.h"

namespace taxdecl::test {
namespace {

struct TCategoryCase {
    int32_t category;
    const char* table;
    const char* sdxm;
};

// Every category loads the month's rows of its codes in its table, and
// only those.
TEST_F(ReportTest, EachCategoryLoadsTheRowsOfItsCodes) {
    const TCategoryCase cases[] = {
        {1, "ZCGZXJMXB", "0101"}, {2, "ZCGZXJMXB", "0108"}, {3, "QNYCXSR", "0103"},   {4, "QNYCXSR", "0104"},
        {5, "NTBCB", "0107"},     {6, "NTBCB", "0105"},     {7, "QNYCXSR", "0106"},   {8, "NTBCB", "0109"},
        {9, "ZCGZXJMXB", "0110"}, {9, "ZCGZXJMXB", "0111"}, {10, "ZCGZXJMXB", "0201"}, {11, "ZCGZXJMXB", "0301"},
        {12, "ZCGZXJMXB", "0403"}, {13, "ZCGZXJMXB", "0501"}, {14, "ZCGZXJMXB", "0601"}, {15, "ZCGZXJMXB", "0602"},
        {16, "ZCGZXJMXB", "0701"}, {17, "ZCGZXJMXB", "0702"}, {18, "ZCGZXJMXB", "0703"}, {19, "ZCGZXJMXB", "0801"},
        {20, "ZCGZXJMXB", "0901"},
    };
    std::map<int32_t, std::vector<std::string>> expected;
    int nsrid = 1;
    for (const auto& c : cases) {
        expected[c.category].push_back(std::to_string(AddRow(c.table, nsrid, c.sdxm)));
        // Rows of the same code that no load of the month takes.
        AddRow(c.table, nsrid, c.sdxm, "202610");
        AddRow(c.table, nsrid, c.sdxm, "202611", 1, 2);
        AddRow(c.table, nsrid, c.sdxm, "202611", 1, 1, 1);
        ++nsrid;
    }
    AddRow("ZCGZXJMXB", 1, "0103");  // the bonus code in another table
    AddRow("NTBCB", 1, "0101");

    auto reports = ReportManagement();
    for (int32_t category = 1; category <= 20; ++category) {
        SCOPED_TRACE(category);
        auto manager = reports->GetCategoryManager(category);
        ASSERT_TRUE(manager);
        auto list = manager->NewItemList();
        ASSERT_EQ(manager->LoadItems(list.get(), false, nullptr, nullptr, 0, 0), 0)
            << manager->GetErrorInfo()->GetErrorMsg();
        EXPECT_EQ(Ids(list.get()), expected[category]);
    }
    EXPECT_FALSE(reports->GetCategoryManager(0));
    EXPECT_FALSE(reports->GetCategoryManager(21));
    // The withholding report's own list is what it was.
    ASSERT_EQ(reports->GetItemManagerCount(), 4);
    const char* listCodes[] = {"0101", "0108", "0103", "0107"};
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(reports->GetItemManager(i)->GetSDXM(), listCodes[i]);
}

// All categories add to one shared list, in load order.
TEST_F(ReportTest, CategoriesAddToOneSharedList) {
    int64_t wage = AddRow("ZCGZXJMXB", 1, "0101");
    int64_t bonus = AddRow("QNYCXSR", 1, "0103");
    int64_t annuity = AddRow("ZCGZXJMXB", 1, "0111");
    auto reports = ReportManagement();
    auto list = reports->GetCategoryManager(1)->NewItemList();
    for (int32_t category : {1, 3, 9})
        ASSERT_EQ(reports->GetCategoryManager(category)->LoadItems(list.get(), false, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(Ids(list.get()),
              (std::vector<std::string>{std::to_string(wage), std::to_string(bonus), std::to_string(annuity)}));
}

// What an item answers: held fields from memory (still there after the
// row is gone), a field the row keeps NULL or empty is absent, a column
// the table lacks is absent, any other column comes from the row.
TEST_F(ReportTest, CategoryItemsAnswerTheirFields) {
    int64_t id = AddRow("ZCGZXJMXB", 7, "0108", "202611", 12345.5);
    Exec("UPDATE ZCGZXJMXB SET GH = 'G007', SYGS = '某外国公司', JNTS = 20, JNSDJNZF = 30000.25, ZFBT = NULL, "
         "SKFDFS = '', BZ = 'note' WHERE ID = " + std::to_string(id));
    auto manager = ReportManagement()->GetCategoryManager(2);
    auto list = manager->NewItemList();
    ASSERT_EQ(manager->LoadItems(list.get(), false, nullptr, nullptr, 0, 0), 0);
    ASSERT_EQ(list->Count(), 1);
    auto item = list->Item(0);

    struct TField {
        const char* name;
        bool has;
        const char* text;
    };
    const TField held[] = {
        {"GH", true, "G007"},         {"SYGS", true, "某外国公司"}, {"JNTS", true, "20"},
        {"jnsdjnzf", true, "30000.25"}, {"ZFBT", false, ""},        {"SKFDFS", false, ""},
        {"SRE", true, "12345.5"},      {"YXLZJZBL", true, "0"},     {"QTSYJKBX", true, "0"},
        {"NOSUCHFIELD", false, ""},
    };
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const auto& f : held) {
            EXPECT_EQ(item->HasField(f.name), f.has) << f.name;
            EXPECT_EQ(item->GetFieldText(f.name), f.text) << f.name;
        }
        EXPECT_EQ(item->GetSDXM(), "0108");
        EXPECT_EQ(item->GetSDYF(), "202611");
        EXPECT_EQ(item->GetGH(), "G007");
        EXPECT_EQ(item->GetNSRID(), "7");
        EXPECT_EQ(item->GetAmount(), Currency::Parse("12345.5").value());
    };
    check("loaded");
    // Another column than the attachment's comes from the row.
    EXPECT_TRUE(item->HasField("BZ"));
    EXPECT_EQ(item->GetFieldText("BZ"), "note");

    Exec("DELETE FROM ZCGZXJMXB");
    check("row deleted");
    EXPECT_FALSE(item->HasField("BZ"));
}

// The new codes are claimed in their tables: the generation's managers do
// not take them as unclaimed, while a code of another table still is.
TEST_F(ReportTest, CategoryCodesAreClaimedByTheirTables) {
    AddTaxNsr(1, "张三", "201", "330102199001011234");
    AddRow("ZCGZXJMXB", 1, "0110");
    int64_t wrongTable = AddRow("ZCGZXJMXB", 1, "0105");
    AddRow("NTBCB", 1, "0105");
    auto reports = ReportManagement();

    auto zcgz = reports->GetZCGZManager();
    auto target = zcgz->NewItemList();
    auto faulty = zcgz->NewItemList();
    ASSERT_EQ(zcgz->LoadItems(target.get(), true, faulty.get(), nullptr, 0, 0), 0);
    EXPECT_EQ(Ids(target.get()), std::vector<std::string>{std::to_string(wrongTable)});
    EXPECT_EQ(Ids(faulty.get()), std::vector<std::string>{std::to_string(wrongTable)});

    auto second = reports->GetSecondManager();
    target = second->NewItemList();
    faulty = second->NewItemList();
    ASSERT_EQ(second->LoadItems(target.get(), true, faulty.get(), nullptr, 0, 0), 0);
    EXPECT_EQ(target->Count(), 0);
    EXPECT_EQ(faulty->Count(), 0);
}

// The codes the dictionaries designate and the small dictionaries.
TEST_F(ReportTest, SchemaDesignatesTheAttachmentCodes) {
    auto dict = CodeDictionary();
    const std::pair<const char*, const char*> roles[] = {{"W", "0108"}, {"D", "0103"}, {"T", "0105"}, {"R", "0107"},
                                                         {"S", "0106"}, {"A1", "0110"}, {"A2", "0111"}};
    for (const auto& [role, code] : roles) {
        EXPECT_EQ(dict->GetDesignatedCode("SDXM", role), code) << role;
        EXPECT_FALSE(dict->GetName("SDXM", code).empty()) << code;
        EXPECT_FALSE(dict->GetValue("SDXM", code, "SMDM").empty()) << code;
    }
    EXPECT_EQ(dict->GetDesignatedCode("GPQQSRLB", "P1"), "1");
    EXPECT_EQ(dict->GetDesignatedCode("GPQQSRLB", "P2"), "2");
    EXPECT_EQ(dict->GetName("SKFDFS", "01"), "自行负担");
    EXPECT_EQ(dict->GetSWJGDM("SKFDFS", "02"), "02");
    EXPECT_EQ(dict->GetSWJGDM("YXLZJZBL", "0"), "0");
    EXPECT_EQ(dict->GetSWJGDM("YXLZJZBL", "30"), "1");
    EXPECT_EQ(dict->GetName("GPQQSRLB", "2"), "股票增值权");
    // A new agent's file indicator is on unless set otherwise.
    EXPECT_EQ(Count("SELECT KJYWRXXBZ FROM KJYWRXX WHERE KJYWRID = 1"), 1);
}

}  // namespace
}  // namespace taxdecl::test

namespace taxdecl::test {
namespace {

// The categories over one table share what a load found in it: a later
// category still sees every row written in between, and rows without a
// text code are nobody's.
TEST_F(ReportTest, CategoriesOfOneTableSeeRowsWrittenBetweenTheirLoads) {
    const int64_t wage = AddRow("ZCGZXJMXB", 1, "0101");
    AddRow("ZCGZXJMXB", 2, "0101");
    Exec("UPDATE ZCGZXJMXB SET SDXM = NULL WHERE NSRID = 2");
    auto reports = ReportManagement();
    auto load = [&](int32_t category) {
        auto manager = reports->GetCategoryManager(category);
        auto list = manager->NewItemList();
        EXPECT_EQ(manager->LoadItems(list.get(), false, nullptr, nullptr, 0, 0), 0)
            << manager->GetErrorInfo()->GetErrorMsg();
        return Ids(list.get());
    };
    EXPECT_EQ(load(1), std::vector<std::string>{std::to_string(wage)});
    EXPECT_TRUE(load(2).empty());
    EXPECT_TRUE(load(2).empty());
    const int64_t foreign = AddRow("ZCGZXJMXB", 3, "0108");
    EXPECT_EQ(load(2), std::vector<std::string>{std::to_string(foreign)});
    EXPECT_TRUE(load(10).empty());
    Exec("UPDATE ZCGZXJMXB SET SDXM = '0201' WHERE ID = " + std::to_string(foreign));
    EXPECT_TRUE(load(2).empty());
    EXPECT_EQ(load(10), std::vector<std::string>{std::to_string(foreign)});
    EXPECT_EQ(load(1), std::vector<std::string>{std::to_string(wage)});
}

}  // namespace
}  // namespace taxdecl::test
