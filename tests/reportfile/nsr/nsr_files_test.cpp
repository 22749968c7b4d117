/*
 * Checks the content of the registration form and the pre-registration request, the numbers
 * recorded for the taxpayers, and the registration values that a taxpayer object gives out. Most
 * tests insert a few taxpayers, build a generator with the ids of the main report, call one
 * generate method and compare the file, the file list and the database with what is expected. The
 * last test has its own fixture without those taxpayers, so that it can insert 2500 persons and
 * compare a file written in blocks with one written in a single block.
 */
#include <algorithm>

#include "host/db/f_FaultDB.h"
#include "tests/reportfile/nsr/nsr_fixture.h"

namespace taxdecl::test {
namespace {

// Five taxpayers: 1 and 2 need registering and are in the month's main
// report; 3 needs registering but is not in it; 4 is in it but needs no
// registering; 5 needs registering, is in it and has a name GBK cannot
// hold.
class RegistrationFilesTest : public NsrFilesTest {
protected:
    // The base set-up comes first because it creates agent 1, to whom all five rows belong through
    // KJYWRID 1.
    void SetUp() override {
        NsrFilesTest::SetUp();
        Exec("INSERT INTO NSRJCXXZB (KJYWRID, NSRID, XM, ZZLX, ZZHM, NSRSBH, GJ, SFJWRY, LXDH, DJBZ, XBDM, "
             "GRGBTZE, SFGD, SFCJLSGL, RQBZ, LHSJ, YJLJSJ, RZQX, JNZW, JWZW, ZFD, GDDHHM, EMAIL, JCJZDZ, GZDW, "
             "RZQXQ, RZQXZ, YJLJDD, JWZFGGBDQ) VALUES "
             "(1, 1, ' 张三 ', '201', '330106199001011234', '330106199001011234', '156', 0, '13800000001', 1, 1, "
             "1234.5, 1, 1, 1, '2025-03-01', '2027-02-28', 24, 3, 2, 0, ' 0571-8888 ', 'a&b@example.com', "
             "'西湖区文三路1号', '示例公司', '2025-03-01', '2027-02-28', '杭州', '156'),"
             "(1, 2, 'John Smith', '208', 'P1234567', '', '840', 1, '', 1, -1, 0, 0, 0, 0, '2025-01-01', "
             "'2025-12-31', 0, 0, 3, 5, '', '', '', '', '', '', '', ''),"
             "(1, 3, '李四', '201', '330106198502021111', '330106198502021111', '156', 0, '', 1, 2, 0, 0, 0, 0, "
             "'', '', 0, 0, 0, 0, '', '', '', '', '', '', '', ''),"
             "(1, 4, '王五', '208', 'P7654321', '', '840', 1, '', 0, 1, 0, 0, 0, 0, '', '', 0, 0, 0, 0, '', '', "
             "'', '', '', '', '', ''),"
             "(1, 5, '张𠀀', '233', 'F330106', '', '392', 1, '', 1, 2, 0, 0, 0, 0, '', '', 0, 1, 0, 0, '', '', "
             "'', '', '', '', '', '')");
    }
};

TEST_F(RegistrationFilesTest, RegistrationFormMatchesItsLayout) {
    auto g = Generator({"1", "2", "4", "5"});
    ASSERT_EQ(g->GenerateRptNSRJCXX(nullptr), 0) << g->GetErrorInfo()->GetErrorMsg();
    const std::string path = WorkFile("TaxMLBd_BDA0610416.xml");
    // The golden file is compared byte for byte, so encoding, spacing and the replacement for the
    // character GBK lacks are all covered.
    EXPECT_EQ(ReadFile(path), NsrFixture("registration.xml"));
    EXPECT_EQ(g->FileList(), std::vector<std::string>{path});
    // The list used is the agent's whole taxpayer list.
    ASSERT_NE(g->UsedItems(), nullptr);
    // Five and not four: taxpayer 3 is on the list although the main report does not hold him.
    EXPECT_EQ(g->UsedItems()->Count(), 5);
    // The declaration's number was handed to the ones needing registration.
    auto q = host_.Host().DB()->NewQuery("SELECT NSRID, DJWYSBH FROM NSRJCXXZB ORDER BY NSRID");
    ASSERT_TRUE(q->Open());
    std::vector<std::string> numbers;
    // There is no COALESCE in this query, so a number that was not set has to come back from
    // AsString as an empty string, as for taxpayer 4.
    for (; !q->Eof(); q->Next()) numbers.push_back(q->AsString(0) + ":" + q->AsString(1));
    EXPECT_EQ(numbers, (std::vector<std::string>{"1:20261205103015000001", "2:20261205103015000001",
                                                 "3:20261205103015000001", "4:", "5:20261205103015000001"}));
}

TEST_F(RegistrationFilesTest, PreRegistrationRequestListsTheTypesOnTheList) {
    // Only taxpayer 1 is in the main report here, yet the expected file is the one the block tests
    // get with four ids. The request goes by document type and need to register, not by the main
    // report.
    auto g = Generator({"1"});
    ASSERT_EQ(g->GenerateRptNSRYDJ(nullptr), 0) << g->GetErrorInfo()->GetErrorMsg();
    const std::string path = WorkFile("TaxML_I_DKDJ_ZRRXX_Request.xml");
    EXPECT_EQ(ReadFile(path), NsrFixture("preregistration.xml"));
    EXPECT_EQ(g->FileList(), std::vector<std::string>{path});
}

TEST_F(RegistrationFilesTest, NoPreRegistrationRequestWithoutSomeoneToPreRegister) {
    // Case: the list names no type of a taxpayer needing registration, or
    // the list is empty.
    for (const char* update : {"UPDATE DM_ZZLX SET YDJ = CASE DM WHEN '210' THEN 1 ELSE 0 END",
                               "UPDATE DM_ZZLX SET YDJ = 0"}) {
        Exec(update);
        auto g = Generator({"1", "2", "5"});
        // Removes any leftover, so that the check below speaks about this run. Removing a file
        // that does not exist is no error.
        std::filesystem::remove(WorkFile("TaxML_I_DKDJ_ZRRXX_Request.xml"));
        // Having nobody to pre-register counts as success: the method returns 0 but adds no file.
        EXPECT_EQ(g->GenerateRptNSRYDJ(nullptr), 0) << update;
        EXPECT_TRUE(g->FileList().empty()) << update;
        EXPECT_FALSE(std::filesystem::exists(WorkFile("TaxML_I_DKDJ_ZRRXX_Request.xml"))) << update;
    }
}

TEST_F(RegistrationFilesTest, FailingToRecordTheNumberFails) {
    auto g = Generator({"1", "2"});
    host::TFaultPlan plan;
    // Fails the first statement the form executes, so the number cannot be recorded and the whole
    // call has to report -1.
    plan.failExecuteAt = 1;
    auto real = host_.Host().DB();
    host_.Host().ReplaceDB(host::MakeFaultDB(real, &plan));
    EXPECT_EQ(g->GenerateRptNSRJCXX(nullptr), -1);
    // Restored before the checks, so that the rest of the test no longer runs against the failing
    // database.
    host_.Host().ReplaceDB(real);
    EXPECT_EQ(plan.injected, 1);
    EXPECT_NE(g->GetErrorInfo()->GetErrorMsg().find("injected fault"), std::string::npos)
        << g->GetErrorInfo()->GetErrorMsg();
}

TEST_F(RegistrationFilesTest, UnifiedPaymentTakesEveryAgentsTaxpayersAndKeepsTheNumbers) {
    // A second agent with one taxpayer of its own, whom agent 1's normal list would not contain.
    Exec("INSERT INTO KJYWRXX (KJYWRID, KJYWRMC, NSRSBH, DJXH) VALUES (2, '分公司', '91330100MA2YYYYY2B', '2')");
    Exec("INSERT INTO NSRJCXXZB (KJYWRID, NSRID, XM, ZZLX, ZZHM, GJ, DJBZ) VALUES (2, 9, '赵六', '201', "
         "'330106197703033333', '156', 1)");
    auto g = Generator({"9"});
    // Set after the generator is built and before the call, as the flag decides whose taxpayers
    // are read.
    g->FIsCZTF = true;
    ASSERT_EQ(g->GenerateRptNSRJCXX(nullptr), 0) << g->GetErrorInfo()->GetErrorMsg();
    ASSERT_NE(g->UsedItems(), nullptr);
    // Agent 1's five taxpayers plus number 9 of agent 2.
    EXPECT_EQ(g->UsedItems()->Count(), 6);
    const std::string text = ReadFile(WorkFile("TaxMLBd_BDA0610416.xml"));
    EXPECT_NE(text.find("<zrrxm>赵六</zrrxm>"), std::string::npos);
    // Being on the list is not enough to be written: the main report holds only id 9, so taxpayer
    // 1 stays out of the file.
    EXPECT_EQ(text.find("<zrrxm>张三</zrrxm>"), std::string::npos);
    // In SQL a NULL compared with '' is not true, so this counts only numbers really recorded and
    // treats NULL and '' alike as none.
    auto q = host_.Host().DB()->NewQuery("SELECT COUNT(*) FROM NSRJCXXZB WHERE DJWYSBH <> ''");
    ASSERT_TRUE(q->Open());
    // COUNT(*) gives a row even when nothing matches, so no Eof check is needed.
    EXPECT_EQ(q->AsInteger(0), 0);
}

TEST_F(RegistrationFilesTest, TaxpayersGiveTheirRegistrationValues) {
    auto one = TaxNsrManager()->FindTaxNsr("1");
    auto two = TaxNsrManager()->FindTaxNsr("2");
    // Stops here when either lookup fails, since both pointers are dereferenced below.
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->GetDJBZ(), 1);
    EXPECT_EQ(TaxNsrManager()->FindTaxNsr("4")->GetDJBZ(), 0);
    EXPECT_EQ(one->GetXBDM(), 1);
    EXPECT_EQ(two->GetXBDM(), -1);
    // Currency is scaled by 10000, so 1234.5 is stored as 12345000.
    EXPECT_EQ(one->GetGRGBTZE(), Currency::FromScaled(12345000));
    EXPECT_TRUE(one->GetRQBZ());
    EXPECT_EQ(one->GetLHSJ(), *TDateTime::FromParts(2025, 3, 1));
    EXPECT_EQ(two->GetYJLJSJ(), *TDateTime::FromParts(2025, 12, 31));
    struct TCase {
        const char* element;
        std::string text;
        int32_t integer;
    };
    // An element answers through one of the two getters and gives the neutral value through the
    // other: "rzqx" is 24 as an integer and "" as text. An unknown name gives "" and 0 instead of
    // an error. The spaces around the "gddhhm" number are kept at this level.
    for (const TCase& c : {TCase{"yddhhm", "13800000001", 0}, TCase{"gddhhm", " 0571-8888 ", 0},
                           TCase{"jnzw", "", 3}, TCase{"jwzw", "", 2}, TCase{"rzqx", "", 24},
                           TCase{"jwzfggbdq", "156", 0}, TCase{"nosuch", "", 0}}) {
        EXPECT_EQ(one->GetRegText(c.element), c.text) << c.element;
        EXPECT_EQ(one->GetRegInteger(c.element), c.integer) << c.element;
    }
}

// Adds nothing to the base on purpose: without the five taxpayers, the ids 1 to 2500 are free.
class RegistrationBlocksTest : public NsrFilesTest {};

TEST_F(RegistrationBlocksTest, ManyPersonsAreWrittenInBlocksWithTheSameBytes) {
    // The recursive query makes the rows 1 to 2500 in one statement. The padded counter brings
    // each document number to 18 characters and keeps it unique, and i % 4 cycles JNZW through 0
    // to 3.
    Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
         "INSERT INTO NSRJCXXZB (KJYWRID, NSRID, XM, ZZLX, ZZHM, GJ, DJBZ, JNZW) "
         "SELECT 1, i, '人员' || i, '201', printf('3301061990%08d', i), '156', 1, i % 4 FROM n");
    std::vector<std::string> ids;
    for (int i = 1; i <= 2500; ++i) ids.push_back(std::to_string(i));

    // Returns the block messages logged since the last call and then empties the log, so that each
    // run is judged by its own messages only.
    auto blockMessages = [this] {
        std::vector<std::string> out;
        for (const auto& m : Messages())
            if (m.rfind("TGenerateRptFileKJBGB.GenerateRptNSRJCXX block", 0) == 0) out.push_back(m);
        host_.Debugger().entries.clear();
        return out;
    };
    auto g = Generator(ids);
    // Drops whatever was logged while the generator was being prepared.
    host_.Debugger().entries.clear();
    ASSERT_EQ(g->GenerateRptNSRJCXX(nullptr), 0) << g->GetErrorInfo()->GetErrorMsg();
    const std::string blocked = ReadFile(WorkFile("TaxMLBd_BDA0610416.xml"));
    // Eight head lines, 2500 persons, five closing lines.
    EXPECT_EQ(blockMessages(), (std::vector<std::string>{"TGenerateRptFileKJBGB.GenerateRptNSRJCXX block 1: 1000 lines",
                                                         "TGenerateRptFileKJBGB.GenerateRptNSRJCXX block 2: 1000 lines",
                                                         "TGenerateRptFileKJBGB.GenerateRptNSRJCXX block 3: 513 lines"}));

    // Far above 2513, so the same content goes out in one block.
    SetSetting("FlushThreshold", "1000000");
    auto whole = Generator(ids);
    ASSERT_EQ(whole->GenerateRptNSRJCXX(nullptr), 0);
    EXPECT_EQ(blockMessages().size(), 1u);
    // The second run wrote to the same path, which is why the first result was kept in memory.
    EXPECT_EQ(ReadFile(WorkFile("TaxMLBd_BDA0610416.xml")), blocked);

    // Spot checks of the middle of the file.
    EXPECT_NE(blocked.find("    <zrrxxdjbkjMx><zrrxm>人员1000</zrrxm>"), std::string::npos);
    // Only eight line breaks for 2513 lines: a line as the blocks count it need not end in a line
    // break, and the persons run on without one each.
    EXPECT_EQ(std::count(blocked.begin(), blocked.end(), '\n'), 8);
    size_t rows = 0;
    // Searching on from at + 1 keeps the loop from finding the same tag again.
    for (size_t at = blocked.find("<zrrxxdjbkjMx>"); at != std::string::npos; at = blocked.find("<zrrxxdjbkjMx>", at + 1))
        ++rows;
    // One element for each person, so no row was lost or doubled at a block boundary.
    EXPECT_EQ(rows, 2500u);
}

}  // namespace
}  // namespace taxdecl::test
