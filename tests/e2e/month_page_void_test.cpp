// The month page after a void: the voided declaration's rows are history,
// left out as records leaves them out without --all, and the page shows
// the record that replaced them, as the browser prints it.
#include <nlohmann/json.hpp>

#include "tests/cli/cli_fixture.h"
#include "tests/support/browser.h"

namespace taxdecl {
namespace {

class MonthPageVoidTest : public test::CliDataTest {
protected:
    void SetUp() override {
        auto r = Run({"init", "--sample", "6", "--month", "202610", "--seed", "5"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = Run({"generate", "--month", "202610"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Accepted, then voided by the authority: the month is generated
        // again beside the voided row.
        std::string error;
        auto db = host::OpenSqliteDatabase(DbPath(), error);
        ASSERT_TRUE(db) << error;
        auto cmd = db->NewCommand(
            "UPDATE SBZB SET SBBZ = 2, SBZT = 3, SBCS = 1, JKZT = 0, WYSBH = 'W0', SBQD = 0, "
            "SBSJ = '2026-11-15 10:00:00' WHERE SDYF = '202610'");
        ASSERT_TRUE(cmd->Execute()) << cmd->LastError();
        r = Run({"void", "apply", "--month", "202610", "--number", "1"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        ASSERT_EQ(Dump("SELECT SBBZ, SBZT FROM SBZB WHERE SDYF = '202610' ORDER BY ID"), "3|3\n1|6\n");
    }
};

TEST_F(MonthPageVoidTest, TheMonthShowsItsCurrentRecordAsRecordsDoes) {
    auto records = Run({"--json", "records", "--month", "202610"});
    ASSERT_EQ(records.exitCode, 0) << records.err;
    auto show = Run({"--json", "show", "--month", "202610"});
    ASSERT_EQ(show.exitCode, 0) << show.err;
    auto listed = nlohmann::json::parse(records.out), shown = nlohmann::json::parse(show.out)["records"];
    ASSERT_EQ(listed.size(), 1u) << records.out;
    ASSERT_EQ(shown.size(), 1u) << show.out;
    EXPECT_EQ(shown[0]["SBBZ"], 1);
    EXPECT_EQ(shown[0]["SBZT"], 6);

    if (!test::ChromiumAvailable()) GTEST_SKIP() << "no browser at " << test::ChromiumPath;
    const std::string page = dir.Path() + "month.html";
    auto r = Run({"show", "--month", "202610", "--html", page});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(test::PrintPageToPdf(page, page + ".pdf"), "");
    std::string text;
    for (const auto& p : test::PdfPages(page + ".pdf")) text += p;
    ASSERT_NE(text.find("2026年10月申报情况"), std::string::npos) << text;
    // One record line: the current record, generated and not declared.
    size_t lines = 0;
    for (size_t at = text.find("扣缴所得税报告表"); at != std::string::npos; at = text.find("扣缴所得税报告表", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << text;
    EXPECT_NE(text.find("已生成，未申报"), std::string::npos) << text;
    EXPECT_EQ(text.find("已作废"), std::string::npos) << text;
    EXPECT_EQ(text.find("2026-11-15 10:00:00"), std::string::npos) << text;
}

}  // namespace
}  // namespace taxdecl
