// The printed page as a browser prints it: A4 landscape pages, the table
// head on every page, page numbers, every row on some page.
#include <gtest/gtest.h>

#include <regex>

#include "tests/host/print/print_fixture.h"
#include "tests/support/browser.h"

namespace taxdecl::test {
namespace {

TEST_F(PrinterTest, ALongReportBreaksIntoPagesThatEachRepeatTheHead) {
    if (!ChromiumAvailable()) GTEST_SKIP() << "no browser at " << ChromiumPath;
    std::vector<TRow> rows;
    for (int i = 1; i <= 200; ++i)
        rows.push_back({"扣缴所得税报告表", "记录" + std::to_string(1000 + i), "2026-12-05 10:20", std::to_string(i),
                        i * 1.5, i * 100.25, i % 7 == 0 ? "申报成功 <b>&</b>" : "", ""});
    auto data = DataSet(rows);
    std::string error;
    ASSERT_TRUE(Print(data.get(), error)) << error;
    std::string pdf = host_.Dir() + "report.pdf";
    std::string failure = PrintPageToPdf(printer_->GetLastOutputFile(), pdf);
    ASSERT_EQ(failure, "");
    auto pages = PdfPages(pdf);
    ASSERT_GT(pages.size(), 2u) << "200 rows fit on " << pages.size() << " pages";

    std::string all;
    for (size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        EXPECT_NE(pages[p].find("申报反馈信息"), std::string::npos) << pages[p].substr(0, 400);
        EXPECT_NE(pages[p].find("纳税人数"), std::string::npos);
        std::string number = "第 " + std::to_string(p + 1) + " 页，共 " + std::to_string(pages.size()) + " 页";
        EXPECT_NE(pages[p].find(number), std::string::npos) << number;
        all += pages[p];
    }
    // The agent on the first page, every record and the totals somewhere.
    EXPECT_NE(pages[0].find("测试<b>扣缴</b>单位&分公司"), std::string::npos);
    EXPECT_NE(pages[0].find("91110000100000000X"), std::string::npos);
    for (int i = 1; i <= 200; ++i) EXPECT_NE(all.find("记录" + std::to_string(1000 + i)), std::string::npos) << i;
    EXPECT_NE(all.find("申报成功 <b>&</b>"), std::string::npos);
    EXPECT_TRUE(std::regex_search(pages.back(), std::regex("合计\\s+20100\\s+30150\\.00\\s+2015025\\.00")))
        << pages.back();
}

}  // namespace
}  // namespace taxdecl::test
