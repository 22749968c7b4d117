// The helpers the business-file writers share: placeholders for names GBK
// cannot hold, the agent-id lookup of unified payment, joining, the
// factory and the base's fixed operations.
#include "tests/reportfile/base/base_fixture.h"
#include "host/db/f_FaultDB.h"

namespace taxdecl::test {
namespace {

using Helpers = ReportFileBase;

TEST_F(Helpers, UnencodableNamesBecomeNumberedPlaceholdersAndAreRestored) {
    TTestGenerator gen;
    EXPECT_EQ(gen.GetXmlTextValue("张𠀀"), "[xm0]");
    EXPECT_EQ(gen.GetXmlTextValue(" 李𠀁 "), "[xm1]");
    EXPECT_EQ(gen.PlaceholderCount(), 2);
    // The value kept for a placeholder is the untrimmed one.
    EXPECT_EQ(gen.RestorePlaceholders("<xm>[xm0]</xm><xm>[xm1]</xm><xm>[xm0]</xm>"),
              "<xm>张𠀀</xm><xm> 李𠀁 </xm><xm>张𠀀</xm>");
}

TEST_F(Helpers, EncodableValuesAreTrimmedAndTakeNoPlaceholder) {
    struct TCase {
        const char* value;
        // The last case shows that a question mark typed by the user is ordinary text and not
        // taken as the sign of a failed conversion.
        const char* expected;
    } cases[] = {{"  王五 ", "王五"}, {"\t赵六\r\n", "赵六"}, {"Smith John", "Smith John"}, {"", ""}, {"a?b", "a?b"}};
    TTestGenerator gen;
    for (const auto& c : cases) EXPECT_EQ(gen.GetXmlTextValue(c.value), c.expected) << c.value;
    EXPECT_EQ(gen.PlaceholderCount(), 0);
}

TEST_F(Helpers, PlaceholderTableGrowsBeyondAHundred) {
    TTestGenerator gen;
    std::string text, expected;
    for (int i = 0; i < 150; ++i) {
        // Each name carries its index, so a mix-up between slots such as 1, 14 and 140 would show
        // in the restored text.
        std::string name = "𠀀" + std::to_string(i);
        EXPECT_EQ(gen.GetXmlTextValue(name), "[xm" + std::to_string(i) + "]");
        text += "<xm>[xm" + std::to_string(i) + "]</xm>";
        expected += "<xm>" + name + "</xm>";
    }
    EXPECT_EQ(gen.PlaceholderCount(), 150);
    EXPECT_EQ(gen.RestorePlaceholders(text), expected);
}

TEST_F(Helpers, RestoringUsesOnlyTheEntriesInUse) {
    TTestGenerator gen;
    gen.GetXmlTextValue("𠀀甲");
    gen.GetXmlTextValue("𠀀乙");
    // A writer starts its next row afresh: the first slot is reused, the
    // second is no longer in use.
    gen.PlaceholderCount() = 0;
    EXPECT_EQ(gen.GetXmlTextValue("𠀀丙"), "[xm0]");
    // With a count of 1 only [xm0] is in use. [xm1] lies past the count although its slot was
    // filled earlier, [xm01] is not the form in which numbers are written, and [xm] has none, so
    // all three stay as they are.
    EXPECT_EQ(gen.RestorePlaceholders("[xm0][xm1][xm01][xm]"), "𠀀丙[xm1][xm01][xm]");
    gen.PlaceholderCount() = 0;
    EXPECT_EQ(gen.RestorePlaceholders("[xm0]"), "[xm0]");
}

TEST_F(Helpers, RestoredValueIsNotSearchedAgain) {
    TTestGenerator gen;
    // The name itself contains text that looks like the next placeholder. Replacing one slot after
    // another over the whole text would turn it into 𠀀𠀁; the expected result needs inserted values
    // to be skipped.
    EXPECT_EQ(gen.GetXmlTextValue("𠀀[xm1]"), "[xm0]");
    EXPECT_EQ(gen.GetXmlTextValue("𠀁"), "[xm1]");
    EXPECT_EQ(gen.RestorePlaceholders("<a>[xm0]</a><b>[xm1]</b>"), "<a>𠀀[xm1]</a><b>𠀁</b>");
}

TEST_F(Helpers, RegistrationSerialIsLookedUpOnlyInUnifiedPaymentMode) {
    std::string error;
    // Added before the generator is made, because the constructor is what reads the agent list.
    int32_t second = host::AddKjywr(Host().DB().get(),
                                    {{"KJYWRMC", "第二扣缴单位"}, {"NSRSBH", "91330100MA00000002"},
                                     {"DJXH", "10113301000000000002"}},
                                    error);
    ASSERT_GT(second, 0) << error;
    TTestGenerator gen;
    EXPECT_FALSE(gen.FIsCZTF);
    // Two known ids and one unknown: with the mode off, even the known ones give an empty serial.
    for (int32_t id : {kjywrid_, second, 999}) EXPECT_EQ(gen.GetDjxhByKjywrid(std::to_string(id)), "") << id;

    gen.FIsCZTF = true;
    EXPECT_EQ(gen.GetDjxhByKjywrid(std::to_string(kjywrid_)), "10113301000000000001");
    EXPECT_EQ(gen.GetDjxhByKjywrid(std::to_string(second)), "10113301000000000002");
    // An unknown id gives an empty serial and a log line, but leaves the error code at 0, so the
    // lookup alone does not fail a run.
    EXPECT_EQ(gen.GetDjxhByKjywrid("999"), "");
    EXPECT_TRUE(Logged("未找到登记序号，请检查。kjywrid为：999"));
    EXPECT_EQ(gen.GetErrorInfo()->GetErrorCode(), 0);
}

// The agent manager reports a failed read in its error record (its list is
// then partial or empty); the generator is still made, records the failure
// and finds no serial afterwards.
TEST_F(Helpers, UnavailableAgentListIsRecordedAndConstructionGoesOn) {
    host::TFaultPlan plan;
    plan.failOpenAt = 1;
    plan.persistent = true;
    // Keeps the address of plan, which is read again below, so plan has to outlive the database
    // and be declared before it.
    auto broken = host::MakeFaultDB(Host().DB(), &plan);
    ComPtr<ISysConfig> config(Host().Config());
    // The failing manager must be in place before gen is constructed, since that is when the list
    // is read. The lambda captures both pointers by value and so holds its own references.
    Host().Factory()->RegisterHostClass(IKjywrInfoManager::IID, [broken, config] {
        return ComPtr<IInterface>(MakeCom<host::TKjywrInfoManager>(broken, config));
    });
    Host().Factory()->UnregisterService(IKjywrInfoManager::IID);
    TTestGenerator gen;
    // Proves the fault was really reached; without it the test could not tell a handled failure
    // from a read that never happened.
    EXPECT_GE(plan.injected, 1);
    EXPECT_EQ(Error(gen), "1000001 获取企业信息失败。");
    EXPECT_TRUE(Logged("TGenerateRptFileKJBGB.InitFKjywridDjxhList:获取企业信息失败。"));
    gen.FIsCZTF = true;
    // This agent does exist in the database, so the empty answer comes from the failed read and
    // not from a wrong id.
    EXPECT_EQ(gen.GetDjxhByKjywrid(std::to_string(kjywrid_)), "");
}

TEST_F(Helpers, JoinStringsPutsNothingBetweenLines) {
    // Line breaks inside a piece are kept and an empty piece adds nothing, so callers supply any
    // separators themselves.
    EXPECT_EQ(TGenerateReportFile::JoinStrings({"<a>", "", "x\r\n", "</a>"}), "<a>x\r\n</a>");
    EXPECT_EQ(TGenerateReportFile::JoinStrings({}), "");
}

TEST_F(Helpers, WrittenBusinessFileIsListedAfterItsBytes) {
    TTestGenerator gen;
    ASSERT_EQ(gen.Write("TaxMLBd_BDA0610752.xml", "<a>张𠀀</a>"), 0) << Error(gen);
    EXPECT_EQ(gen.FileList(), (std::vector<std::string>{workDir_ + "TaxMLBd_BDA0610752.xml"}));
    EXPECT_EQ(ReadFile(workDir_ + "TaxMLBd_BDA0610752.xml"), "<a>张𠀀</a>");

    // A folder with the target's name makes opening it for writing fail.
    std::filesystem::create_directories(workDir_ + "blocked.xml");
    EXPECT_EQ(gen.Write("blocked.xml", "x"), -1);
    EXPECT_EQ(Error(gen), "1000001 组织申报文件失败。原因：写入文件[" + workDir_ + "blocked.xml]时失败。");
    // Still the one file written earlier: a failed write must not be listed, or later steps would
    // look for a file that is not there.
    EXPECT_EQ(gen.FileList().size(), 1u);
}

TEST_F(Helpers, BaseOperationsGiveTheFixedNamesAndApportionNothing) {
    TTestGenerator gen;
    EXPECT_EQ(gen.GetJMSXFileName(), "TaxMLBd_BDA0610752.xml");
    EXPECT_EQ(gen.GetRevenueInfoFileName(), "I_SHGS_SB_099.xml");
    EXPECT_EQ(gen.GetSYJKBSFileName(), "TaxMLBd_BDA0610800.xml");
    std::vector<TCertificateRow> rows(2);
    rows[0].YNSE = Currency::FromYuan(10);
    // The qualified name calls the base's own version without virtual dispatch, so an override
    // could not answer in its place. One row has a non-zero YNSE, so that any amount handed out
    // would show in YJSE.
    EXPECT_EQ(gen.TGenerateReportFile::ApportionCZTF(rows), 0);
    EXPECT_EQ(rows[0].YJSE, Currency());
    EXPECT_EQ(rows[0].YNSE, Currency::FromYuan(10));
}

TEST_F(Helpers, FactoryMakesTheGeneratorOfEachReportCategory) {
    const std::pair<const char*, const char*> made[] = {
        {"SB0603", "KJSDSBGB"}, {"SB0636", "XSGZRSD"}, {"SB0611", "TDHY"}};
    for (const auto& [bblb, business] : made) {
        auto gen = CreateReportFileGenerator(bblb);
        ASSERT_TRUE(gen) << bblb;
        EXPECT_EQ(gen->GetBusinessName(), business);
    }
    EXPECT_EQ(CreateReportFileGenerator("SB0636")->GetReportCode(), "BDA0610137");
    EXPECT_EQ(CreateReportFileGenerator("SB0611")->GetReportCode(), "BDA0610355");
    // Codes without a generator give null rather than a default one. The lower-case entry shows
    // that the match is case-sensitive.
    for (const char* bblb : {"SB0639", "SB0627", "sb0603", "", "XX"})
        EXPECT_FALSE(CreateReportFileGenerator(bblb)) << bblb;
}

}  // namespace
}  // namespace taxdecl::test
