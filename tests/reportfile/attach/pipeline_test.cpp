// The "SB0603" step table: each condition switches its step (progress
// text, position, file) on or off in the business files of a month.
#include <gtest/gtest.h>

#include "tests/reportfile/attach/attach_fixture.h"
#include "tests/support/step_view.h"

namespace taxdecl::test {
namespace {

// Runs GenerateBusinessReportFile on a small prepared month and compares the progress texts,
// positions and file names it leaves with expected lists. AddMonth supplies the data, each case
// sets its conditions on a fresh host, and a recording view collects what the generator reports.
// The need flag goes in and comes back through the same variable, so it is checked after the run
// as well. The last test breaks one table to show where a failing run stops.
const std::string tMain = "正在组织扣缴报告表文件", tBasic = "正在组织纳税人基础信息文件",
                  tPre = "正在组织纳税人预登记文件", tAgent = "正在组织企业信息文件", tReduce = "正在组织减免信息报文",
                  tInit = "正在组织局端初始化报文", tHealth = "正在组织商业健康保险信息报文",
                  tOper = "正在组织操作员信息报文", tPerson = "正在组织人员信息报文。",
                  tAttach = "正在组织扣缴报告附加信息";
// The agent file's name contains the host's fixed clock time, so it changes if that clock does.
// The reduction step has a progress text but no name here, because no case expects a file from it.
const std::string fMain = "TaxMLBd_BDA0610135.xml", fAgent = "SB_0601_91330100MA00000001_20261210093000000.XML",
                  fInit = "I_SHGS_SB_099.xml", fHealth = "TaxMLBd_BDA0610800.xml",
                  fOper = "TaxMLBd_I_DKDJ_BSYXX_Request_v1.0.xml", fAttach = "TaxMLBd_kjbgbfjxxcj_v1.0.xml",
                  fBasic = "TaxMLBd_BDA0610416.xml", fPerson = "TaxMLBd_zrrxxdjbkjcj_v1.0.xml";

// Drops the directories but keeps the order, so a comparison also checks the sequence in which the
// files were listed.
std::vector<std::string> Names(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(std::filesystem::path(p).filename().string());
    return out;
}

// A small month with what every side file needs: report rows, detail
// rows with attachment values, the bureau's items, health insurance and
// an operator.
void AddMonth(AttachHost& h) {
    h.AddTaxNsr(1, "张三", "201", "110101199001011001");
    h.AddTaxNsr(2, "李四", "201", "110101199002021002");
    // The default row has to stand for taxpayer 1. The attachment only takes detail rows that have
    // a main-report number, and the first test expects one for each of the two taxpayers.
    TReportRow r;
    h.AddRow(r);
    r.nsrid = "2";
    h.AddRow(r);
    h.AddDetail("ZCGZXJMXB", 1, "0101", {{"GH", "'G001'"}, {"SKFDFS", "'02'"}});
    h.AddDetail("ZCGZXJMXB", 2, "0101", {{"GH", "'G002'"}});
    const std::string k = std::to_string(h.Kjywrid());
    h.Exec("INSERT INTO DKDJCSHXX (KJYWRID, LXID, MD5BM) VALUES (" + k + ", '01', '0123456789ABCDEF0123456789ABCDEF')");
    h.Exec("INSERT INTO SYJKBXXX (KJYWRID, SDYF, NSRID, XM, ZZLX, ZZHM, SYSBH, NDBF, YDBF, BQKCJE) VALUES (" + k +
           ", '202611', 1, '张三', '201', '110101199001011001', 'SY001', 2400, 200, 200)");
    // The operator is present in each case, so a missing operator step is due to the case's
    // conditions and not to missing data.
    h.Exec("INSERT INTO CZYXX (XM, YDDH, GDDH, GWMC, LXDZ, SFDQ) VALUES ('孙八', '13800000000', '', '办税人员', '', 1)");
}

// Texts and positions run in parallel: a step shows its text first and sets its position once it
// is done. With tMain and 40 at the front, 40 means the main report is finished. A skipped step
// leaves out both entries, so the positions jump, for example from 75 to 85 without tInit.
struct TStepCase {
    const char* what;
    int32_t kind;
    bool cztf;
    const char* czyMode;
    const char* agentFile;  // KJYWRXXBZ
    std::vector<std::string> texts;
    std::vector<int32_t> positions;
    std::vector<std::string> files;
};

TEST(AttachPipeline, EachConditionSwitchesItsStep) {
    // With KJYWRXXBZ at 0 the agent step still shows its text and reaches 70; only its file is
    // missing. Unified payment drops the agent, health and operator steps altogether, although its
    // indicator and CZYMode are both 1. The person step reaches 92 in all four cases without a
    // file, because no registration list was built in these runs.
    const TStepCase cases[] = {
        {"network declaration",
         0, false, "0", "1",
         {tMain, tAgent, tReduce, tHealth, tPerson, tAttach},
         {40, 70, 75, 85, 92, 95},
         {fMain, fAgent, fHealth, fAttach}},
        {"agent file switched off",
         0, false, "0", "0",
         {tMain, tAgent, tReduce, tHealth, tPerson, tAttach},
         {40, 70, 75, 85, 92, 95},
         {fMain, fHealth, fAttach}},
        {"media declaration with operators",
         1, false, "1", "1",
         {tMain, tAgent, tReduce, tInit, tHealth, tOper, tPerson, tAttach},
         {40, 70, 75, 80, 85, 90, 92, 95},
         {fMain, fAgent, fInit, fHealth, fOper, fAttach}},
        {"unified payment",
         1, true, "1", "1",
         {tMain, tReduce, tInit, tPerson, tAttach},
         {40, 75, 80, 92, 95},
         {fMain, fInit, fAttach}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AttachHost h;
        AddMonth(h);
        h.Set("CZYMode", c.czyMode);
        h.Exec(std::string("UPDATE KJYWRXX SET KJYWRXXBZ = ") + c.agentFile);
        auto gen = h.Generator(c.cztf);
        gen->SetKind(c.kind);
        auto view = MakeCom<TStepRecordingView>();
        // With the flag false the basic and pre-registration steps stay out, so 40 is never
        // followed by 60 or 65 in this test.
        bool needNsrFiles = false;
        ASSERT_EQ(gen->GenerateBusinessReportFile(needNsrFiles, view.get()), 0) << gen->ErrorMsg();
        EXPECT_EQ(view->texts, c.texts);
        EXPECT_EQ(view->positions, c.positions);
        EXPECT_EQ(Names(gen->FileList()), c.files);
        EXPECT_FALSE(needNsrFiles);
        // The attachment follows the main report's numbers, in the form of
        // the mode.
        auto rows = AttachmentRows(ReadFile(h.AttachmentPath()));
        ASSERT_EQ(rows.size(), 2u);
        // Taxpayer 1 has G001 stored in each case, but the unified form leaves the element empty;
        // the tax-bearing method is written in both forms.
        EXPECT_NE(rows[0].find(c.cztf ? "<gh></gh>" : "<gh>G001</gh>"), std::string::npos);
        EXPECT_NE(rows[0].find("<skfdfsDm>02</skfdfsDm>"), std::string::npos);
    }
}

// The taxpayer files: only with the need flag and a taxpayer to register;
// once the basic file is written the flag is cleared, in unified payment
// without the pre-registration step. (The registration indicator and the
// taxpayer files are the host's and the registration writers'.)
TEST(AttachPipeline, TaxpayerStepsFollowTheNeedFlagAndTheRegistrationIndicator) {
    struct TCase {
        const char* what;
        bool need;
        int32_t djbz;  // of taxpayer 2
        bool cztf;
        std::vector<std::string> texts;
        std::vector<int32_t> positions;
        bool needAfter;
    };
    // Needing the files is not enough: with nobody to register the flag stays true and the steps
    // match the first case. With one taxpayer to register it is cleared, and unified payment goes
    // from 60 straight to 75, without the 65 of pre-registration.
    const TCase cases[] = {
        {"not needed", false, 1, false, {tMain, tAgent, tReduce, tHealth, tPerson, tAttach}, {40, 70, 75, 85, 92, 95},
         false},
        {"nobody to register", true, 0, false, {tMain, tAgent, tReduce, tHealth, tPerson, tAttach},
         {40, 70, 75, 85, 92, 95}, true},
        {"one to register", true, 1, false, {tMain, tBasic, tPre, tAgent, tReduce, tHealth, tPerson, tAttach},
         {40, 60, 65, 70, 75, 85, 92, 95}, false},
        {"one to register, unified payment", true, 1, true, {tMain, tBasic, tReduce, tPerson, tAttach},
         {40, 60, 75, 92, 95}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AttachHost h;
        AddMonth(h);
        // Clears the indicator for everybody first, so that taxpayer 2 alone decides whether there
        // is someone to register.
        h.Exec("UPDATE NSRJCXXZB SET DJBZ = 0");
        h.Exec("UPDATE NSRJCXXZB SET DJBZ = " + std::to_string(c.djbz) + " WHERE NSRID = 2");
        auto gen = h.Generator(c.cztf);
        auto view = MakeCom<TStepRecordingView>();
        bool needNsrFiles = c.need;
        ASSERT_EQ(gen->GenerateBusinessReportFile(needNsrFiles, view.get()), 0) << gen->ErrorMsg();
        EXPECT_EQ(view->texts, c.texts);
        EXPECT_EQ(view->positions, c.positions);
        EXPECT_EQ(needNsrFiles, c.needAfter);
        auto names = Names(gen->FileList());
        const bool basic = std::find(names.begin(), names.end(), fBasic) != names.end();
        const bool person = std::find(names.begin(), names.end(), fPerson) != names.end();
        // When the basic step runs it comes directly after the main report, so the second text
        // tells whether its file is expected. For "nobody to register" that text is tAgent, and no
        // basic file may appear.
        EXPECT_EQ(basic, c.texts.size() > 1 && c.texts[1] == tBasic);
        // The person attachment needs the registration list of the same run, so its file appears
        // exactly when the basic file does.
        EXPECT_EQ(person, basic);
    }
}

// A failing step ends the run: no later step starts.
TEST(AttachPipeline, FailingAttachmentLoadEndsTheRun) {
    AttachHost h;
    AddMonth(h);
    auto gen = h.Generator();
    // The attachment loads this table but the earlier steps get by without it, so the run fails
    // only in its last step.
    h.Exec("DROP TABLE NTBCB");
    auto view = MakeCom<TStepRecordingView>();
    bool needNsrFiles = false;
    EXPECT_EQ(gen->GenerateBusinessReportFile(needNsrFiles, view.get()), -1);
    EXPECT_EQ(view->texts.back(), tAttach);
    // The attachment's text was already shown, but its 95 was not reached; 92 is left from the
    // person step before it.
    EXPECT_EQ(view->positions.back(), 92);
}

}  // namespace
}  // namespace taxdecl::test
