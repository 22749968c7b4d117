// The extended form of the withholding report (filling mode "4400"), from
// the host's two tax-item managers.
#include <gtest/gtest.h>

#include "tests/reportfile/kjbgb/kjbgb_fixture.h"

namespace taxdecl::test {
namespace {

std::string ExtendedPath(KjbgbHost& h) { return h.WorkDir() + "TaxMLBd_BDA0619908.xml"; }

// Four detail rows: a resident's wages and bonus, a foreigner's wages of
// the foreign-salary item, and a summary row in the third table.
void AddExtendedMonth(KjbgbHost& h) {
    h.AddTaxNsr(1, "张三", "201", "110101199001011001");
    h.AddTaxNsr(4, "John Smith", "208", "E12345678", "840", 1);
    // The numbers fit the form's arithmetic: 12000 - 1000 - 972.5 - 5000 (the default basic
    // deduction) leaves 5027.5; 10 percent less 210 is 292.75, and less the reduction of 20 it is
    // 272.75. SQKCXMHJ 972.5 is 960 + 12.5.
    TReportRow r;
    r.nsrid = "1", r.sre = "12000", r.mssd = "1000", r.ylbx = "960", r.qt = "12.5", r.sqkcxmhj = "972.5";
    r.ynssde = "5027.5", r.sl = "10", r.sskcs = "210", r.ynse = "292.75", r.jmse = "20", r.sjynse = "272.75";
    h.AddRow(r, "ZCGZXJMXB");
    h.Exec("UPDATE ZCGZXJMXB SET SKFDFS = '02' WHERE NSRID = 1");
    // Resets all fields to their defaults, so that no deduction or tax of the row before leaks
    // into the next one.
    r = {};
    r.nsrid = "4", r.sdxm = "0108", r.sre = "30000", r.mssd = "2000.75", r.ynssde = "22999.25", r.sl = "20";
    r.sskcs = "1410", r.ynse = "3189.75", r.ysbse = "100", r.sjynse = "3089.75";
    h.AddRow(r, "ZCGZXJMXB");
    r = {};
    r.nsrid = "1", r.sdxm = "0103", r.sre = "24000", r.fykcbz = "0", r.ynssde = "24000", r.ynse = "720";
    r.sjynse = "720";
    h.AddRow(r, "QNYCXSR");
    r = {};
    // This id matches no taxpayer, so the row must be reported without a person.
    r.nsrid = "XX91330100MA00000001_999", r.sdxm = "0107", r.sre = "5000", r.ynssde = "0", r.ynse = "0";
    r.sjynse = "0";
    h.AddRow(r, "NTBCB");
}

// Cuts the file into its detail rows. The closing bracket in both tags matters: without it the
// nested kjgrsdsbgbMxXpzd element would match too. Each opening tag is expected to have its
// closing tag after it.
std::vector<std::string> Rows(const std::string& text) {
    std::vector<std::string> out;
    const std::string open = "<kjgrsdsbgbMx>", close = "</kjgrsdsbgbMx>";
    for (size_t b = text.find(open); b != std::string::npos; b = text.find(open, b + 1)) {
        size_t e = text.find(close, b);
        out.push_back(text.substr(b, e + close.size() - b));
    }
    return out;
}

TEST(KjbgbExtendedForm, RowsAndTotalsFromBothTaxItemManagers) {
    KjbgbHost h;
    AddExtendedMonth(h);
    h.Set("FillMode", "4400");
    auto gen = h.Generator();
    ASSERT_EQ(gen->GenerateRptKJBGB_GD(nullptr), 0) << gen->ErrorText();
    ASSERT_EQ(gen->FileList(), std::vector<std::string>{ExtendedPath(h)});
    const std::string text = ReadFile(ExtendedPath(h));

    // Compared as a prefix, not searched for, so that nothing may stand before the XML declaration
    // and the CRLF line ends count as well.
    const std::string start =
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<taxML xsi:type=\"kjgrsdsbgbYwbw\" xmlbh=\"String\" "
              "bbh=\"v1.1\" xmlmc=\"String\" xsi:schemaLocation=\"http://www.taxauthority.example/dataspec/"
              "TaxMLBd_BDA0619908_v1.0.xsd\" xmlns=\"http://www.taxauthority.example/dataspec/\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"> <kjgrsdsbgbBzds>\r\n  <head>";
    EXPECT_EQ(text.substr(0, start.size()), start);
    // This counts detail rows, not people: person 1 has two rows and the summary row has no
    // person, yet each adds one.
    EXPECT_EQ(Between(text, "kjrs"), "4");
    EXPECT_NE(text.find("<ssglyDm>13301000001</ssglyDm><ykwk>N</ykwk>  </head>\r\n  <body>\r\n   <kjgrsdsbgbs>"),
              std::string::npos);

    auto rows = Rows(text);
    ASSERT_EQ(rows.size(), 4u);
    // The first row is compared whole to fix the order of all elements. Stored values change on
    // the way: the rate 10 becomes 0.1 and the payment mode "02" becomes 2. The outer sre is the
    // full 12000, while the inner one is 11000, after the exempt 1000, with the full amount
    // repeated in hssre.
    EXPECT_EQ(rows[0],
              "<kjgrsdsbgbMx><xh>1</xh><sfmxsb>1</sfmxsb><nsrxm>张三</nsrxm><zzlxdm>201</zzlxdm><zzlxmc>居民身份证"
              "</zzlxmc><zzhm>110101199001011001</zzhm><nsrsbh></nsrsbh><djxh></djxh><sdxmdm>0101</sdxmdm><sdxmmc>"
              "正常工资薪金所得</sdxmmc><sdqjq>2026-11-01</sdqjq><sdqjz>2026-11-30</sdqjz><sre>12000</sre><mssdje>1000"
              "</mssdje><ylbxje>960</ylbxje><yilbxje>0</yilbxje><sybxje>0</sybxje><zfgjjje>0</zfgjjje><ccyzje>0"
              "</ccyzje><yxkcdfye>0</yxkcdfye><sqkcxmqtje>12.5</sqkcxmqtje><sqkcxmjehj>972.5</sqkcxmjehj><jcfye>5000"
              "</jcfye><zykcdjze>0</zykcdjze><ynssde>5027.5</ynssde><sl1>0.1</sl1><sskcs>210</sskcs><zspmDm>"
              "101010100</zspmDm><ynse>292.75</ynse><jmse>20</jmse><yingkjse>272.75</yingkjse><ykjse>0</ykjse>"
              "<ybtse>272.75</ybtse><bz></bz><gjhdqszdm>156</gjhdqszdm><gjhdqmc>中国</gjhdqmc><kjgrsdsbgbMxXpzd>"
              "<sfgnry>Y</sfgnry><srssqq>2026-11-01</srssqq><srssqz>2026-11-30</srssqz><sdzmDm></sdzmDm><sdzmMc>"
              "</sdzmMc><sre>11000</sre><hssre>12000</hssre><skfdfsDm>2</skfdfsDm><skfdfsMc>2</skfdfsMc><gzfdbl>0"
              "</gzfdbl><gzfdsk>0</gzfdsk><wjrzwmc></wjrzwmc><sfssxdghdq></sfssxdghdq><jnsfygdjzcs></jnsfygdjzcs>"
              "<zwDm></zwDm><zwMc></zwMc><zhjzqkDm></zhjzqkDm><zhjzqkMc></zhjzqkMc><byzhgzts></byzhgzts><ycljzcts>"
              "</ycljzcts><srejnqyzf></srejnqyzf><srejwqyzf></srejwqyzf><hssrejnqyzf></hssrejnqyzf><hssrejwqyzf>"
              "</hssrejwqyzf><kdjse></kdjse><ygynse></ygynse><jsjg></jsjg></kjgrsdsbgbMxXpzd></kjgrsdsbgbMx>");
    // The foreigner on the foreign-salary item: the person's and the
    // salary's values are filled (0 and "N" where the host keeps none).
    EXPECT_NE(rows[1].find("<nsrxm>John Smith</nsrxm><zzlxdm>208</zzlxdm>"), std::string::npos);
    // The inner sre is again income less the exempt part: 30000 - 2000.75 = 27999.25.
    EXPECT_NE(rows[1].find("<gjhdqszdm>840</gjhdqszdm><gjhdqmc>美国</gjhdqmc><kjgrsdsbgbMxXpzd><sfgnry>N</sfgnry>"
                           "<srssqq>2026-11-01</srssqq><srssqz>2026-11-30</srssqz><sdzmDm></sdzmDm><sdzmMc></sdzmMc>"
                           "<sre>27999.25</sre><hssre>30000</hssre><skfdfsDm>0</skfdfsDm><skfdfsMc>0</skfdfsMc>"
                           "<gzfdbl>0</gzfdbl><gzfdsk>0</gzfdsk><wjrzwmc></wjrzwmc><sfssxdghdq>N</sfssxdghdq>"
                           "<jnsfygdjzcs>N</jnsfygdjzcs><zwDm>0</zwDm><zwMc></zwMc><zhjzqkDm></zhjzqkDm><zhjzqkMc>"
                           "</zhjzqkMc><byzhgzts>0</byzhgzts><ycljzcts>0</ycljzcts><srejnqyzf>0</srejnqyzf>"
                           "<srejwqyzf>0</srejwqyzf><hssrejnqyzf>0</hssrejnqyzf><hssrejwqyzf>0</hssrejwqyzf><kdjse>"
                           "</kdjse><ygynse>0</ygynse><jsjg></jsjg></kjgrsdsbgbMxXpzd>"),
              std::string::npos);
    // Numbering runs on from the first manager's rows into the second's, so the bonus is row 3
    // although it is the first row of its own table.
    EXPECT_NE(rows[2].find("<xh>3</xh><sfmxsb>1</sfmxsb><nsrxm>张三</nsrxm>"), std::string::npos);
    EXPECT_NE(rows[2].find("<sdxmdm>0103</sdxmdm><sdxmmc>全年一次性奖金收入</sdxmmc>"), std::string::npos);
    // A row without a taxpayer keeps its number and item, but sfmxsb turns to 0 and the person's
    // elements are written empty, not left out.
    EXPECT_NE(rows[3].find("<xh>4</xh><sfmxsb>0</sfmxsb><nsrxm></nsrxm><zzlxdm></zzlxdm><zzlxmc></zzlxmc><zzhm>"
                           "</zzhm><nsrsbh></nsrsbh><djxh></djxh><sdxmdm>0107</sdxmdm>"),
              std::string::npos);

    // The block holds grand totals, then subtotals for domestic and foreign persons. The summary
    // row without a person falls under the domestic part: 11000 + 24000 + 5000 = 40000. With the
    // foreign 27999.25 and the exempt 3000.75 this makes the grand total of 71000. The basic
    // deduction sums to 15000 because the bonus row has 0 and the other three have 5000 each.
    EXPECT_NE(
        text.find(
            "   </kjgrsdsbgbs>\r\n   <kjgrsdsbgbHj><hjSre>71000.00</hjSre><hjMssdje>3000.75</hjMssdje><hjYlbxje>960.00"
            "</hjYlbxje><hjYilbxje>0.00</hjYilbxje><hjSybxje>0.00</hjSybxje><hjZfgjjje>0.00</hjZfgjjje><hjCcyzje>0.00"
            "</hjCcyzje><hjYxkcdfye>0.00</hjYxkcdfye><hjSqkcxmqtje>12.50</hjSqkcxmqtje><hjSqkcxmjehj>972.50"
            "</hjSqkcxmjehj><hjJcfye>15000.00</hjJcfye><hjZykcdjze>0.00</hjZykcdjze><hjYnssde>52026.75</hjYnssde>"
            "<hjYnse>4202.50</hjYnse><hjJmse>20.00</hjJmse><hjYingkjse>4182.50</hjYingkjse><hjYkjse>100.00</hjYkjse>"
            "<hjYbtse>4082.50</hjYbtse><kjgrsdsbgbHjXpzd><kjgrsdsbgbHjXpzdGn><sreHj>40000.00</sreHj><mssdjeHj>1000.00"
            "</mssdjeHj><ylbxjeHj>960.00</ylbxjeHj><yilbxjeHj>0.00</yilbxjeHj><sybxjeHj>0.00</sybxjeHj><zfgjjjeHj>0.00"
            "</zfgjjjeHj><ccyzjeHj>0.00</ccyzjeHj><yxkcdfyeHj>0.00</yxkcdfyeHj><sqkcxmqtjeHj>12.50</sqkcxmqtjeHj>"
            "<sqkcxmjehjHj>972.50</sqkcxmjehjHj><jcfyeHj>10000.00</jcfyeHj><zykcdjzeHj>0.00</zykcdjzeHj><ynssdeHj>"
            "29027.50</ynssdeHj><ynseHj>1012.75</ynseHj><jmseHj>20.00</jmseHj><yingkjseHj>992.75</yingkjseHj>"
            "<ykjseHj>0.00</ykjseHj><ybtseHj>992.75</ybtseHj><hssreHj>41000.00</hssreHj><gzfdskHj>0.00</gzfdskHj>"
            "</kjgrsdsbgbHjXpzdGn><kjgrsdsbgbHjXpzdWj><sreHj>27999.25</sreHj><mssdjeHj>2000.75</mssdjeHj><ylbxjeHj>"
            "0.00</ylbxjeHj><yilbxjeHj>0.00</yilbxjeHj><sybxjeHj>0.00</sybxjeHj><zfgjjjeHj>0.00</zfgjjjeHj><ccyzjeHj>"
            "0.00</ccyzjeHj><yxkcdfyeHj>0.00</yxkcdfyeHj><sqkcxmqtjeHj>0.00</sqkcxmqtjeHj><sqkcxmjehjHj>0.00"
            "</sqkcxmjehjHj><jcfyeHj>5000.00</jcfyeHj><zykcdjzeHj>0.00</zykcdjzeHj><ynssdeHj>22999.25</ynssdeHj>"
            "<ynseHj>3189.75</ynseHj><jmseHj>0.00</jmseHj><yingkjseHj>3189.75</yingkjseHj><ykjseHj>100.00</ykjseHj>"
            "<ybtseHj>3089.75</ybtseHj><hssreHj>30000.00</hssreHj><gzfdskHj>0.00</gzfdskHj><srejnqyzfHj>0.00"
            "</srejnqyzfHj><srejwqyzfHj>0.00</srejwqyzfHj><hssrejnqyzfHj>0.00</hssrejnqyzfHj><hssrejwqyzfHj>0.00"
            "</hssrejwqyzfHj><kdjseHj>0.00</kdjseHj><ygynseHj>0.00</ygynseHj></kjgrsdsbgbHjXpzdWj></kjgrsdsbgbHjXpzd>"
            "   </kjgrsdsbgbHj>\r\n  </body>\r\n  <bodyAffix>text</bodyAffix> </kjgrsdsbgbBzds></taxML>"),
        std::string::npos);
    // The closing tag is eight characters long, so this also rules out a line break or anything
    // else after it.
    EXPECT_EQ(text.substr(text.size() - 8), "</taxML>");

    // The extended form fills no index for the later files.
    EXPECT_TRUE(gen->NsrIds().empty());
    EXPECT_TRUE(gen->MxIndex().empty());
}

TEST(KjbgbExtendedForm, SmallFlushThresholdGivesTheSameBytes) {
    KjbgbHost h;
    AddExtendedMonth(h);
    auto once = h.Generator();
    ASSERT_EQ(once->GenerateRptKJBGB_GD(nullptr), 0) << once->ErrorText();
    // Read before the second run, because both generators write to the same path.
    const std::string whole = ReadFile(ExtendedPath(h));
    // The lowest setting makes the writer flush in blocks; a row lost, doubled or cut at a block
    // border would show as a difference.
    h.Set("FlushThreshold", "1");
    auto blocks = h.Generator();
    ASSERT_EQ(blocks->GenerateRptKJBGB_GD(nullptr), 0) << blocks->ErrorText();
    EXPECT_EQ(ReadFile(ExtendedPath(h)), whole);
}

TEST(KjbgbExtendedForm, FailingTaxItemManagerHandsOnItsError) {
    KjbgbHost h;
    AddExtendedMonth(h);
    auto gen = h.Generator();
    // The dropped table belongs to the second manager, so the first one can still load its rows.
    // The run must fail as a whole and not write a report from half the data.
    h.Exec("DROP TABLE NTBCB");
    EXPECT_EQ(gen->GenerateRptKJBGB_GD(nullptr), -1);
    EXPECT_EQ(gen->ErrorCode(), 1);
    EXPECT_EQ(gen->ErrorMsg(), "明细表[NTBCB]不存在。");
    EXPECT_TRUE(gen->FileList().empty());
}

TEST(KjbgbExtendedForm, TaxItemsKeepRowValuesAndDerivedColumns) {
    KjbgbHost h;
    AddExtendedMonth(h);
    auto reports = ReportManagement();
    // Only the numbers 1 and 2 name a manager; the neighbours on both sides give a null pointer.
    EXPECT_FALSE(reports->GetTaxItemManager(0));
    EXPECT_FALSE(reports->GetTaxItemManager(3));
    auto first = reports->GetTaxItemManager(1);
    ASSERT_TRUE(first);
    auto list = first->NewTaxItemList();
    ASSERT_EQ(first->LoadTaxItems(list.get(), kMonth, nullptr), 0) << first->GetErrorInfo()->GetErrorMsg();
    ASSERT_EQ(list->Count(), 2);
    auto wages = list->Item(0);
    EXPECT_EQ(wages->GetNSRID(), "1");
    ASSERT_TRUE(wages->GetTaxNsr());
    EXPECT_EQ(wages->GetTaxNsr()->GetXM(), "张三");
    // Stored in upper case and asked for in lower case: column names are matched without regard to
    // case.
    EXPECT_EQ(wages->GetText("sre"), "12000");
    // Currency counts in ten-thousandths here, so 125000 stands for 12.5.
    EXPECT_EQ(wages->GetAmount("QT"), Currency::FromScaled(125000));
    // JSRE is not seeded but derived as income less the exempt part, 12000 - 1000. It is the value
    // the report writes as the inner sre.
    EXPECT_EQ(wages->GetAmount("JSRE"), Currency::FromYuan(11000));
    EXPECT_EQ(wages->GetText("SKFDFS"), "02");
    EXPECT_EQ(wages->GetText("GJ"), "156");
    EXPECT_EQ(wages->GetText("GJMC"), "中国");
    // A column without a value reads as empty text but as a zero amount, so sums need no special
    // case.
    EXPECT_EQ(wages->GetText("GZFDSK"), "");
    EXPECT_EQ(wages->GetAmount("GZFDSK"), Currency());
    EXPECT_FALSE(wages->IsForeignSalary());
    EXPECT_TRUE(list->Item(1)->IsForeignSalary());
    // An index past the end gives a null item, not an error.
    EXPECT_FALSE(list->Item(2));

    // The second manager appends its two tables' rows, and refuses a month
    // that is no month.
    auto second = reports->GetTaxItemManager(2);
    // Loads into the list that already holds the first manager's two items. Loading must append
    // and not clear, since the report depends on one list in this order.
    ASSERT_EQ(second->LoadTaxItems(list.get(), kMonth, nullptr), 0);
    ASSERT_EQ(list->Count(), 4);
    EXPECT_EQ(list->Item(2)->GetText("SDXM"), "0103");
    EXPECT_EQ(list->Item(3)->GetNSRID(), "XX91330100MA00000001_999");
    EXPECT_FALSE(list->Item(3)->GetTaxNsr());
    // The month must come without a hyphen. The refusal is reported through the manager's own
    // error record, with the rejected text in the message.
    EXPECT_EQ(second->LoadTaxItems(list.get(), "2026-11", nullptr), -1);
    EXPECT_EQ(second->GetErrorInfo()->GetErrorMsg(), "所得月份[2026-11]无效。");
}

}  // namespace
}  // namespace taxdecl::test
