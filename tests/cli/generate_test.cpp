// taxdecl generate and records, through the library's declaration manager
// and the host's declaration-information service.
#include <nlohmann/json.hpp>

#include "tests/cli/cli_fixture.h"

namespace taxdecl {
namespace {

// Drives the generate, records and config-file commands from the command line and checks their
// exit codes and texts against the database. SetUp first seeds twelve taxpayers for 202610, with a
// fixed seed so that runs are repeatable. The generation tests then follow a month from refused to
// generated, to changed by an import, and to generated again. Totals are compared with sums taken
// straight from the detail tables, so the record is not checked against itself.
class GenerateTest : public test::CliDataTest {
protected:
    void SetUp() override {
        auto r = Run({"init", "--sample", "12", "--month", "202610", "--seed", "9", "--bonus", "40"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // The month's totals straight from the detail tables: income total, rows.
    std::string DetailTotals(const std::string& month) {
        // UNION ALL keeps rows with equal amounts, which a plain UNION would merge and so lower
        // both sum and count. The result is one line such as "123.40|2" with a line break at its
        // end, and callers must build their side in that form.
        return Dump("SELECT printf('%.2f', SUM(SRE)), COUNT(*) FROM (SELECT SRE FROM ZCGZXJMXB WHERE SDYF='" + month +
                    "' UNION ALL SELECT SRE FROM QNYCXSR WHERE SDYF='" + month + "')");
    }
};

TEST_F(GenerateTest, MonthBeyondTheBoundIsRefused) {
    // The expected text puts the bound at 202611, so 202612 is the first month past it.
    auto r = Run({"generate", "--month", "202612"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("错误[2003021]"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("所得月份[202612]大于系统当前最大可申报月份[202611]，不能生成申报数据。"), std::string::npos)
        << r.err;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM KJSDSBGB"), 0);
    // The record made for the refused run does not stay behind.
    EXPECT_TRUE(Record("202612").is_null());
}

TEST_F(GenerateTest, AFailedVerificationPrintsTheResultText) {
    // The new person has no income row for 202610, which is enough to fail the verification for
    // the whole month, although the sample taxpayers are in order.
    auto added = Run({"import", "--taxpayers",
                      WriteFile("t.csv", "XM,ZZLX,ZZHM,RZSJ\n新同事,201,110105199003070068,2026-01-04\n")});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    auto r = Run({"generate", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.err.find("生成申报数据的所得月份：2026年10月"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("以下纳税人没有填报收入数据："), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("证照号码[110105199003070068] 姓名[新同事]"), std::string::npos) << r.err;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM KJSDSBGB"), 0);
}

TEST_F(GenerateTest, GenerationPrintsTheSuccessTextAndRecordsShowTheTotals) {
    auto r = Run({"generate", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // rfind with position 0 can match only at the start, so this is a prefix test and more output
    // may follow.
    EXPECT_EQ(r.out.rfind("生成申报数据成功！\n\n系统提示：现在可以进行申报和反馈！\n", 0), 0u) << r.out;

    auto record = Record("202610");
    // Must stop the test here: reading ZFSRE as a string from a null record would throw.
    ASSERT_FALSE(record.is_null());
    EXPECT_EQ(record["SBBZ"], 1);
    EXPECT_EQ(record["SDYF"], "202610");
    EXPECT_EQ(record["BBMC"], "扣缴所得税报告表");
    EXPECT_EQ(record["XZCS"], 0);
    // NSRS counts people, the twelve from SetUp, while NSRC below counts detail rows and can
    // differ from it.
    EXPECT_EQ(record["NSRS"], 12);
    std::string totals = DetailTotals("202610");
    // ZFSRE is a string and NSRC a number; joined with a bar and a line break they take the shape
    // of DetailTotals.
    EXPECT_EQ(record["ZFSRE"].get<std::string>() + "|" + std::to_string(record["NSRC"].get<int>()) + "\n", totals);
    // The counts on the right have no month filter, so this holds only while the detail tables
    // contain nothing but rows of 202610.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM KJSDSBGB WHERE SDYF='202610'"), Count("SELECT COUNT(*) FROM ZCGZXJMXB") +
                                                                              Count("SELECT COUNT(*) FROM QNYCXSR"));

    // The people's table shows the same record.
    auto table = Run({"records"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("202610"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("扣缴所得税报告表"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("已生成未申报"), std::string::npos) << table.out;
    EXPECT_EQ(record["ZTZTMC"], "已生成未申报");
    EXPECT_EQ(record["SBLXMC"], "正常申报");
    EXPECT_EQ(record["JKZT"], 0);
    EXPECT_EQ(record["FKSJ"], "");

    // A second generation of a generated month is refused.
    auto again = Run({"generate", "--month", "202610"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("所得月份[202610]的申报数据已生成，无需再生成申报数据。"), std::string::npos) << again.err;
}

TEST_F(GenerateTest, ImportIntoAGeneratedMonthMakesItGeneratableAgain) {
    ASSERT_EQ(Run({"generate", "--month", "202610"}).exitCode, 0);
    auto import = Run({"import", "--month", "202610", "--item", "0101",
                       WriteFile("raise.csv", "NSRID,SRE,FYKCBZ\n4,99999.99,5000\n")});
    ASSERT_EQ(import.exitCode, 0) << import.err;

    // The import moves ZTZT to 1, which lets the next generate pass where an unchanged month is
    // refused; after that run it is 3.
    auto changed = Record("202610");
    EXPECT_EQ(changed["ZTZT"], 1) << changed.dump();

    auto r = Run({"generate", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // Comparing the whole dump also shows that the old row of taxpayer 4 was replaced, since a
    // second row would add a line.
    EXPECT_EQ(Dump("SELECT SRE FROM KJSDSBGB WHERE SDYF='202610' AND NSRID=4 AND SDXM='0101'"), "99999.99\n");
    auto record = Record("202610");
    EXPECT_EQ(record["ZTZT"], 3);
    EXPECT_EQ(record["ZFSRE"].get<std::string>() + "|" + std::to_string(record["NSRC"].get<int>()) + "\n",
              DetailTotals("202610"));
}

TEST_F(GenerateTest, OptionsAreChecked) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    // Exit code 2 stands for arguments that are refused, 1 for a command that was understood but
    // could not be carried out, and 0 for help. A missing file alone gives 1, so the 2 for x.csv,
    // which this test does not create, shows that the option error takes precedence.
    const Case cases[] = {
        {{"generate"}, 2},
        {{"generate", "--month", "2026-10"}, 2},
        {{"generate", "--month", "202610", "--category", "SB9999"}, 2},
        {{"records", "--month", "20261"}, 2},
        {{"generate", "--help"}, 0},
        {{"records", "--help"}, 0},
        {{"import", "--help"}, 0},
        {{"import", "x.csv"}, 2},
        {{"import", "--taxpayers", "--month", "202610", "x.csv"}, 2},
        {{"import", "--month", "202610", "--item", "0199", "x.csv"}, 2},
        {{"import", "--month", "202610", "no-such-file.csv"}, 1},
        {{"config-file", "export", "NoSuchConfig", "x.xml"}, 1},
    };
    for (const auto& c : cases) {
        auto r = Run(c.args);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(r.exitCode, c.exitCode) << joined << "\n" << r.out << r.err;
    }
}

TEST_F(GenerateTest, ConfigFileExportsAndInstallsPlainXml) {
    std::string plain = dir.Path() + "gen.xml";
    auto exported = Run({"config-file", "export", "GenReportDataConfig", plain});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    std::ifstream in(plain);
    // The extra parentheses around the first iterator are needed, as without them the line would
    // declare a function.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("ZCGZXJMXB"), std::string::npos) << text;

    // Not well-formed: refused, the installed file stays.
    auto broken = Run({"config-file", "install", "GenReportDataConfig", WriteFile("broken.xml", "<a><b></a>")});
    EXPECT_EQ(broken.exitCode, 1);
    std::string again = dir.Path() + "again.xml";
    ASSERT_EQ(Run({"config-file", "export", "GenReportDataConfig", again}).exitCode, 0);
    std::ifstream in2(again);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in2)), std::istreambuf_iterator<char>()), text);

    // A changed mapping (a comment added) is what the next export gives.
    std::string changed = text;
    // Skips the XML declaration if there is one, then inserts after the next '>'. For "<?xml
    // ...?><a>" the search starts behind "?>" and the comment lands just inside <a>, so the text
    // stays well-formed.
    changed.insert(changed.find('>', changed.find("<?xml") == std::string::npos ? 0 : changed.find("?>") + 2) + 1,
                   "<!-- changed by the user -->");
    auto installed = Run({"config-file", "install", "GenReportDataConfig", WriteFile("changed.xml", changed)});
    ASSERT_EQ(installed.exitCode, 0) << installed.err;
    std::string third = dir.Path() + "third.xml";
    ASSERT_EQ(Run({"config-file", "export", "GenReportDataConfig", third}).exitCode, 0);
    std::ifstream in3(third);
    // A byte-for-byte comparison, so an install that reformatted the XML or dropped the comment
    // would fail.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in3)), std::istreambuf_iterator<char>()), changed);
}

}  // namespace
}  // namespace taxdecl
