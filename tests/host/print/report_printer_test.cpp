// The reference host's report printer: the page it makes from the shipped
// print files, and how it fails.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "host/config/f_SysConfig.h"
#include "host/print/f_DataSet.h"
#include "tests/host/print/print_fixture.h"
#include "tests/support/html_page.h"

namespace taxdecl::test {
namespace {

namespace fs = std::filesystem;

// Checks the in-memory data set by itself, then the printer that turns such a set into an HTML
// page. The printer tests parse a finished page, break one input file at a time, and follow where
// pages are stored. FilesIn lists a folder in sorted order, and gives an empty list for a folder
// that does not exist, so the tests can show that no stray file was left behind.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Walks one data set through its states in order: defining fields, open, row being edited, row
// posted or cancelled. Calls made in the wrong state must return false and change nothing, which
// the counts further down confirm.
TEST(DataSetTest, KeepsItsFieldsAndPostedRows) {
    auto data = MakeCom<host::TMemDataSet>();
    EXPECT_TRUE(data->AddField("BBMC", ftString, 10, false));
    EXPECT_TRUE(data->AddField("WJSE", ftFloat, 0, true));
    EXPECT_FALSE(data->AddField("bbmc", ftString, 10, false));  // names match case-insensitively
    EXPECT_FALSE(data->AddField("SDYF", ftString, 0, false));   // a text needs its size
    EXPECT_FALSE(data->Append());                               // not open yet
    ASSERT_TRUE(data->Open());
    // Open fixes the field list: a definition that would have been accepted before is now refused,
    // and the count stays at 2.
    EXPECT_FALSE(data->AddField("SDYF", ftString, 10, false));
    EXPECT_EQ(data->FieldCount(), 2);
    EXPECT_EQ(data->FieldName(1), "WJSE");
    EXPECT_EQ(data->FieldType(1), ftFloat);
    EXPECT_EQ(data->FieldSize(0), 10);
    EXPECT_TRUE(data->FieldRequired(1));
    EXPECT_EQ(data->FieldIndex("wjse"), 1);
    EXPECT_EQ(data->FieldIndex("NONE"), -1);

    const std::string longText(300, 'x');  // wider than declared: kept whole
    ASSERT_TRUE(data->Append());
    EXPECT_TRUE(data->SetText("BBMC", longText));
    EXPECT_FALSE(data->SetText("WJSE", "1"));  // a number field takes numbers
    EXPECT_FALSE(data->SetFloat("NONE", 1));
    // A refused Post keeps the row open with its values, so filling in the missing field and
    // posting again succeeds without a new Append.
    EXPECT_FALSE(data->Post()) << "the required WJSE is null";
    EXPECT_NE(data->LastError().find("WJSE"), std::string::npos) << data->LastError();
    EXPECT_TRUE(data->SetFloat("WJSE", 1234.56));
    EXPECT_TRUE(data->Post());
    ASSERT_TRUE(data->Append());
    data->Cancel();  // never counted
    // Cancel leaves no row being edited, so there is nothing for SetText to write to.
    EXPECT_FALSE(data->SetText("BBMC", "x"));

    EXPECT_EQ(data->RecordCount(), 1);
    EXPECT_EQ(data->GetText(0, 0), longText);
    EXPECT_DOUBLE_EQ(data->GetFloat(0, 1), 1234.56);
    EXPECT_FALSE(data->IsNull(0, 1));
    // Row 5 does not exist; asking about it answers null rather than failing.
    EXPECT_TRUE(data->IsNull(5, 0));
}

TEST_F(PrinterTest, PageHoldsTheHeadingEveryRowTheTotalsAndEscapedTexts) {
    // The second record carries the edge cases: an empty time, amounts that end on half a cent, an
    // empty feedback text and a line break inside a text.
    auto data = DataSet({
        {"扣缴所得税报告表", "2026年11月", "2026-12-05 10:20", "12", 1234.56, 1234.56,
         "<script>alert('x')</script> 申报成功 & 已入库", "扣款成功"},
        {"限售股转让所得报告表", "2026年10月", "", "3", 0.125, 0.005, "", "A & B\r\n第二行"},
    });
    std::string error;
    ASSERT_TRUE(Print(data.get(), error)) << error;
    std::string path = printer_->GetLastOutputFile();
    ASSERT_FALSE(path.empty());
    // Searching backwards from position 0 can only match at the start, so this tests the prefix;
    // the rest of the name is left open.
    EXPECT_EQ(path.rfind(host_.Dir() + "print/TaxDeclareReport_", 0), 0u) << path;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The page holds taxpayer data, so only its owner may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string html = ReadAll(path);
    THtmlPage page(html);
    ASSERT_TRUE(page.Ok());
    EXPECT_EQ(THtmlPage::Text(page.First("h1")), "扣缴个人所得税申报信息");
    std::vector<std::string> heading;
    for (xmlNode* item : page.All("div", "item")) heading.push_back(THtmlPage::Text(item));
    EXPECT_EQ(heading, (std::vector<std::string>{
                           "扣缴义务人名称：测试<b>扣缴</b>单位&分公司", "纳税人识别号：91110000100000000X",
                           "主管税务机关：国家税务总局某市某区税务局", "打印日期：2026年12月15日"}));
    EXPECT_EQ(page.Rows("records", "thead"),
              (std::vector<std::vector<std::string>>{{"报表名称", "所得月份", "申报时间", "纳税人数", "未缴税额",
                                                      "应扣款税额", "申报反馈信息", "扣款反馈信息"}}));
    auto rows = page.Rows("records", "tbody");
    // Two records plus the totals row, which sits in the table body as its last row.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"扣缴所得税报告表", "2026年11月", "2026-12-05 10:20", "12", "1234.56",
                                        "1234.56", "<script>alert('x')</script> 申报成功 & 已入库", "扣款成功"}));
    // Half away from zero; the undeclared month's time stays empty.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"限售股转让所得报告表", "2026年10月", "", "3", "0.13", "0.01", "",
                                                 "A & B\n第二行"}));
    // The head counts are summed from text, 12 + 3 = 15. The amounts are 1234.56 + 0.125 =
    // 1234.685, shown as 1234.69, and 1234.56 + 0.005 = 1234.565, shown as 1234.57.
    EXPECT_EQ(rows[2], (std::vector<std::string>{"合计", "", "", "15", "1234.69", "1234.57", "", ""}));
    EXPECT_EQ(THtmlPage::Text(page.First("p", "summary")), "共2条记录");

    // Outside text stays text: no element came from it.
    EXPECT_EQ(page.All("script").size(), 0u);
    // The agent's name in the heading contains a b tag, so this covers the parameters as well as
    // the records.
    EXPECT_EQ(page.All("b").size(), 0u);
    // Looks at the raw page, because the parser has already turned the entities back into
    // characters.
    EXPECT_NE(html.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; 申报成功 &amp; 已入库"), std::string::npos);
    // A4 landscape, the head on every page, page numbers.
    EXPECT_NE(html.find("size: A4 landscape;"), std::string::npos);
    // This style is what makes a browser repeat the table head on each printed page.
    EXPECT_NE(html.find("display: table-header-group"), std::string::npos);
    EXPECT_NE(html.find("@bottom-center { content: \"第 \" counter(page) \" 页，共 \" counter(pages) \" 页\";"),
              std::string::npos);
    // Self-contained: nothing is fetched.
    EXPECT_EQ(html.find("src="), std::string::npos);
    EXPECT_EQ(html.find("<link"), std::string::npos);
}

// One way to spoil a print file: which copy to change, what to put there, and a piece of the
// message that must result.
struct TBrokenFile {
    const char* name;
    const char* text;  // nullptr: the file is removed
    const char* reason;
};

// Each case spoils a single file and prints valid data, so the reason reported can only come from
// that file. The cases cover a file that is gone, template marks that are missing, unknown or
// unclosed, and XML that is malformed, has the wrong root or carries values not allowed in the
// style.
TEST_F(PrinterTest, AMissingOrIllFormedFileFailsWithItsReasonAndLeavesNothing) {
    const TBrokenFile cases[] = {
        {"TaxDeclareReport.rav", nullptr, "报表格式文件不存在："},
        {"TaxDeclareReport.rav", "<html><body><table>{{columns}}</table></body></html>", "缺少标记{{rows}}"},
        {"TaxDeclareReport.rav", "<html>{{columns}}{{rows}}{{nsrmc}}</html>", "未知的标记{{nsrmc}}"},
        {"TaxDeclareReport.rav", "<html>{{columns}}{{rows}</html>", "标记{{未结束"},
        {"rpt_declarefeedback.xml", nullptr, "报表定义文件不存在："},
        {"rpt_declarefeedback.xml", "<ReportDefinition><Columns>", "报表定义文件格式错误："},
        {"rpt_declarefeedback.xml",
         "<!DOCTYPE r [<!ENTITY e \"x\">]><ReportDefinition><Columns><Column field=\"BBMC\"/></Columns>"
         "</ReportDefinition>",
         "DOCTYPE"},
        {"rpt_declarefeedback.xml", "<ReportDefinition><Columns><Column field=\"XYZ\"/></Columns></ReportDefinition>",
         "报表定义的字段[XYZ]不在打印数据中"},
        {"rpt_declarefeedback.xml",
         "<ReportDefinition><Columns><Column field=\"BBMC\" width=\"1px;color:red\"/></Columns></ReportDefinition>",
         "宽度"},
        {"PrinterSet.xml", nullptr, "打印设置文件不存在："},
        {"PrinterSet.xml", "<PrinterSet><Margins top=\"1mm;} body{display:none\"/></PrinterSet>", "页边距top"},
        {"PrinterSet.xml", "<Printer/>", "根元素应为PrinterSet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.reason);
        // Taken from the shipped file, not from the copy, so it is intact whatever an earlier case
        // did.
        const std::string original = ReadAll(kShippedPrintFiles + c.name);
        if (c.text)
            WriteFile(c.name, c.text);
        else
            fs::remove(files_ + c.name);
        std::string error;
        EXPECT_FALSE(Print(DataSet({{"扣缴所得税报告表", "2026年11月", "", "1", 1, 1, "", ""}}).get(), error));
        // Every failure opens with the same prefix, and the specific reason follows somewhere
        // after it.
        EXPECT_EQ(error.rfind("打印申报信息失败：", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(printer_->GetErrorInfo()->GetErrorCode(), 1);
        // The caller's error string and the printer's own error info must agree.
        EXPECT_EQ(printer_->GetErrorInfo()->GetErrorMsg(), error);
        EXPECT_EQ(printer_->GetLastOutputFile(), "");
        // Holds whether the print folder was never made or is there but empty; a half-written page
        // would show up here.
        EXPECT_EQ(FilesIn(host_.Dir() + "print"), std::vector<std::string>{});
        // Puts the file back, or creates it again after a removal, so that the next case has just
        // one fault. The checks above are EXPECT, so a failed one does not skip this step.
        WriteFile(c.name, original);
    }
}

// Prints several times with one printer, because what matters is what carries over between prints:
// earlier pages stay, while a requested file name applies once.
TEST_F(PrinterTest, PagesGoToThePrintFolderUnderNewNamesOrToTheFileAskedFor) {
    // A relative folder is taken from the host's directory, and the printer creates it, as the
    // test does not.
    ASSERT_EQ(host_.Host().Config()->SetText("print.dir", "reports/out"), 0);
    auto data = DataSet({{"扣缴所得税报告表", "2026年11月", "", "1", 1, 1, "", ""}});
    std::string error;
    ASSERT_TRUE(Print(data.get(), error)) << error;
    std::string first = printer_->GetLastOutputFile();
    ASSERT_TRUE(Print(data.get(), error)) << error;
    std::string second = printer_->GetLastOutputFile();
    EXPECT_NE(first, second);  // an earlier page is never replaced
    // Exactly the two pages, so no working file stays beside them.
    EXPECT_EQ(FilesIn(host_.Dir() + "reports/out").size(), 2u);
    EXPECT_EQ(fs::path(first).parent_path().string(), host_.Dir() + "reports/out");

    // The file asked for is replaced whole, for that one print only.
    std::string asked = host_.Dir() + "mine/report.html";
    fs::create_directories(host_.Dir() + "mine");
    // Old content is put there first, so the check further down proves replacement and not just
    // creation.
    std::ofstream(asked) << "old";
    printer_->SetOutputFile(asked);
    auto extra = host_.Host().Factory()->GetListService()->NewStringList();
    ASSERT_TRUE(printer_->PrintReport(files_ + "TaxDeclareReport.rav", files_ + "rpt_declarefeedback.xml",
                                      files_ + "PrinterSet.xml", 1, 0, 0, data.get(), Params().get(), error,
                                      extra.get()))
        << error;
    EXPECT_EQ(printer_->GetLastOutputFile(), asked);
    // The optional list receives the path of the page; its Text ends each entry with CR LF.
    EXPECT_EQ(extra->Text(), asked + "\r\n");
    EXPECT_NE(ReadAll(asked).find("<table class=\"records\">"), std::string::npos);
    EXPECT_EQ(FilesIn(host_.Dir() + "mine"), std::vector<std::string>{"report.html"});
    ASSERT_TRUE(Print(data.get(), error));
    EXPECT_NE(printer_->GetLastOutputFile(), asked);

    // A folder that cannot be made: the reason, no blank error.
    std::ofstream(host_.Dir() + "plain") << "a file";
    // A regular file stands where the folder would have to be, so creating the folder must fail.
    printer_->SetOutputFile(host_.Dir() + "plain/report.html");
    EXPECT_FALSE(Print(data.get(), error));
    EXPECT_NE(error.find("无法创建文件夹" + host_.Dir() + "plain"), std::string::npos) << error;
    // Earlier prints succeeded, so an empty path shows that a failed print clears the last one
    // instead of leaving a stale page name.
    EXPECT_EQ(printer_->GetLastOutputFile(), "");
}

}  // namespace
}  // namespace taxdecl::test
