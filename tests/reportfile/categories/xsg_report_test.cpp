// The restricted-share report: the golden month byte for byte, the forms
// of its numbers, and the checks that stop it before anything is written.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/reportfile/categories/categories_fixture.h"

namespace taxdecl::test {
namespace {

std::string XsgPath(CategoryHost& h) { return h.WorkDir() + "TaxMLBd_BDA0610137.xml"; }

// Seeds the month for the golden and statistics tests. One name is padded with spaces, another
// ends in a space after a character beyond U+FFFF, which takes four bytes in UTF-8. Address,
// telephone, account, code and share name hold <, > or &, which XML text must escape. Rows go in
// for persons 1, 3, 2 and 99, so insertion order differs from id order.
void AddXsgMonth(CategoryHost& h) {
    h.AddTaxNsr(1, "张三", "201", "110101199001011001");
    h.AddTaxNsr(2, "  李四  ", "201", "110101199002021002", "156", 0, "P2");
    h.AddTaxNsr(3, "张𠀀 ", "201", "110101199003031003");
    h.Exec("UPDATE KJYWRXX SET DZ = '杭州市<西湖>路1号', DH = '0571-8888&01' WHERE KJYWRID = " +
           std::to_string(h.Kjywrid()));
    // The columns agree: MGJSJG 12.5 times ZRGS 1000 is SRE 12500, XSGYZ 1000 plus HLSF 30.5 is
    // YZSFHJ 1030.5, and 20 percent of the remaining 11469.5 is SJYNSE 2293.9.
    h.AddRow("XSGZRSDB", 1,
             {{"SDXM", "'0108'"},
              {"SL", "20"},
              {"SRE", "12500"},
              {"YZSFHJ", "1030.5"},
              {"YNSSDE", "11469.5"},
              {"SJYNSE", "2293.9"},
              {"ZQZH", "'A&001'"},
              {"GPDM", "'60<01>'"},
              {"GPMC", "'示例<股份>'"},
              {"MGJSJG", "12.5"},
              {"ZRGS", "1000"},
              {"XSGYZ", "1000"},
              {"HLSF", "30.5"}});
    h.AddRow("XSGZRSDB", 3,
             {{"SDXM", "'0108'"},
              {"SL", "20"},
              {"SRE", "8123.4"},
              {"YZSFHJ", "20"},
              {"YNSSDE", "8103.4"},
              {"SJYNSE", "1620.68"},
              {"ZQZH", "'B002'"},
              {"GPDM", "'000002'"},
              {"GPMC", "'另一股份'"},
              {"MGJSJG", "8.1234"},
              {"ZRGS", "1000"},
              {"HLSF", "20"}});
    h.AddRow("XSGZRSDB", 2,
             {{"SDXM", "'0108'"},
              {"SL", "20"},
              {"QSRQ", "'2026-10-15'"},
              {"ZZRQ", "'2026-12-05'"},
              {"SRE", "1500"},
              {"YZSFHJ", "10"},
              {"YNSSDE", "990"},
              {"SJYNSE", "198"},
              {"ZQZH", "'C003'"},
              {"GPDM", "'000003'"},
              {"GPMC", "'第三股份'"},
              {"MGJSJG", "3"},
              {"ZRGS", "500"},
              {"XSGYZ", "500"},
              {"HLSF", "10"}});
    // A transfer whose taxpayer is unknown counts in kjrs and the totals.
    h.AddRow("XSGZRSDB", 99,
             {{"SDXM", "'0108'"}, {"SL", "20"}, {"SRE", "100"}, {"YZSFHJ", "1"}, {"YNSSDE", "99"}, {"SJYNSE", "19.8"}});
}

TEST(XsgReport, GoldenMonthByteForByte) {
    CategoryHost h;
    AddXsgMonth(h);
    auto gen = h.Generator<TTestXSG>("SB0636");
    ASSERT_EQ(gen->GenerateRptXSG(nullptr), 0) << gen->ErrorMsg();
    EXPECT_EQ(ReadFile(XsgPath(h)), CategoryFixture("xsg_month.xml"));
    EXPECT_EQ(gen->FileList(), std::vector<std::string>{XsgPath(h)});
}

// A month without transfers still returns 0 and writes a file. Searching for the three totals as
// one string also fixes their order and their two decimals.
TEST(XsgReport, EmptyMonthIsAReportWithoutRows) {
    CategoryHost h;
    auto gen = h.Generator<TTestXSG>("SB0636");
    ASSERT_EQ(gen->GenerateRptXSG(nullptr), 0) << gen->ErrorMsg();
    std::string text = ReadFile(XsgPath(h));
    EXPECT_EQ(Between(text, "kjrs"), "0");
    EXPECT_EQ(CountOf(text, "<xsgzrsdkjgrsdsbgbMx>"), 0u);
    EXPECT_NE(text.find("<xjhj>0.00</xjhj><ynssdehj>0.00</ynssdehj><kjsehj>0.00</kjsehj>"), std::string::npos);
}

struct TStopCase {
    const char* name;
    TRowValues values;
    int64_t nsrid;
    const char* message;
};

class XsgStops : public ::testing::TestWithParam<TStopCase> {};

// A good transfer goes in before the bad one, so one bad row must stop the whole report. Person 2
// has an empty name for the NoName case. Both the disk and the file list are checked, so no
// partial report may be left or announced.
TEST_P(XsgStops, NothingIsWritten) {
    const TStopCase& c = GetParam();
    CategoryHost h;
    h.AddTaxNsr(1, "张三", "201", "110101199001011001");
    h.AddTaxNsr(2, "", "201", "110101199002021002");
    h.AddRow("XSGZRSDB", 1, {{"SL", "20"}, {"SRE", "100"}});
    h.AddRow("XSGZRSDB", c.nsrid, c.values);
    auto gen = h.Generator<TTestXSG>("SB0636");
    EXPECT_EQ(gen->GenerateRptXSG(nullptr), -1);
    EXPECT_EQ(gen->ErrorCode(), 1);
    EXPECT_EQ(gen->ErrorMsg(), c.message);
    EXPECT_FALSE(std::filesystem::exists(XsgPath(h)));
    EXPECT_TRUE(gen->FileList().empty());
}

// The limit cases put 10000000000000 (a 1 with 13 zeros) in one row. They show that this sum is
// refused, but do not pin the exact limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, XsgStops,
    ::testing::Values(
        TStopCase{"Rate100",
                  {{"SL", "100"}},
                  1,
                  "系统检测到您本次申报数据中存在税率为100%的异常数据，无法完成申报。请联系服务商40093-58210处理。"},
        TStopCase{"NoName", {{"SL", "20"}}, 2, "存在异常数据，请联系服务商。"},
        TStopCase{"SubtotalOverLimit",
                  {{"YZSFHJ", "10000000000000"}},
                  1,
                  "当前月份【限售股转让所得报告表】【小计项】合计值超上限，本系统暂不支持申报，请至税局办税大厅处理。"},
        TStopCase{
            "TaxOverLimit",
            {{"SJYNSE", "10000000000000"}},
            1,
            "当前月份【限售股转让所得报告表】【应纳税额项】合计值超上限，本系统暂不支持申报，请至税局办税大厅处理。"}),
    [](const ::testing::TestParamInfo<TStopCase>& i) { return std::string(i.param.name); });

// Runs the generator's query without generating a report. The four rows share item 0108 and rate
// 20, so they form one group and one Next reaches the end. Unknown person 99 counts too: 2293.90 +
// 1620.68 + 198.00 + 19.80 = 4132.38.
TEST(XsgReport, CertificateStatisticsGroupTheMonthByItemAndRate) {
    CategoryHost h;
    AddXsgMonth(h);
    auto gen = h.Generator<TTestXSG>("SB0636");
    auto q = h.DB()->NewQuery(gen->GetStatSQL());
    ASSERT_TRUE(q->Open()) << q->LastError();
    EXPECT_EQ(q->AsStringByName("SDXM"), "0108");
    EXPECT_EQ(q->AsIntegerByName("RecordCount"), 4);
    EXPECT_EQ(q->AsCurrencyByName("SJYNSE").ToFixed(2), "4132.38");
    EXPECT_EQ(q->AsCurrencyByName("MSXMHJ").ToFixed(2), "0.00");
    q->Next();
    EXPECT_TRUE(q->Eof());
}

}  // namespace
}  // namespace taxdecl::test
