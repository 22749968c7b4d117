// The bureau initialisation request, the commercial health-insurance file
// and the operator file: exact bytes and the failure paths.
#include <algorithm>

#include "frame/f_ErrorCode.h"
#include "host/agent/f_KjywrInfo.h"
#include "host/db/f_FaultDB.h"
#include "tests/reportfile/side/side_fixture.h"

namespace taxdecl::test {
namespace {

// Compares whole lines: a log text with anything before or after the expected one does not count.
bool Contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// --- bureau initialisation request -------------------------------------------

TEST_F(SideFilesTest, RevenueInfoListsTheAgentsInitialisationItems) {
    Exec("INSERT INTO DKDJCSHXX (KJYWRID, LXID, MD5BM) VALUES (1, '01', 'D41D8CD98F00B204E9800998ECF8427E'),"
         " (1, '02', '0CC175B9C0F1B6A831C399E269772661')");
    // The second argument is the declaration kind. The initialisation request is generated with 1,
    // while the premium and operator tests keep the default 0.
    auto generator = Generator("202611", 1);
    ASSERT_EQ(generator->GenerateRptRevenueInfo(), 0) << generator->GetErrorInfo()->GetErrorMsg();
    ASSERT_EQ(generator->FileList().size(), 1u);
    EXPECT_EQ(std::filesystem::path(generator->FileList()[0]).filename(), "I_SHGS_SB_099.xml");
    std::string bytes = ReadFile(generator->FileList()[0]);
    EXPECT_EQ(bytes, SideFixture("revenue_info.xml"));
    // Checked apart from the byte comparison, so that a fixture which is itself malformed cannot
    // pass.
    EXPECT_TRUE(WellFormedXml(bytes));
}

TEST_F(SideFilesTest, RevenueInfoWithoutItemsLogsAndFailsLeavingTheRecord) {
    auto generator = Generator("202611", 1);
    // Here the result is -1 while the error code stays 0, so a caller must look at the result; the
    // reason is found in the log.
    EXPECT_EQ(generator->GenerateRptRevenueInfo(), -1);
    EXPECT_TRUE(Contains(WideErrors(), "[TGenerateReportFile.GenerateRptRevenueInfo]LRevenueInfos.Count = 0"));
    EXPECT_EQ(generator->GetErrorInfo()->GetErrorCode(), 0);
    EXPECT_TRUE(generator->FileList().empty());
}

TEST_F(SideFilesTest, RevenueInfoLoadFailureCopiesTheManagersRecord) {
    // With an item present, the failure below can come only from the injected fault and not from
    // an empty list.
    Exec("INSERT INTO DKDJCSHXX (KJYWRID, LXID, MD5BM) VALUES (1, '01', 'D41D8CD98F00B204E9800998ECF8427E')");
    // Made before the faulty database is installed, so that opens made while fetching the
    // declaration are not counted by the plan.
    auto generator = Generator("202611", 1);
    host::TFaultPlan plan;
    plan.failOpenAt = 1;
    // The plan is passed by address, so it has to stay alive for as long as the faulty database is
    // used.
    host_.Host().ReplaceDB(host::MakeFaultDB(db_, &plan));
    EXPECT_EQ(generator->GenerateRptRevenueInfo(), -1);
    // The real database goes back before the checks, so that looking up the manager does not run
    // into the fault.
    host_.Host().ReplaceDB(db_);
    auto manager = DKDJManager();
    EXPECT_EQ(generator->GetErrorInfo()->GetErrorCode(), manager->GetErrorInfo()->GetErrorCode());
    // Pins the code to 1. The comparison above would also hold if both records were still empty.
    EXPECT_EQ(generator->GetErrorInfo()->GetErrorCode(), 1);
    EXPECT_EQ(generator->GetErrorInfo()->GetErrorMsg(), manager->GetErrorInfo()->GetErrorMsg());
    EXPECT_NE(generator->GetErrorInfo()->GetErrorMsg().find("injected fault"), std::string::npos);
    EXPECT_TRUE(generator->FileList().empty());
}

// --- commercial health insurance ---------------------------------------------

class HealthInsuranceTest : public SideFilesTest {
protected:
    // Unlike the helper of the block tests, this one varies the month and NSRID and names no BBLB,
    // so that column takes the table's default.
    void AddPremium(const std::string& sdyf, int nsrid, const std::string& xm, const std::string& zzlx,
                    const std::string& zzhm, const std::string& sysbh, double ndbf, double ydbf, double bqkcje) {
        auto cmd = db_->NewCommand(
            "INSERT INTO SYJKBXXX (KJYWRID, SDYF, NSRID, XM, ZZLX, ZZHM, SYSBH, NDBF, YDBF, BQKCJE) "
            "VALUES (1, :M, :N, :XM, :ZZLX, :ZZHM, :SYSBH, :NDBF, :YDBF, :BQKCJE)");
        cmd->SetParamText("M", sdyf);
        cmd->SetParamInteger("N", nsrid);
        cmd->SetParamText("XM", xm);
        cmd->SetParamText("ZZLX", zzlx);
        cmd->SetParamText("ZZHM", zzhm);
        cmd->SetParamText("SYSBH", sysbh);
        cmd->SetParamFloat("NDBF", ndbf);
        cmd->SetParamFloat("YDBF", ydbf);
        cmd->SetParamFloat("BQKCJE", bqkcje);
        ASSERT_TRUE(cmd->Execute()) << cmd->LastError();
    }
    // A name with surrounding blanks, a name outside GBK (U+20000) with a
    // leading blank, and a foreign person.
    void AddMonth() {
        AddPremium("202611", 1, "  李四  ", "201", "330102199001012345", " SY001 ", 2400, 200, 200);
        AddPremium("202611", 2, " 张\xF0\xA0\x80\x80", "201", "330102199202023456", "SY&002", 1200.5, 100.04, 100.04);
        AddPremium("202611", 3, "O'Neil", "208", "E12345678", "SY003", 600, 50, 50);
        // The same person and amounts as the first row, one month earlier. If the month were not
        // part of the selection, this row would show up in the 202611 file.
        AddPremium("202610", 1, "李四", "201", "330102199001012345", "SY001", 2400, 200, 200);
    }
};

TEST_F(HealthInsuranceTest, TheMonthsPremiumsWithANameOutsideGbk) {
    AddMonth();
    auto generator = Generator("202611");
    ASSERT_EQ(generator->GenerateRptSYJKBS(nullptr), 0) << generator->GetErrorInfo()->GetErrorMsg();
    ASSERT_EQ(generator->FileList().size(), 1u);
    EXPECT_EQ(std::filesystem::path(generator->FileList()[0]).filename(), "TaxMLBd_BDA0610800.xml");
    std::string bytes = ReadFile(generator->FileList()[0]);
    // The block tests compare with this same fixture, so a change to the layout has to hold for
    // both.
    EXPECT_EQ(bytes, SideFixture("health_insurance.xml"));
    EXPECT_TRUE(WellFormedXml(bytes));
}

TEST_F(HealthInsuranceTest, ValuesThatWouldBreakTheDocumentAreEscaped) {
    // The amounts keep within the monthly limit, so the entry passes verification and the odd
    // characters reach the writer.
    AddPremium("202611", 1, "A&B", "201", "E<1>", "SY001", 1200, 100, 100);
    auto generator = Generator("202611");
    ASSERT_EQ(generator->GenerateRptSYJKBS(nullptr), 0) << generator->GetErrorInfo()->GetErrorMsg();
    std::string bytes = ReadFile(generator->FileList()[0]);
    EXPECT_TRUE(WellFormedXml(bytes));
    EXPECT_NE(bytes.find("<xm>A&amp;B</xm>"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("<sfzjhm>E&lt;1&gt;</sfzjhm>"), std::string::npos) << bytes;
}

// Rows exist for 202610 and 202611 but none for 202612. An empty month counts as success with
// result 0, unlike the initialisation request, which returns -1 when it has no items.
TEST_F(HealthInsuranceTest, AMonthWithoutPremiumsWritesNoFile) {
    AddMonth();
    auto generator = Generator("202612");
    EXPECT_EQ(generator->GenerateRptSYJKBS(nullptr), 0);
    EXPECT_TRUE(generator->FileList().empty());
    // An empty file list alone would not reveal a file that was written to disk but not listed.
    EXPECT_FALSE(std::filesystem::exists(HostApplication()->GetWorkDirectory() + "TaxMLBd_BDA0610800.xml"));
}

TEST_F(HealthInsuranceTest, AnEntryThatFailsVerificationStopsTheFile) {
    AddMonth();
    // The monthly 250 is over the limit of 200. The row comes after three that pass, so
    // verification has to go through the whole month to find it.
    AddPremium("202611", 4, "王五", "201", "330102199303034567", "SY004", 3000, 250, 200);
    auto generator = Generator("202611");
    EXPECT_EQ(generator->GenerateRptSYJKBS(nullptr), -1);
    // Read back from the manager after the run, since the generator's message and its log line are
    // both built from this text.
    std::string reason = SYJKBXManager()->GetErrorInfo()->GetErrorMsg();
    // With an empty reason the later comparisons would say nothing, as they would match the bare
    // prefixes.
    ASSERT_FALSE(reason.empty());
    EXPECT_NE(reason.find("王五"), std::string::npos) << reason;
    EXPECT_EQ(generator->GetErrorInfo()->GetErrorCode(), ErrCodeException);
    EXPECT_EQ(generator->GetErrorInfo()->GetErrorMsg(), "商业健康保险中" + reason);
    EXPECT_TRUE(Contains(Errors(), "TGenerateReportFile.GenerateRptSYJKBS 商业健康保险数据校验失败：" + reason));
    EXPECT_TRUE(generator->FileList().empty());
}

TEST_F(HealthInsuranceTest, ALoadFailureCopiesTheManagersRecordAndLogsIt) {
    AddMonth();
    auto generator = Generator("202611");
    // Collect (1st open) and the three verifications (one reading of the
    // month, 2nd) pass; the load fails.
    host::TFaultPlan plan;
    // The number depends on how many times the generator opens a query before loading. If
    // collecting or verifying comes to open more or fewer, it has to move with them.
    plan.failOpenAt = 3;
    host_.Host().ReplaceDB(host::MakeFaultDB(db_, &plan));
    EXPECT_EQ(generator->GenerateRptSYJKBS(nullptr), -1);
    host_.Host().ReplaceDB(db_);
    // Shows that the run really reached the third open and that the fault fired once.
    EXPECT_EQ(plan.injected, 1);
    auto record = generator->GetErrorInfo();
    // A load failure keeps the manager's code 1 and its text unchanged. A failed verification
    // instead gives ErrCodeException and a prefixed message.
    EXPECT_EQ(record->GetErrorCode(), 1);
    EXPECT_NE(record->GetErrorMsg().find("injected fault"), std::string::npos) << record->GetErrorMsg();
    EXPECT_TRUE(Contains(WideErrors(), "[TGenerateReportFile.GenerateRptSYJKBS]" + record->GetErrorMsg()));
    EXPECT_TRUE(generator->FileList().empty());
}

TEST_F(HealthInsuranceTest, WithoutTheHostManagerTheFileFails) {
    // Replaces the host's class with a factory that returns an empty pointer, so the lookup itself
    // works but yields no manager.
    host_.Host().Factory()->RegisterHostClass(ISYJKBXManager::IID, [] { return ComPtr<IInterface>(); });
    AddMonth();
    auto generator = Generator("202611");
    EXPECT_EQ(generator->GenerateRptSYJKBS(nullptr), -1);
    EXPECT_EQ(generator->GetErrorInfo()->GetErrorCode(), ErrCodeException);
    EXPECT_EQ(generator->GetErrorInfo()->GetErrorMsg(),
              "TGenerateReportFile.GenerateRptSYJKBS failed to get the interface of ISYJKBXManager.");
}

// --- operator file -------------------------------------------------------------

class OperatorFileTest : public SideFilesTest {
protected:
    // The base adds agent 1 first, then this adds two more. Agents 1 and 2 have the same number
    // apart from letter case, so three agents come to two different numbers.
    void SetUp() override {
        SideFilesTest::SetUp();
        // The second agent repeats the first's number in other letter case.
        Exec("INSERT INTO KJYWRXX (KJYWRID, KJYWRMC, NSRSBH) VALUES (2, '示例分公司', '91330100ma2xxxxx1a'),"
             " (3, '宁波示例有限公司', '91330200MB3YYYYY2B')");
        // Only the second operator has SFDQ 1. The address with angle brackets also makes the
        // expected file depend on escaping.
        Exec("INSERT INTO CZYXX (CZYID, XM, YDDH, GDDH, GWMC, LXDZ, SFDQ) VALUES"
             " (1, '旧操作员', '13000000000', '', '会计', '', 0),"
             " (2, '钱七', '13900001111', '0571-88886666', '办税人员', '杭州市西湖区文三路1号<2幢>', 1)");
    }
};

TEST_F(OperatorFileTest, TheCurrentOperatorAndEachAgentNumberOnce) {
    auto generator = Generator("202611");
    ASSERT_EQ(generator->GenerateRptCZYXX(), 0) << generator->GetErrorInfo()->GetErrorMsg();
    ASSERT_EQ(generator->FileList().size(), 1u);
    EXPECT_EQ(std::filesystem::path(generator->FileList()[0]).filename(), "TaxMLBd_I_DKDJ_BSYXX_Request_v1.0.xml");
    std::string bytes = ReadFile(generator->FileList()[0]);
    // The fixture covers both choices at once: which operator is written, and how the repeated
    // agent number is merged.
    EXPECT_EQ(bytes, SideFixture("operator.xml"));
    EXPECT_TRUE(WellFormedXml(bytes));
}

TEST_F(OperatorFileTest, OneAgentGivesItsNumberAndALineBreak) {
    // Leaves agent 1 alone, so the count is 1 and the list is a single number.
    Exec("DELETE FROM KJYWRXX WHERE KJYWRID > 1");
    auto generator = Generator("202611");
    ASSERT_EQ(generator->GenerateRptCZYXX(), 0);
    std::string bytes = ReadFile(generator->FileList()[0]);
    // The line break follows the last number too, rather than standing only between numbers. It is
    // a carriage return and line feed, so the file has to be read back without newline
    // translation.
    EXPECT_NE(bytes.find("<dlqyshlb>91330100MA2XXXXX1A\r\n</dlqyshlb>    <dlqysl>1</dlqysl>"), std::string::npos)
        << bytes;
}

TEST_F(OperatorFileTest, AnUnavailableAgentListFails) {
    // Built while the normal agent manager is still in place, so the failure belongs to the
    // generation and not to the set-up.
    auto generator = Generator("202611");
    host::TFaultPlan plan;
    plan.failOpenAt = 1;
    plan.persistent = true;
    auto broken = host::MakeFaultDB(db_, &plan);
    // The agent manager reads through the host's database service.
    ComPtr<ISysConfig> config(host_.Host().Config());
    // The class is registered over the broken database directly, so the host's other services keep
    // reading the real one.
    host_.Host().Factory()->RegisterHostClass(IKjywrInfoManager::IID, [broken, config] {
        return ComPtr<IInterface>(MakeCom<host::TKjywrInfoManager>(broken, config));
    });
    // Drops the agent service already held by the host, so that the next lookup builds one from
    // the class registered above.
    host_.Host().Factory()->UnregisterService(IKjywrInfoManager::IID);
    EXPECT_EQ(generator->GenerateRptCZYXX(), -1);
    EXPECT_EQ(generator->GetErrorInfo()->GetErrorCode(), ErrCodeException);
    EXPECT_EQ(generator->GetErrorInfo()->GetErrorMsg(), "TGenerateReportFile.GenerateRptCZYXX 获取企业信息失败.");
    EXPECT_TRUE(generator->FileList().empty());
}

// A configured namespace is an attribute value: escaped there, so that
// even one holding "&" leaves every side file well formed.
TEST_F(OperatorFileTest, ANamespaceWithAnAmpersandKeepsTheFilesWellFormed) {
    SetSetting("TaxMLNamespace", "http://tax.example/ds?a=1&b=2/");
    // Without an item the initialisation request would return -1, and there would be no second
    // file to examine.
    Exec("INSERT INTO DKDJCSHXX (KJYWRID, LXID, MD5BM) VALUES (1, '01', 'D41D8CD98F00B204E9800998ECF8427E')");
    // One generator writes all three files. Its list grows with each call, which is why three
    // paths are expected at the end.
    auto generator = Generator("202611", 1);
    ASSERT_EQ(generator->GenerateCertificateFile(nullptr), 0);
    ASSERT_EQ(generator->GenerateRptRevenueInfo(), 0) << generator->GetErrorInfo()->GetErrorMsg();
    ASSERT_EQ(generator->GenerateRptCZYXX(), 0) << generator->GetErrorInfo()->GetErrorMsg();
    ASSERT_EQ(generator->FileList().size(), 3u);
    for (const auto& path : generator->FileList()) {
        SCOPED_TRACE(path);
        std::string bytes = ReadFile(path);
        EXPECT_TRUE(WellFormedXml(bytes));
        // The leading space and the quotes tie the match to the attribute, where the ampersand
        // must appear as an entity.
        EXPECT_NE(bytes.find(" xmlns=\"http://tax.example/ds?a=1&amp;b=2/\""), std::string::npos);
    }
}

TEST_F(OperatorFileTest, WithoutTheHostManagerTheFileFails) {
    // The generator exists only after this registration, and the result is the same kind of error
    // as for the premium manager, with the name of the interface in the message.
    host_.Host().Factory()->RegisterHostClass(ICZYManager::IID, [] { return ComPtr<IInterface>(); });
    auto generator = Generator("202611");
    EXPECT_EQ(generator->GenerateRptCZYXX(), -1);
    EXPECT_EQ(generator->GetErrorInfo()->GetErrorCode(), ErrCodeException);
    EXPECT_EQ(generator->GetErrorInfo()->GetErrorMsg(),
              "TGenerateReportFile.GenerateRptCZYXX failed to get the interface of ICZYManager.");
}

}  // namespace
}  // namespace taxdecl::test
