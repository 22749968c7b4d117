/*
 * Checks the tax reduction file from seeded database rows to its bytes on disk, in a form for
 * category SB0603 and one for SB0611. Each test fills the tables, builds a generator for month
 * 202611 and runs it, then looks at the result code, the file, the file list or the error record.
 * The library gets its reduction manager from the host's class factory, so a test that needs odd
 * answers or a refusal registers a replacement there before generating. The fixed clock and the
 * agent and persons from SetUp are shared by the tests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/f_Clock.h"
#include "frame/f_HostAccess.h"
#include "host/config/f_HostErrorInfo.h"
#include "host/config/f_SysConfig.h"
#include "host/core/f_Host.h"
#include "host/jmxx/f_JMXXManager.h"
#include "reportfile/f_GenerateReportFile.h"
#include "tests/reportfile/reportfile_fixture.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {
namespace {

std::string JmsxFixture(const std::string& name) { return ReportFixture("jmsx", name); }

// Opens the generator's protected state to the tests: the month and category to report, and the
// list of files already produced.
class TJmsxGenerator final : public TMonthGenerator {
public:
    void Prepare(IDeclareInfo* info) { FDeclareInfo = ComPtr<IDeclareInfo>(info); }
    void AddFile(const std::string& path) { FFileList.push_back(path); }
};

// The real manager, with chosen answers: a summary list replaced by
// given texts, or a detail list refused.
class TScriptedJMXX final : public TInterfaced<IJMXXManager> {
public:
    explicit TScriptedJMXX(ComPtr<IJMXXManager> real) : real_(std::move(real)) {}
    std::vector<std::string> reductionSummary;  // used when not empty
    bool refuseTreaties = false;

    // The caller reads this after a failed call. Once a list has been refused it stays on the
    // scripted record for the rest of the object's life; until then errors of the real manager
    // pass through.
    ComPtr<IErrorInfo> GetErrorInfo() override { return refused_ ? error_ : real_->GetErrorInfo(); }
    int32_t LoadMonth(const std::string& sdyf, const std::string& params) override {
        return real_->LoadMonth(sdyf, params);
    }
    ComPtr<IJMXXEntryList> NewEntryList() override { return real_->NewEntryList(); }
    int32_t GetJMMXList(const std::string& b, const std::string& s, IJMXXEntryList* l) override {
        return real_->GetJMMXList(b, s, l);
    }
    int32_t GetSSXDMXList(const std::string& b, const std::string& s, IJMXXEntryList* l) override {
        if (!refuseTreaties) return real_->GetSSXDMXList(b, s, l);
        // The flag and the record are set before returning -1, because the caller fetches the
        // error only afterwards and would otherwise get the real manager's record.
        refused_ = true;
        error_->SetError(4711, "协定减免明细暂不可用。");
        return -1;
    }
    int32_t GetJMHZList(const std::string& b, const std::string& s, IStringList* l) override {
        // An empty script means "ask the real manager", so an empty summary cannot be scripted.
        // Scripted texts are handed over for whatever category and month is asked.
        if (reductionSummary.empty()) return real_->GetJMHZList(b, s, l);
        for (const auto& t : reductionSummary) l->Add(t);
        return 0;
    }
    int32_t GetSSXDHZList(const std::string& b, const std::string& s, IStringList* l) override {
        return real_->GetSSXDHZList(b, s, l);
    }
    int32_t GetSSXDHZListNew(const std::string& b, const std::string& s, IStringList* l) override {
        return real_->GetSSXDHZListNew(b, s, l);
    }
    bool CheckMonth(const std::string& s, const std::string& b) override { return real_->CheckMonth(s, b); }

private:
    ComPtr<IJMXXManager> real_;
    ComPtr<IErrorInfo> error_ = MakeCom<host::THostErrorInfo>();
    bool refused_ = false;
};

class JmsxFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The golden files are compared byte for byte, so the time must not vary between runs. The
        // clock stands in December 2026 while the reported month is November.
        clock::SetFixedNow(TDateTime::FromParts(2026, 12, 5, 10, 30, 15, 123));
        Exec("INSERT INTO KJYWRXX (KJYWRID, KJYWRMC, NSRSBH, DJXH, SWJGDM, SWJGMC) VALUES (1, "
             "'杭州示例&科技有限公司', '91330100MA2XXXXX1A', '10113301000012345678', '13301060000', "
             "'国家税务总局杭州市西湖区税务局')");
        Exec("INSERT INTO NSRJCXXZB (KJYWRID, NSRID, XM, ZZLX, ZZHM, NSRSBH, GJ, SFJWRY) VALUES "
             "(1, 1, '张三', '201', '330106199001011234', '330106199001011234', '156', 0),"
             "(1, 2, 'John Smith', '208', 'P1234567', '', '840', 1),"
             "(1, 3, '张𠀀', '233', 'F330106', '', '392', 1)");
    }
    // The fixed time is set through a global function, so it is released here to keep it from
    // reaching later tests.
    void TearDown() override { clock::SetFixedNow(std::nullopt); }

    // Returns void because the ASSERT macros need it. A failing statement ends only this helper;
    // the calling test carries on with the failure recorded.
    void Exec(const std::string& sql) {
        auto cmd = host_.Host().DB()->NewCommand(sql);
        ASSERT_TRUE(cmd);
        ASSERT_TRUE(cmd->Execute()) << sql << ": " << cmd->LastError();
    }
    // Three rows count for 202611: person 1 with 120.5 and person 3 with 10 and 30, together
    // 160.5. The fourth belongs to 202610 and must stay out of every report here.
    void AddReductions(const std::string& bblb) {
        Exec("INSERT INTO JMSXMXB (KJYWRID, SDYF, BBLB, NSRID, JMSXDM, JMXZDM, JMSE) VALUES "
             "(1, '202611', '" + bblb + "', 1, '0001', '0005013601', 120.5),"
             "(1, '202611', '" + bblb + "', 3, '0099', '0005129999', 10),"
             "(1, '202611', '" + bblb + "', 3, '0001', '0005013601', 30),"
             "(1, '202610', '" + bblb + "', 2, '0001', '0005013601', 99)");
    }
    void AddTreaties(const std::string& bblb) {
        Exec("INSERT INTO SSXDMXB (KJYWRID, SDYF, BBLB, NSRID, SDLXDM, XDGJDQDM, SSXDDM, SSXDTK, SSXDMCJTK, "
             "JMSXDM, JMXZDM, JMSE) VALUES (1, '202611', '" + bblb + "', 2, '01', '840', '0840', ' 第十五条 ', "
             "'中美税收协定第十五条', '0099', '0005129999', 200)");
    }
    // The local pointer to the declare info ends with this call, so Prepare stores it in a ComPtr
    // of the generator's own.
    std::unique_ptr<TJmsxGenerator> Generator(const std::string& bblb) {
        auto info = GlobalAccess()->GetDeclareInfoService()->GetOrCreateDeclareInfo("202611", bblb);
        EXPECT_TRUE(info) << bblb;
        auto g = std::make_unique<TJmsxGenerator>();
        g->Prepare(info.get());
        return g;
    }
    // Installs the scripted manager before the library first asks for one.
    TScriptedJMXX* Script() {
        auto real = MakeCom<host::TJMXXManager>(host_.Host().Global());
        auto scripted = MakeCom<TScriptedJMXX>(ComPtr<IJMXXManager>(real.get()));
        // The lambda captures the ComPtr by value, so the registration keeps the object alive and
        // the raw pointer returned below stays usable. Each request gets this same object, which
        // is why settings made by the test later still take effect.
        host_.Host().Factory()->RegisterHostClass(
            IJMXXManager::IID, [scripted] { return ComPtr<IInterface>(static_cast<IJMXXManager*>(scripted.get())); });
        return scripted.get();
    }
    std::string FilePath() { return HostApplication()->GetWorkDirectory() + "TaxMLBd_BDA0610752.xml"; }

    ScopedHost host_;
};

TEST_F(JmsxFileTest, BothFormsMatchTheirLayout) {
    struct TCase {
        const char* bblb;
        bool newForm;
        const char* golden;
    };
    for (const TCase& c : {TCase{"SB0603", true, "jmsx_withholding.xml"}, TCase{"SB0611", false, "jmsx_industry.xml"}}) {
        SCOPED_TRACE(c.bblb);
        AddReductions(c.bblb);
        AddTreaties(c.bblb);
        auto g = Generator(c.bblb);
        // Both forms write to the same path. Without the removal, a second run that wrote nothing
        // could be compared with the first run's file.
        std::filesystem::remove(FilePath());
        int32_t result = c.newForm ? g->GenerateRptJMSX_SJ(nullptr) : g->GenerateRptJMSX(nullptr);
        ASSERT_EQ(result, 0) << g->GetErrorInfo()->GetErrorMsg();
        EXPECT_EQ(ReadFile(FilePath()), JmsxFixture(c.golden));
        EXPECT_EQ(g->FileList(), std::vector<std::string>{FilePath()});
    }
}

TEST_F(JmsxFileTest, ReductionsWithoutTreatiesWriteEmptyTreatyLists) {
    AddReductions("SB0603");
    auto g = Generator("SB0603");
    ASSERT_EQ(g->GenerateRptJMSX_SJ(nullptr), 0) << g->GetErrorInfo()->GetErrorMsg();
    const std::string text = ReadFile(FilePath());
    EXPECT_NE(text.find("</jmssxMxlb><ssxdMxlb></ssxdMxlb></grsdsjmssxbgbMx>"), std::string::npos) << text;
    EXPECT_NE(text.find("</jmssxHzlb><ssxdHzlb></ssxdHzlb></grsdsjmssxbgbHz>"), std::string::npos) << text;
    // The person total adds up the summary lines and is not a count of distinct people: person 3
    // has reductions under 0001 and 0099 and counts twice, which gives 3 for two persons.
    EXPECT_NE(text.find("<grsdsjmssxbgbHj><jmrsHj>3</jmrsHj><jmseHj>160.50</jmseHj></grsdsjmssxbgbHj>"),
              std::string::npos)
        << text;
}

TEST_F(JmsxFileTest, NothingToReportWritesNoFile) {
    // Rows of another month and another category do not count.
    AddReductions("SB0611");
    // Moves person 1's SB0611 row out of the month, while person 3's rows stay in 202611. With the
    // SB0603 row of 202610 added below, no row matches both category and month.
    Exec("UPDATE JMSXMXB SET SDYF = '202610' WHERE NSRID = 1");
    Exec("INSERT INTO JMSXMXB (KJYWRID, SDYF, BBLB, NSRID, JMSXDM, JMXZDM, JMSE) VALUES "
         "(1, '202610', 'SB0603', 1, '0001', '0005013601', 5)");
    auto g = Generator("SB0603");
    g->AddFile("/earlier/file.xml");
    std::filesystem::remove(FilePath());
    // The result 1 means nothing to report, apart from 0 for a written file and -1 for a failure.
    // The earlier entry must survive in the file list.
    EXPECT_EQ(g->GenerateRptJMSX_SJ(nullptr), 1);
    EXPECT_EQ(g->FileList(), std::vector<std::string>{"/earlier/file.xml"});
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
}

TEST_F(JmsxFileTest, SummaryCountThatIsNoNumberAddsNoPersonsButIsWritten) {
    auto* script = Script();
    // The detail rows seeded below give 160.50 for reductions, the script only 150.50. The
    // expected total of 350.50 therefore shows that totals come from the summary lists.
    script->reductionSummary = {"JMSXDM=0001;JMXZDM=0005013601;JMRS=两人;JMSE=150.50",
                                "JMSXDM=0099;JMXZDM=0005129999;JMRS=1;JMSE=不详"};
    AddReductions("SB0603");
    AddTreaties("SB0603");
    auto g = Generator("SB0603");
    ASSERT_EQ(g->GenerateRptJMSX_SJ(nullptr), 0) << g->GetErrorInfo()->GetErrorMsg();
    const std::string text = ReadFile(FilePath());
    EXPECT_NE(text.find("<jmrs>两人</jmrs><jmsehz>150.50</jmsehz></jmssxHz>"), std::string::npos) << text;
    EXPECT_NE(text.find("<jmrs>1</jmrs><jmsehz>不详</jmsehz></jmssxHz>"), std::string::npos) << text;
    // Persons: 0 + 1 + 1 (treaty); amounts: 150.50 + 0 + 200.
    EXPECT_NE(text.find("<jmrsHj>2</jmrsHj><jmseHj>350.50</jmseHj>"), std::string::npos) << text;
}

// The code and text come from the manager, not from the generator, and must reach the generator's
// own error record unchanged.
TEST_F(JmsxFileTest, RefusedListCopiesTheManagersErrorRecord) {
    Script()->refuseTreaties = true;
    AddReductions("SB0603");
    auto g = Generator("SB0603");
    EXPECT_EQ(g->GenerateRptJMSX_SJ(nullptr), -1);
    EXPECT_EQ(g->GetErrorInfo()->GetErrorCode(), 4711);
    EXPECT_EQ(g->GetErrorInfo()->GetErrorMsg(), "协定减免明细暂不可用。");
    EXPECT_TRUE(g->FileList().empty());
}

TEST_F(JmsxFileTest, WithoutTheHostManagerTheFileFailsInsteadOfCrashing) {
    // The class stays registered but its creator hands back a null pointer, so the library has to
    // test what it receives before using it.
    host_.Host().Factory()->RegisterHostClass(IJMXXManager::IID, [] { return ComPtr<IInterface>(); });
    AddReductions("SB0603");
    auto g = Generator("SB0603");
    EXPECT_EQ(g->GenerateRptJMSX_SJ(nullptr), -1);
    EXPECT_EQ(g->GetErrorInfo()->GetErrorCode(), 1000001);
    EXPECT_EQ(g->GetErrorInfo()->GetErrorMsg(), "[TGenerateReportFile.GenerateRptJMSX_SJ]创建减免信息管理接口失败！");
    EXPECT_TRUE(g->FileList().empty());
}

TEST_F(JmsxFileTest, UnifiedPaymentTakesEveryAgentWithItsRegistrationSerial) {
    Exec("INSERT INTO KJYWRXX (KJYWRID, KJYWRMC, NSRSBH, DJXH) VALUES (2, '分公司', '91330100MA2YYYYY2B', "
         "'10113301000099999999')");
    // This person has id 1 under agent 2, the same id as a person of agent 1. Finding the right
    // name in the file shows that persons are looked up by agent and id together.
    Exec("INSERT INTO NSRJCXXZB (KJYWRID, NSRID, XM, ZZLX, ZZHM, GJ) VALUES (2, 1, '赵六', '201', "
         "'330106197703033333', '156')");
    Exec("INSERT INTO JMSXMXB (KJYWRID, SDYF, BBLB, NSRID, JMSXDM, JMXZDM, JMSE) VALUES "
         "(2, '202611', 'SB0603', 1, '0001', '0005013601', 7)");
    AddReductions("SB0603");
    struct TCase {
        bool cztf;
        const char* expected;
        bool present;
    };
    // With the flag set, rows of both agents appear, each with its own agent's serial. Without it,
    // agent 2's row is left out and the serial element is empty. The fourth case follows runs that
    // wrote the name, so it also needs the file to be replaced.
    for (const TCase& c : {TCase{true, "<nsrxm>赵六</nsrxm>", true},
                           TCase{true, "<btfdwdjxh>10113301000099999999</btfdwdjxh>", true},
                           TCase{true, "<btfdwdjxh>10113301000012345678</btfdwdjxh>", true},
                           TCase{false, "<nsrxm>赵六</nsrxm>", false},
                           TCase{false, "<btfdwdjxh></btfdwdjxh>", true}}) {
        SCOPED_TRACE(c.expected);
        auto g = Generator("SB0603");
        g->FIsCZTF = c.cztf;
        ASSERT_EQ(g->GenerateRptJMSX_SJ(nullptr), 0) << g->GetErrorInfo()->GetErrorMsg();
        EXPECT_EQ(ReadFile(FilePath()).find(c.expected) != std::string::npos, c.present);
    }
}

}  // namespace
}  // namespace taxdecl::test
