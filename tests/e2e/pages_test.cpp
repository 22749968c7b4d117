// The pages a clerk prints, as a browser prints them: the print report of
// declared months and the month page, rendered by headless Chromium to PDF
// and read back with pdftotext.
#include <filesystem>
#include <regex>

#include "tests/cli/cli_fixture.h"
#include "tests/e2e/authority_fixture.h"
#include "tests/support/browser.h"

namespace taxdecl {
namespace {

// Prints the CLI's HTML pages through Chromium and searches the text of the PDF, so the tests
// judge what ends up on paper and not the markup. SetUp generates two months but declares just
// 202610, which gives one record with a declaration time and one without. Expected amounts come
// from the database by SQL, formatted to two decimals like the pages. This feedback holds a tag
// and an ampersand and must be found letter for letter: put into the page unescaped, it would not
// print that way.
const char* const kFeedback = "<script>alert(1)</script>申报成功 & 已受理";

class PrintedPagesTest : public test::CliDataTest {
protected:
    void SetUp() override {
        // Checked first, so that without a browser no data is built; a skip in SetUp also keeps
        // the test body from running.
        if (!test::ChromiumAvailable()) GTEST_SKIP() << "no browser at " << test::ChromiumPath;
        // Both rounds work on the same database, so the report covers two records of 12 taxpayers
        // and its total line counts 24.
        for (const char* month : {"202609", "202610"}) {
            auto r = Run({"init", "--sample", "12", "--month", month, "--seed", "4"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            r = Run({"generate", "--month", month});
            ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        }
        ASSERT_TRUE(authority.Start(dir.Path() + "store", dir.Path() + "authority.port"));
        auto r = Run({"config", "set", "authority.url", authority.Url()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Has to precede the update below: declaring sets the time that the pages show, and the
        // update adds the answer to that record.
        r = Run({"declare", "--month", "202610"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        // The pages are made with the authority gone, so they must need nothing from it.
        authority.Stop();
        // The authority's answer as feedback would store it.
        std::string error;
        auto db = host::OpenSqliteDatabase(DbPath(), error);
        ASSERT_TRUE(db) << error;
        auto cmd = db->NewCommand("UPDATE SBZB SET SBZT=3, SBFKXX=:FB, KKFKXX='扣款成功' WHERE SDYF='202610'");
        cmd->SetParamText("FB", kFeedback);
        ASSERT_TRUE(cmd->Execute()) << cmd->LastError();
    }

    // All pages' text; fails the test when the browser cannot print.
    std::string Printed(const std::string& page, size_t& pageCount) {
        std::string pdf = page + ".pdf";
        std::string failure = test::PrintPageToPdf(page, pdf);
        // EXPECT, because a gtest ASSERT cannot be used in a function that returns a value. The
        // page count goes back through the reference.
        EXPECT_EQ(failure, "");
        auto pages = test::PdfPages(pdf);
        pageCount = pages.size();
        std::string all;
        for (const auto& p : pages) all += p;
        return all;
    }
    // For queries that give one value: drops the newline that Dump puts after the row, so the
    // value can go into a pattern. An empty result stays empty.
    std::string Value(const std::string& sql) {
        std::string v = Dump(sql);
        if (!v.empty()) v.pop_back();
        return v;
    }

    test::TAuthorityProcess authority;
};

TEST_F(PrintedPagesTest, ThePrintReportHoldsTheAgentAndEveryRecord) {
    auto r = Run({"print"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The first line that print writes is the path of the page it made.
    std::string page = r.out.substr(0, r.out.find('\n'));
    size_t pages = 0;
    std::string text = Printed(page, pages);
    EXPECT_EQ(pages, 1u);
    for (const char* expected : {"扣缴个人所得税申报信息", "示例科技有限公司", "91330100MA2XXXXX1A",
                                 "国家税务总局示例市示例区税务局", "2026年11月15日", "第 1 页，共 1 页"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // Each record on its line: category, month, time, taxpayers, amounts,
    // feedback (the undeclared month without a time).
    for (const char* month : {"202609", "202610"}) {
        std::string amount = Value(std::string("SELECT printf('%.2f', YKKJE) FROM SBZB WHERE SDYF='") + month + "'");
        std::string shown = std::string(month).substr(0, 4) + "年" + std::string(month).substr(4) + "月";
        // For 202610 the pattern is 2026年10月, 2026-11-15 10:00, 12, 0.00 and the amount, in this
        // order. For 202609 the month must be followed directly by 12, so a time shown there fails
        // the test. The gaps are \s+ because the spacing of columns in PDF text is not fixed.
        std::string pattern = "扣缴所得税报告表\\s+" + shown + "\\s+" +
                              (std::string(month) == "202610" ? "2026-11-15 10:00\\s+" : "") + "12\\s+0\\.00\\s+" +
                              amount;
        EXPECT_TRUE(std::regex_search(text, std::regex(pattern))) << pattern << "\n" << text;
    }
    EXPECT_NE(text.find(kFeedback), std::string::npos) << text;
    EXPECT_NE(text.find("扣款成功"), std::string::npos);
    std::string total = Value("SELECT printf('%.2f', SUM(YKKJE)) FROM SBZB");
    EXPECT_TRUE(std::regex_search(text, std::regex("合计\\s+24\\s+0\\.00\\s+" + total))) << total << "\n" << text;
}

TEST_F(PrintedPagesTest, TheMonthPageHoldsTheRecordTheItemsAndTheTaxpayers) {
    std::string page = dir.Path() + "month.html";
    auto r = Run({"show", "--month", "202610", "--html", page});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    size_t pages = 0;
    std::string text = Printed(page, pages);
    EXPECT_GE(pages, 1u);
    for (const char* expected :
         {"2026年10月申报情况", "示例科技有限公司", "国家税务总局示例市示例区税务局", "扣缴所得税报告表", "申报成功",
          "2026-11-15 10:00:00", "0101 正常工资薪金所得", "12人"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    EXPECT_NE(text.find(std::string("申报反馈：") + kFeedback), std::string::npos) << text;
    // Every taxpayer of the month, and their total.
    std::string names = Dump("SELECT XM FROM NSRJCXXZB ORDER BY NSRID");
    // Dump ends each name with a newline, so find succeeds for the last one too, and the step past
    // it ends the loop.
    for (size_t at = 0; at < names.size();) {
        size_t end = names.find('\n', at);
        std::string name = names.substr(at, end - at);
        EXPECT_NE(text.find(name), std::string::npos) << name;
        at = end + 1;
    }
    // UNION ALL keeps equal amounts: two incomes of 8000 add up to 16000, where UNION would merge
    // them into one 8000.
    std::string income = Value(
        "SELECT printf('%.2f', SUM(SRE)) FROM (SELECT SRE FROM ZCGZXJMXB WHERE SDYF='202610' UNION ALL "
        "SELECT SRE FROM QNYCXSR WHERE SDYF='202610' UNION ALL SELECT SRE FROM NTBCB WHERE SDYF='202610')");
    EXPECT_TRUE(std::regex_search(text, std::regex("合计\\s+12人\\s+" + income))) << income << "\n" << text;
}

}  // namespace
}  // namespace taxdecl
