// The category's step table, the simple operations of the generator and
// its statistics query.
#include <gtest/gtest.h>

#include "tests/reportfile/kjbgb/kjbgb_fixture.h"
#include "tests/support/step_view.h"

namespace taxdecl::test {
namespace {

// Runs the generator's whole step sequence against a recording view and compares the texts shown,
// the progress positions and the files listed with a table of configurations. Each configuration
// gets a host of its own with the same stored data, so differences come from the settings alone.
// Names cuts the paths down to file names, which keeps the work directory out of the comparison.
// The other tests stop the run at its first step, check the small getters and run the statistics
// SQL on the golden month.
std::vector<std::string> Names(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(std::filesystem::path(p).filename().string());
    return out;
}

// Stores one report row and one row in each of three side tables, so that the runs compared below
// start from the same data.
void AddMonthWithSideData(KjbgbHost& h) {
    h.AddTaxNsr(1, "张三", "201", "110101199001011001");
    h.AddRow({});
    h.Exec("INSERT INTO DKDJCSHXX (KJYWRID, LXID, MD5BM) VALUES (" + std::to_string(h.Kjywrid()) +
           ", '01', '0123456789ABCDEF0123456789ABCDEF')");
    // Repeats the number, name and certificate of the taxpayer stored above.
    h.Exec("INSERT INTO SYJKBXXX (KJYWRID, SDYF, NSRID, XM, ZZLX, ZZHM, SYSBH, NDBF, YDBF, BQKCJE) VALUES (" +
           std::to_string(h.Kjywrid()) + ", '202611', 1, '张三', '201', '110101199001011001', 'SY001', 2400, 200, 200)");
    h.Exec("INSERT INTO CZYXX (XM, YDDH, GDDH, GWMC, LXDZ, SFDQ) VALUES ('孙八', '13800000000', '', '办税人员', '', 1)");
}

// One configuration and what its run must show. The texts and positions run in parallel, one pair
// for each step that ran; the file list is shorter, because a step may run without writing a file.
struct TStepCase {
    const char* what;
    const char* fillMode;
    int32_t kind;
    bool cztf;
    // "1" is not enough for the operator step: the unified payment case sets it too and expects no
    // such step.
    const char* czyMode;
    std::vector<std::string> texts;
    std::vector<int32_t> positions;
    std::vector<std::string> files;
};

TEST(KjbgbPipeline, StepsRunInTheirOrderUnderTheirConditions) {
    // No taxpayer needs registering and the month has no reductions: the
    // registration steps do not run, the reduction step writes no file.
    const std::string main = "正在组织扣缴报告表文件", agent = "正在组织企业信息文件", jmsx = "正在组织减免信息报文",
                      init = "正在组织局端初始化报文", health = "正在组织商业健康保险信息报文",
                      oper = "正在组织操作员信息报文", person = "正在组织人员信息报文。",
                      attach = "正在组织扣缴报告附加信息";
    const std::string mainFile = "TaxMLBd_BDA0610135.xml", agentFile = "SB_0601_91330100MA00000001_20261210093000000.XML",
                      initFile = "I_SHGS_SB_099.xml", healthFile = "TaxMLBd_BDA0610800.xml",
                      operFile = "TaxMLBd_I_DKDJ_BSYXX_Request_v1.0.xml", attachFile = "TaxMLBd_kjbgbfjxxcj_v1.0.xml";
    // Compared with the first case, kind 1 adds the initialisation step at 80, and unified payment
    // drops the agent, health insurance and operator steps. Mode 4400 changes only the main file's
    // name. Mode 9999 still shows the main step and reaches 40, but lists no main file.
    const TStepCase cases[] = {
        {"network declaration",
         "",
         0,
         false,
         "0",
         {main, agent, jmsx, health, person, attach},
         {40, 70, 75, 85, 92, 95},
         {mainFile, agentFile, healthFile, attachFile}},
        {"media kind 1 with operators",
         "",
         1,
         false,
         "1",
         {main, agent, jmsx, init, health, oper, person, attach},
         {40, 70, 75, 80, 85, 90, 92, 95},
         {mainFile, agentFile, initFile, healthFile, operFile, attachFile}},
        {"unified payment",
         "",
         1,
         true,
         "1",
         {main, jmsx, init, person, attach},
         {40, 75, 80, 92, 95},
         {mainFile, initFile, attachFile}},
        {"extended form",
         "4400",
         0,
         false,
         "0",
         {main, agent, jmsx, health, person, attach},
         {40, 70, 75, 85, 92, 95},
         {"TaxMLBd_BDA0619908.xml", agentFile, healthFile, attachFile}},
        {"other filling mode",
         "9999",
         0,
         false,
         "0",
         {main, agent, jmsx, health, person, attach},
         {40, 70, 75, 85, 92, 95},
         {agentFile, healthFile, attachFile}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KjbgbHost h;
        AddMonthWithSideData(h);
        TReportRow detail;
        // Stored in every case, not only for the mode 4400 one, so that the data stays the same
        // throughout.
        h.AddRow(detail, "ZCGZXJMXB");
        h.Set("FillMode", c.fillMode);
        h.Set("CZYMode", c.czyMode);
        auto gen = h.Generator(c.cztf);
        gen->SetKind(c.kind);
        auto view = MakeCom<TStepRecordingView>();
        // Starts as true and has to be true after the run: none of these configurations may clear
        // it.
        bool needNsrFiles = true;
        ASSERT_EQ(gen->GenerateBusinessReportFile(needNsrFiles, view.get()), 0) << gen->ErrorText();
        EXPECT_EQ(view->texts, c.texts);
        EXPECT_EQ(view->positions, c.positions);
        EXPECT_EQ(Names(gen->FileList()), c.files);
        EXPECT_TRUE(needNsrFiles);
    }
}

// With no report rows the first step fails. Its text has been shown by then, but the position
// stays unset, since 40 is reached only by a step that succeeded. The single text proves that no
// later step was started.
TEST(KjbgbPipeline, FailingMainReportEndsTheRun) {
    KjbgbHost h;
    h.Set("CZYMode", "1");
    h.Exec("INSERT INTO CZYXX (XM, SFDQ) VALUES ('孙八', 1)");
    auto gen = h.Generator();
    auto view = MakeCom<TStepRecordingView>();
    bool needNsrFiles = true;
    EXPECT_EQ(gen->GenerateBusinessReportFile(needNsrFiles, view.get()), -1);
    EXPECT_EQ(gen->ErrorMsg(), "未查询到申报数据！");
    EXPECT_EQ(view->texts, std::vector<std::string>{"正在组织扣缴报告表文件"});
    EXPECT_TRUE(view->positions.empty());
    EXPECT_TRUE(gen->FileList().empty());
}

TEST(KjbgbPipeline, SimpleOperations) {
    KjbgbHost h;
    auto gen = h.Generator();
    EXPECT_EQ(gen->GetBusinessName(), "KJSDSBGB");
    // The flag chooses the first or the last day of the record's month, here the 30th for
    // November.
    EXPECT_EQ(gen->GetSSRQ(true), "2026-11-01");
    EXPECT_EQ(gen->GetSSRQ(false), "2026-11-30");
    // An unknown mode falls back on the standard code here, although a run in that mode writes no
    // main file.
    const std::pair<const char*, const char*> codes[] = {
        {"", "BDA0610135"}, {"4400", "BDA0619908"}, {"9999", "BDA0610135"}};
    for (const auto& [mode, code] : codes) {
        // The mode changes while the generator stays the same, so GetReportCode has to read the
        // setting at each call and must not keep it from construction.
        h.Set("FillMode", mode);
        EXPECT_EQ(gen->GetReportCode(), code) << mode;
    }
    // These keys are the ones under which MxIndex stores the written row numbers.
    EXPECT_EQ(TGenerateRptFileKJBGB::MxKey("12", "202611", "0101"), "12_202611_0101");
}

// SDXM|SL|RecordCount|SRE|YNSE|JMSE|YNSSDE|SJYNSE|MSXMHJ of each row.
std::vector<std::string> StatRows(KjbgbHost& h, const std::string& sql) {
    std::vector<std::string> out;
    auto q = h.DB()->NewQuery(sql);
    EXPECT_TRUE(q && q->Open()) << sql;
    // EXPECT does not end the function, so a missing query has to be caught before the loop uses
    // it.
    if (!q) return out;
    for (; !q->Eof(); q->Next()) {
        std::string row = q->AsStringByName("SDXM") + "|" + q->AsCurrencyByName("SL").ToShort() + "|" +
                          std::to_string(q->AsIntegerByName("RecordCount"));
        for (const char* c : {"SRE", "YNSE", "JMSE", "YNSSDE", "SJYNSE", "MSXMHJ"})
            row += "|" + q->AsCurrencyByName(c).ToShort();
        out.push_back(row);
    }
    return out;
}

// The zero row and the summary row count as well: at 3 percent the golden month has three rows,
// with 0 + 8000.5 + 5000 = 13000.5 as income.
TEST(KjbgbPipeline, StatisticsGroupByItemAndRate) {
    KjbgbHost h;
    AddGoldenMonth(h);
    int32_t other = h.AddAgent({{"KJYWRMC", "被统发单位"}, {"NSRSBH", "91330100MA00000002"}});
    TReportRow paid;
    // A second agent's row must stay out of the plain statistics and join the unified payment
    // ones: 13000.5 + 7000 = 20000.5 income and 36.25 + 150 = 186.25 tax, in four rows instead of
    // three.
    paid.kjywrid = other;
    paid.sre = "7000";
    paid.mssd = "1.5";
    h.AddRow(paid);

    auto gen = h.Generator();
    EXPECT_EQ(StatRows(h, gen->GetStatSQL()), (std::vector<std::string>{
                                                  "0101|3|3|13000.5|36.25|0|1200.5|36.25|0",
                                                  "0101|10|1|12000|220|0|4300|220|0",
                                                  "0101|20|1|100000|17465.25|50.5|94376.75|17414.75|500",
                                                  "0108|20|1|30000|3189.75|0|22999.25|3089.75|2000.75",
                                              }));
    auto cztf = h.Generator(true);
    EXPECT_EQ(StatRows(h, cztf->GetStatSQL()), (std::vector<std::string>{
                                                   "0101|3|4|20000.5|186.25|0|6200.5|186.25|1.5",
                                                   "0101|10|1|12000|220|0|4300|220|0",
                                                   "0101|20|1|100000|17465.25|50.5|94376.75|17414.75|500",
                                                   "0108|20|1|30000|3189.75|0|22999.25|3089.75|2000.75",
                                               }));
    auto q = h.DB()->NewQuery(gen->GetStatSQL());
    ASSERT_TRUE(q && q->Open());
    // Pins the column's place and exact spelling; StatRows reads by name and would not notice a
    // moved column.
    EXPECT_EQ(q->FieldName(2), "RecordCount");
}

}  // namespace
}  // namespace taxdecl::test
