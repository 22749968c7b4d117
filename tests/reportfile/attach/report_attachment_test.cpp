// The report attachment: the standard form byte for byte, the values of
// the designated items, the tie to the main report's row numbers, the
// unified-payment form and the loads that stop it.
#include <gtest/gtest.h>

#include "tests/reportfile/attach/attach_fixture.h"

namespace taxdecl::test {
namespace {

// The golden month of the standard form: two wage rows (one without a
// tax-bearing method), a wage row of no main-report row, a foreigner's
// wage and a bonus with the month's wage below its deduction; rows of
// another agent and month that no load takes.
void AddStandardMonth(AttachHost& h, TAttachGenerator& gen) {
    h.AddDetail("ZCGZXJMXB", 1, "0101", {{"GH", "'G001'"}});
    h.AddDetail("ZCGZXJMXB", 2, "0101",
                {{"GH", "'G002'"}, {"SKFDFS", "'02'"}, {"NJGRBF", "200"}, {"SJJZE", "500"}, {"YXLZJZBL", "30"},
                 {"QTQTFY", "100"}, {"QTSYJKBX", "200.5"}, {"QTTXF", "50"}});
    h.AddDetail("ZCGZXJMXB", 9, "0101", {{"GH", "'G009'"}});
    h.AddDetail("ZCGZXJMXB", 4, "0108",
                {{"GH", "'G004'"}, {"SYGS", "'某外国公司&分部'"}, {"JNTS", "20"}, {"JNSDJNZF", "30000"},
                 {"JNSDJWZF", "0"}, {"JWTS", "10"}, {"JWSDJNZF", "0"}, {"JWSDJWZF", "15000.25"}, {"ZFBT", "1000.5"},
                 {"XYF", "300"}, {"YYPXF", "800"}, {"ZNJYF", "2000"}});
    h.AddDetail("QNYCXSR", 1, "0103", {{"GH", "'G001'"}, {"DYGZ", "3000"}, {"DYGZJCFY", "5000"}});
    int32_t other = h.AddAgent({{"KJYWRMC", "其他单位"}, {"NSRSBH", "91330100MA00000002"}});
    h.AddDetail("ZCGZXJMXB", 1, "0101", {{"SKFDFS", "'03'"}}, other);
    h.AddDetail("ZCGZXJMXB", 1, "0101", {{"SKFDFS", "'03'"}}, 0, "202610");
    gen.SetRow("1", "0101", 1);
    gen.SetRow("1", "0103", 2);
    gen.SetRow("2", "0101", 3);
    gen.SetRow("4", "0108", 4);
}

// Streamed from the host's categories or from their loaded items alike.
TEST(ReportAttachment, StandardFormByteForByte) {
    for (const bool loaded : {false, true})
        for (size_t block : {size_t(1000), size_t(1)}) {
            SCOPED_TRACE(std::string(loaded ? "items loaded, " : "streamed, ") + std::to_string(block));
            AttachHost h;
            auto gen = h.Generator();
            AddStandardMonth(h, *gen);
            gen->SetBlockEntries(block);
            gen->LoadItems = loaded;
            ASSERT_EQ(gen->GenerateRptKJBBGFJXX(nullptr), 0) << gen->ErrorMsg();
            EXPECT_EQ(ReadFile(h.AttachmentPath()), AttachFixture("report_attachment_standard.xml"));
            EXPECT_EQ(gen->FileList(), std::vector<std::string>{h.AttachmentPath()});
        }
}

// The main report's numbers: an item of no main-report row has no row, an
// item whose key two report rows share takes the number of the later one.
TEST(ReportAttachment, RowsTakeTheMainReportsNumbers) {
    AttachHost h;
    h.AddTaxNsr(1, "张三", "201", "110101199001011001");
    h.AddTaxNsr(2, "李四", "201", "110101199002021002");
    h.AddTaxNsr(3, "王五", "201", "110101199003031003");
    TReportRow r;
    r.nsrid = "1";
    h.AddRow(r);
    r.nsrid = "2";
    h.AddRow(r);
    r.nsrid = "1";
    h.AddRow(r);
    h.AddDetail("ZCGZXJMXB", 1, "0101", {{"GH", "'G001'"}});
    h.AddDetail("ZCGZXJMXB", 3, "0101", {{"GH", "'G003'"}});
    h.AddDetail("ZCGZXJMXB", 2, "0101", {{"GH", "'G002'"}});
    auto gen = h.Generator();
    ASSERT_EQ(gen->GenerateRptKJBGB(nullptr), 0) << gen->ErrorMsg();
    ASSERT_EQ(gen->GenerateRptKJBBGFJXX(nullptr), 0) << gen->ErrorMsg();
    auto rows = AttachmentRows(ReadFile(h.AttachmentPath()));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].rfind("<kjgrsdsbgbFjxxMx>  <xh>3</xh>", 0), 0u) << rows[0];
    EXPECT_NE(rows[0].find("<gh>G001</gh>"), std::string::npos);
    EXPECT_EQ(rows[1].rfind("<kjgrsdsbgbFjxxMx>  <xh>2</xh>", 0), 0u) << rows[1];
    EXPECT_NE(rows[1].find("<gh>G002</gh>"), std::string::npos);
}

struct TItemCase {
    const char* what;
    const char* table;
    const char* sdxm;
    std::vector<std::pair<std::string, std::string>> values;
    std::vector<std::string> parts;  // each must occur in the row
};

const char* const kStockP1 =
    "  <grgpqqxqsr>    <qqxqlxDm>1</qqxqlxDm>    <qqxqlxmc>股票期权</qqxqlxmc>    <xqrq>2026-11-20</xqrq>    "
    "<sqrq>2026-01-15</sqrq>    <gpDm>600000</gpDm>    <gpmc>示例股份</gpmc>    <gplx>A股</gplx>    <xqj>28</xqj>    "
    "<sqj>8</sqj>    <gpsl>1000</gpsl>    <gpdjrgpsj>1.5</gpdjrgpsj>    <bpcjjgpdrsj>2.5</bpcjjgpdrsj>    "
    "<bpcjjgpfs>100</bpcjjgpfs>    <bjldxhdxzxgpzfs>200</bjldxhdxzxgpzfs>    <bjldxsjzfzjze>300</bjldxsjzfzjze>    "
    "<qndljxqsr>20000</qndljxqsr>    <gdyfs>12</gdyfs>    <bnljyinse>100</bnljyinse></grgpqqxqsr>  <wjryzcgzxj>";

std::vector<std::pair<std::string, std::string>> StockValues(const char* type) {
    return {{"GPQQSRLB", type},      {"XQR", "'2026-11-20'"},  {"SQR", "'2026-01-15'"},    {"GPDM", "'600000'"},
            {"GPMC", "'示例股份'"},  {"GPLX", "'A股'"},        {"GPQQXQGPMGJG", "28"},     {"GPQQZFMGSQJG", "8"},
            {"GPQQGPSL", "1000"},    {"GPZZXQGPFS", "500"},    {"XZXGPDJRJG", "1.5"},      {"XZXGPJJZJG", "2.5"},
            {"XZXGPJJGPFS", "100"},  {"XZXGPBJLDXGPFS", "200"}, {"XZXGPBJLDXZFJE", "300"}, {"LJXQSR", "20000"},
            {"GDYFS", "12"},         {"YJSE", "100"}};
}

// Each designated item fills its own elements; the same values on another
// item are not written.
TEST(ReportAttachment, DesignatedItemsFillTheirElements) {
    const TItemCase cases[] = {
        {"stock options, type P1", "QNYCXSR", "0106", StockValues("'1'"), {kStockP1}},
        {"stock options, type P2",
         "QNYCXSR",
         "0106",
         StockValues("'2'"),
         {"<qqxqlxDm>2</qqxqlxDm>    <qqxqlxmc>股票增值权</qqxqlxmc>", "    <gpsl>500</gpsl>    "}},
        {"stock options, other type",
         "QNYCXSR",
         "0106",
         StockValues("'3'"),
         {"<qqxqlxDm>3</qqxqlxDm>    <qqxqlxmc>限制性股票</qqxqlxmc>", "    <gpsl></gpsl>    "}},
        {"working years", "NTBCB", "0105", {{"SJGZNXS", "8"}}, {"  <ftyfs>0</ftyfs>  <sjgznx>8</sjgznx>  "}},
        {"apportioned months",
         "NTBCB",
         "0107",
         {{"FTYFS", "24"}, {"YYNSSDE", "12345.6"}},
         {"  <ftyfs>24</ftyfs>  <sjgznx></sjgznx>  ", "  <yjynssde>12345.6</yjynssde>"}},
        {"enterprise annuity",
         "ZCGZXJMXB",
         "0110",
         {{"YWSJFE", "100000"}, {"QBJFE", "80000"}, {"SFYCXLQ", "'N'"}},
         {"  <njlq>    <njlxDm>1</njlxDm>    <njlxmc>企业年金</njlxmc>    <ywsjfe>100000</ywsjfe>    "
          "<qbjfe>80000</qbjfe>    <sfycxlq>N</sfycxlq></njlq>"}},
        {"occupational annuity",
         "ZCGZXJMXB",
         "0111",
         {{"YWSJFE", "5000"}},
         {"  <njlq>    <njlxDm>2</njlxDm>    <njlxmc>职业年金</njlxmc>    <ywsjfe>5000</ywsjfe>    <qbjfe></qbjfe>    "
          "<sfycxlq></sfycxlq></njlq>"}},
        {"month's wage above its deduction",
         "QNYCXSR",
         "0103",
         {{"DYGZ", "8000"}, {"DYGZJCFY", "5000.5"}},
         {"<ygzyjcfyce>2999.50</ygzyjcfyce>"}},
        {"month's wage not a number", "QNYCXSR", "0103", {{"DYGZ", "'abc'"}, {"DYGZJCFY", "5000"}},
         {"<ygzyjcfyce>5000.00</ygzyjcfyce>"}},
        {"another item's values",
         "ZCGZXJMXB",
         "0101",
         {{"SYGS", "'x'"}, {"SJGZNXS", "8"}, {"FTYFS", "24"}, {"YYNSSDE", "99"}, {"DYGZ", "1"}, {"YWSJFE", "1"},
          {"JNTS", "3"}, {"GPQQSRLB", "'1'"}},
         {"  <sygs></sygs>  ", "<ygzyjcfyce>0</ygzyjcfyce>  <yxkcdnj>0</yxkcdnj>  <ftyfs>0</ftyfs>  <sjgznx></sjgznx>",
          "<yjynssde>0</yjynssde>  <grgpqqxqsr>    <qqxqlxDm></qqxqlxDm>", "<njlq>    <njlxDm></njlxDm>",
          "<wjryzcgzxj>    <zgjnsddyjngzts></zgjnsddyjngzts>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AttachHost h;
        auto gen = h.Generator();
        h.AddDetail(c.table, 1, c.sdxm, c.values);
        gen->SetRow("1", c.sdxm, 7);
        ASSERT_EQ(gen->GenerateRptKJBBGFJXX(nullptr), 0) << gen->ErrorMsg();
        auto rows = AttachmentRows(ReadFile(h.AttachmentPath()));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].rfind("<kjgrsdsbgbFjxxMx>  <xh>7</xh>", 0), 0u);
        for (const auto& part : c.parts) EXPECT_NE(rows[0].find(part), std::string::npos) << part << "\n" << rows[0];
        // All four groups, empty ones too, and the end tag right after.
        for (const char* group : {"</grgpqqxqsr>  <wjryzcgzxj>", "</wjryzcgzxj>  <njlq>", "</njlq>  <sqkcxmqtx>",
                                  "</sqkcxmqtx></kjgrsdsbgbFjxxMx>"})
            EXPECT_NE(rows[0].find(group), std::string::npos) << group;
    }
}

// In the extended filling mode the main report gives no row numbers: the
// attachment is written without rows.
TEST(ReportAttachment, ExtendedFormGivesAnEmptyAttachment) {
    AttachHost h;
    AddGoldenMonth(h);
    h.AddDetail("ZCGZXJMXB", 1, "0101");
    h.Set("FillMode", "4400");
    auto gen = h.Generator();
    ASSERT_EQ(gen->GenerateRptKJBGB_GD(nullptr), 0) << gen->ErrorMsg();
    ASSERT_EQ(gen->GenerateRptKJBBGFJXX(nullptr), 0) << gen->ErrorMsg();
    EXPECT_EQ(ReadFile(h.AttachmentPath()), AttachFixture("report_attachment_empty.xml"));
}

// Records the sub-ranges the loads open and close.
class TStageView final : public TInterfaced<IProgressView> {
public:
    std::vector<std::string> stages;
    void Begin(const std::string&, int32_t, const std::string&) override {}
    void SetText(const std::string&) override {}
    void SetMaximum(int32_t) override {}
    void SetPosition(int32_t) override {}
    void Step(int32_t) override {}
    void BeginStage(int32_t from, int32_t to) override {
        stages.push_back(std::to_string(from) + "-" + std::to_string(to));
    }
    void EndStage() override { stages.push_back("end"); }
    void End() override {}
    int32_t GetPosition() override { return 0; }
    int32_t GetMaximum() override { return 100; }
    std::string GetText() override { return ""; }
    bool IsActive() override { return true; }
};

TEST(ReportAttachment, EveryLoadRunsInItsOwnSubRange) {
    AttachHost h;
    auto gen = h.Generator();
    auto view = MakeCom<TStageView>();
    ASSERT_EQ(gen->GenerateRptKJBBGFJXX(view.get()), 0) << gen->ErrorMsg();
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        expected.push_back(std::to_string(i * 5) + "-" + std::to_string(i * 5 + 5));
        expected.push_back("end");
    }
    EXPECT_EQ(view->stages, expected);
}

// A category that cannot be loaded stops the file with its log line and no
// error code; its sub-range is ended too.
TEST(ReportAttachment, FailingLoadStopsTheFile) {
    struct TCase {
        const char* table;
        const char* logText;
        size_t stages;  // begin and end entries up to the failing load
    };
    const TCase cases[] = {
        {"ZCGZXJMXB", "加载正常工资薪金数据异常", 2},
        {"QNYCXSR", "加载全年一次性奖金数据失败。", 6},
        {"NTBCB", "加载内退一次性补偿金数据失败。", 10},
    };
    for (const bool loaded : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(loaded ? "items loaded, " : "streamed, ") + c.table);
            AttachHost h;
            auto gen = h.Generator();
            gen->LoadItems = loaded;
            h.Exec(std::string("DROP TABLE ") + c.table);
            auto view = MakeCom<TStageView>();
            EXPECT_EQ(gen->GenerateRptKJBBGFJXX(view.get()), -1);
            EXPECT_EQ(gen->ErrorCode(), 0);
            EXPECT_TRUE(gen->FileList().empty());
            EXPECT_FALSE(std::filesystem::exists(h.AttachmentPath()));
            ASSERT_EQ(view->stages.size(), c.stages);
            EXPECT_EQ(view->stages.back(), "end");
            auto errors = h.Scoped().Debugger().Texts(TRecordingDebugger::Error);
            EXPECT_NE(std::find(errors.begin(), errors.end(), c.logText), errors.end());
        }
}

// Unified payment: every agent's rows of the three tables, the values as
// stored, the bonus and retirement tables' fixed values, in one piece.
TEST(ReportAttachment, UnifiedPaymentFormByteForByte) {
    AttachHost h;
    int32_t other = h.AddAgent({{"KJYWRMC", "被统发单位"}, {"NSRSBH", "91330100MA00000002"}});
    auto gen = h.Generator(true);
    h.AddDetail("ZCGZXJMXB", 1, "0101",
                {{"GH", "'G001'"}, {"SKFDFS", "'02'"}, {"NJGRBF", "200"}, {"SJJZE", "500"}, {"YXLZJZBL", "30"},
                 {"QTQTFY", "100"}, {"QTSYJKBX", "200.5"}, {"QTTXF", "50"}});
    h.AddDetail("ZCGZXJMXB", 7, "0101", {}, other);
    h.AddDetail("ZCGZXJMXB", 9, "0101");
    h.AddDetail("ZCGZXJMXB", 1, "0101", {}, 0, "202610");
    h.AddDetail("NTBCB", 5, "0107", {{"FTYFS", "12"}, {"YYNSSDE", "60000"}, {"SKFDFS", "'04'"}, {"NJGRBF", "300"}});
    gen->SetRow("1", "0101", 1);
    gen->SetRow("7", "0101", 2);
    gen->SetRow("5", "0107", 3);
    ASSERT_EQ(gen->GenerateRptKJBBGFJXX_CZTF(nullptr), 0) << gen->ErrorMsg();
    EXPECT_EQ(ReadFile(h.AttachmentPath()), AttachFixture("report_attachment_unified.xml"));
    EXPECT_EQ(gen->FileList(), std::vector<std::string>{h.AttachmentPath()});
    // The query text goes to the log before it runs.
    auto lines = h.Scoped().Debugger().Texts(TRecordingDebugger::Message);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("UNION ALL") != std::string::npos && l.find("'202611'") != std::string::npos;
    }));
}

TEST(ReportAttachment, UnifiedPaymentQueryThatCannotOpenIsRecorded) {
    AttachHost h;
    auto gen = h.Generator(true);
    h.Exec("DROP TABLE NTBCB");
    EXPECT_EQ(gen->GenerateRptKJBBGFJXX_CZTF(nullptr), -1);
    EXPECT_EQ(gen->ErrorCode(), 1);
    EXPECT_EQ(gen->ErrorMsg(), "查询数据异常，请联系服务商。");
    EXPECT_TRUE(gen->FileList().empty());
}

}  // namespace
}  // namespace taxdecl::test
