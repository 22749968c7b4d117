// taxdecl print, show and taxpayers: the pages and texts a clerk reads.
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "tests/cli/cli_fixture.h"
#include "tests/support/html_page.h"

namespace taxdecl {
namespace {

namespace fs = std::filesystem;
using test::THtmlPage;

// The number column of a streamed taxpayer line.
std::string Numbered(int i) {
    // Right-aligns the number in seven columns, so 12 comes out as five spaces and "12". The
    // subtraction is unsigned, so the number may have at most seven characters; the lists checked
    // here end at about a thousand.
    std::string s = std::to_string(i);
    return std::string(7 - s.size(), ' ') + s;
}

// Mixes markup, quotes, an ampersand and Chinese text, so one value shows whether a page escapes
// it and whether the terminal and JSON outputs hand it on unchanged.
const char* const kFeedback = "<script>alert('x')</script> 申报成功 & 已受理";

class PagesTest : public test::CliDataTest {
protected:
    // generate works on the month that init fills, so the order is fixed. A failed ASSERT in SetUp
    // keeps the test body from running on half-built data. Seed 9 matters too: the search for one
    // surname further down counts on the names it produces.
    void SetUp() override {
        auto r = Run({"init", "--sample", "12", "--month", "202610", "--seed", "9"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = Run({"generate", "--month", "202610"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // texts: values of the statement's :T1, :T2, ... parameters.
    void Exec(const std::string& sql, const std::vector<std::string>& texts = {}) {
        // Works on the database directly, to set up states that no command in these tests
        // produces. It returns void because ASSERT macros need that; a failure ends this helper,
        // while the calling test goes on with the failure recorded.
        std::string error;
        auto db = host::OpenSqliteDatabase(DbPath(), error);
        ASSERT_TRUE(db) << error;
        auto cmd = db->NewCommand(sql);
        // Parameters count from 1, so texts[0] goes to T1. Binding also keeps the quotes in
        // kFeedback from ending an SQL literal.
        for (size_t i = 0; i < texts.size(); ++i) cmd->SetParamText("T" + std::to_string(i + 1), texts[i]);
        ASSERT_TRUE(cmd->Execute()) << sql << ": " << cmd->LastError();
    }
    // The month as the authority answered it (feedback texts set directly).
    void Answered() {
        // The two amount columns are made equal and both feedback texts come from outside. The
        // second carries a terminal colour sequence; the hex escape ends before the bracket, so it
        // is one ESC byte followed by "[31m".
        Exec(
            "UPDATE SBZB SET SBBZ=2, SBZT=3, SBQD=0, SBSJ='2026-11-15 10:00:00.000', FKSJ='2026-11-15 11:30:00.000', "
            "YKJE=YKKJE, JKZT=1, SBFKXX=:T1, KKFKXX=:T2 WHERE SDYF='202610'",
            {kFeedback, "扣款成功\x1b[31m"});
    }
    std::string Page(const test::TProcessResult& r) {
        // The path is the first line of the output. Without a newline find gives npos, and substr
        // then takes the whole output.
        std::string path = r.out.substr(0, r.out.find('\n'));
        // EXPECT, not ASSERT, because this method returns a value; the path is handed back even if
        // the file is not there.
        EXPECT_TRUE(fs::exists(path)) << r.out << r.err;
        return path;
    }
};

TEST_F(PagesTest, PrintWritesTheReportAndShowsItsPath) {
    Answered();
    auto r = Run({"print"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string path = Page(r);
    // rfind at position 0 can match only at the very start, so this is a prefix test that leaves
    // the rest of the file name open. The date in it is the same day the page shows as its print
    // date.
    EXPECT_EQ(path.rfind(dir.Path() + "print/TaxDeclareReport_20261115", 0), 0u) << path;
    // The page is parsed before it is compared, so entities are already resolved. A cell equals
    // the raw kFeedback only if its markup characters were escaped in the file.
    THtmlPage page = THtmlPage::FromFile(path);
    ASSERT_TRUE(page.Ok());
    std::vector<std::string> heading;
    for (xmlNode* item : page.All("div", "item")) heading.push_back(THtmlPage::Text(item));
    EXPECT_EQ(heading,
              (std::vector<std::string>{"扣缴义务人名称：示例科技有限公司", "纳税人识别号：91330100MA2XXXXX1A",
                                        "主管税务机关：国家税务总局示例市示例区税务局", "打印日期：2026年11月15日"}));
    // Formatted to two decimals in SQL, to match the text of the amount cell.
    std::string amount = Dump("SELECT printf('%.2f', YKKJE) FROM SBZB WHERE SDYF='202610'");
    // Dump ends each row with a newline, which the cell does not have.
    amount.pop_back();
    auto rows = page.Rows("records", "tbody");
    // One record and the total row below it.
    ASSERT_EQ(rows.size(), 2u);
    // The last cell has lost its ESC byte but keeps the harmless rest, "[31m", as visible text.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"扣缴所得税报告表", "2026年10月", "2026-11-15 10:00", "12", "0.00",
                                                 amount, kFeedback, "扣款成功[31m"}));
    EXPECT_EQ(rows[1][0], "合计");
    // A script element would mean that the feedback was read as markup rather than as text.
    EXPECT_TRUE(page.All("script").empty());

    // --json and a file of the user's choice.
    r = Run({"--json", "print", "--month", "202610", "--category", "SB0603", "--output", dir.Path() + "mine.html"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto doc = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_EQ(doc["file"], dir.Path() + "mine.html");
    struct stat st {};
    ASSERT_EQ(::stat((dir.Path() + "mine.html").c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be exactly read and write for the
    // owner, even for a file the user named.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PagesTest, NothingToPrintAndAMissingLayoutFailClearly) {
    auto r = Run({"print", "--month", "209912"});
    EXPECT_EQ(r.exitCode, 1);
    // Compared in full, so the number in brackets, the wording and the closing newline are all
    // part of what scripts may rely on.
    EXPECT_EQ(r.err, "错误[1]: 没有可处理的数据！\n");
    r = Run({"print", "--category", "SB0636"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "错误[1]: 没有可处理的数据！\n");

    // The program in a folder of its own whose layout file is missing.
    fs::path bin = fs::path(dir.Path()) / "app" / "bin";
    // The program looks for the layout beside itself, as the path in the expected error shows, so
    // a copy in a new folder can miss it without touching the build folder.
    fs::create_directories(bin);
    fs::path built = fs::path(TAXDECL_CLI_PATH).parent_path();
    fs::copy_file(TAXDECL_CLI_PATH, bin / "taxdecl");
    // The link gives the copy a lib folder at the same relative place as in the build tree.
    // canonical makes the target absolute; a relative one would be resolved from the link's own
    // folder.
    fs::create_directory_symlink(fs::canonical(built / ".." / "lib"), bin.parent_path() / "lib");
    // These two are copied so that the layout, TaxDeclareReport.rav, is the file the program
    // reports as missing.
    for (const char* name : {"rpt_declarefeedback.xml", "PrinterSet.xml"}) fs::copy_file(built / name, bin / name);
    // The copy is started by its own path, so the home folder and the fixed clock are passed by
    // hand.
    auto moved = test::RunProcess({(bin / "taxdecl").string(), "--db", DbPath(), "print"},
                                  {{"TAXDECL_HOME", dir.Path()}, {"TAXDECL_FIXED_CLOCK", test::FixedClock}});
    EXPECT_EQ(moved.exitCode, 1) << moved.out;
    EXPECT_EQ(moved.err,
              "错误[2002024]: 打印申报信息失败：报表格式文件不存在：" + (bin / "TaxDeclareReport.rav").string() + "\n");
    // A print folder may be left behind, but it has to be empty. is_empty is reached only when the
    // folder exists, because it throws on a missing path.
    EXPECT_FALSE(fs::exists(dir.Path() + "print") && !fs::is_empty(dir.Path() + "print"));
}

TEST_F(PagesTest, ShowListsTheMonthForATerminal) {
    Answered();
    auto r = Run({"show", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string& out = r.out;
    // Both lines are searched as one string, so their order and the lack of anything between them
    // are checked too.
    EXPECT_NE(
        out.find("扣缴义务人：示例科技有限公司（91330100MA2XXXXX1A）  主管税务机关：国家税务总局示例市示例区税务局\n"
                 "所得月份：2026年10月\n"),
        std::string::npos)
        << out;
    // The leading newline ties the match to the start of a line, and " +" accepts any padding, so
    // column widths may change but the order of the columns may not.
    EXPECT_TRUE(std::regex_search(out, std::regex("\nSB0603 +扣缴所得税报告表 +0 +申报成功 +申报成功 +网络 +2026-11-15 "
                                                  "10:00:00 +2026-11-15 11:30:00 +12 ")))
        << out;
    // The terminal text keeps the markup characters as they are; turning them into entities
    // belongs to the pages.
    EXPECT_NE(out.find(std::string("    申报反馈：") + kFeedback + "\n"), std::string::npos);
    // No escape sequence of outside text reaches the terminal.
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_NE(out.find("    扣款反馈：扣款成功[31m\n"), std::string::npos);
    EXPECT_NE(out.find("0101 正常工资薪金所得"), std::string::npos);
    EXPECT_NE(out.find("12人"), std::string::npos);
    // Twelve taxpayers are far below the limit of a thousand, so no line about unlisted ones may
    // appear.
    EXPECT_EQ(out.find("另有"), std::string::npos);
    // One line per taxpayer, numbered.
    for (int i = 1; i <= 12; ++i) EXPECT_NE(out.find("\n" + Numbered(i) + "  "), std::string::npos) << i;
}

TEST_F(PagesTest, ShowAsJsonSumsEveryItemAndTaxpayer) {
    Answered();
    auto r = Run({"--json", "show", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // With exceptions off, malformed output gives a discarded value, which the next check reports
    // together with the text.
    auto doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    EXPECT_EQ(doc["records"].size(), 1u);
    EXPECT_EQ(doc["records"][0]["SBFKXX"], kFeedback);
    EXPECT_EQ(doc["records"][0]["channel"], "网络");
    EXPECT_EQ(doc["taxpayerCount"], 12);
    EXPECT_EQ(doc["taxpayers"].size(), 12u);
    // The items add up to the report table, the taxpayers to the detail rows.
    Currency items, taxpayers;
    // Parse returns an optional, so the dereference relies on SRE being a string that it accepts.
    for (const auto& i : doc["items"]) items += *Currency::Parse(i["SRE"].get<std::string>());
    for (const auto& t : doc["taxpayers"]) taxpayers += *Currency::Parse(t["SRE"].get<std::string>());
    std::string report = Dump("SELECT printf('%.2f', SUM(SRE)) FROM KJSDSBGB WHERE SDYF='202610'");
    // UNION ALL keeps equal amounts. With plain UNION, two taxpayers earning 8000.00 each would
    // count once and the sum would fall short.
    std::string detail = Dump(
        "SELECT printf('%.2f', SUM(SRE)) FROM (SELECT SRE FROM ZCGZXJMXB WHERE SDYF='202610' UNION ALL "
        "SELECT SRE FROM QNYCXSR WHERE SDYF='202610' UNION ALL SELECT SRE FROM NTBCB WHERE SDYF='202610')");
    EXPECT_EQ(items.ToFixed(2) + "\n", report);
    EXPECT_EQ(taxpayers.ToFixed(2) + "\n", detail);
    // YKJSE has to be the tax less the reduction: a YNSE of 300.00 with a JMSE of 20.00 gives
    // 280.00.
    std::string tax = Dump("SELECT printf('%.2f', SUM(YNSE) - SUM(JMSE)) FROM KJSDSBGB WHERE SDYF='202610'");
    Currency itemTax;
    for (const auto& i : doc["items"]) itemTax += *Currency::Parse(i["YKJSE"].get<std::string>());
    EXPECT_EQ(itemTax.ToFixed(2) + "\n", tax);
}

TEST_F(PagesTest, ShowAsAPageEscapesOutsideTextAndNamesTheDeclaredFiles) {
    Answered();
    // A package as the network declaration leaves it in the work folder.
    std::string wysbh = Dump("SELECT WYSBH FROM SBZB WHERE SDYF='202610'");
    // Without this the newline from Dump would become part of the file name below.
    wysbh.pop_back();
    fs::create_directories(dir.Path() + "work");
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before the program runs. Its 2048 bytes are the "2.0 KB" expected in the files table.
    std::ofstream(dir.Path() + "work/" + wysbh + ".xml") << std::string(2048, 'x');
    auto r = Run({"show", "--month", "202610", "--html", dir.Path() + "month.html"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, dir.Path() + "month.html\n");
    THtmlPage page = THtmlPage::FromFile(dir.Path() + "month.html");
    ASSERT_TRUE(page.Ok());
    EXPECT_EQ(THtmlPage::Text(page.First("h1")), "2026年10月申报情况");
    EXPECT_TRUE(page.All("script").empty());
    auto records = page.Rows("records", "tbody");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0][3], "申报成功");
    EXPECT_EQ(records[0][6], "2026-11-15 10:00:00");
    // Each record takes two rows here: its columns, then one cell with the feedback texts and the
    // declaration number on separate lines.
    EXPECT_EQ(records[1][0], std::string("申报反馈：") + kFeedback + "\n扣款反馈：扣款成功[31m\n唯一申报号：" + wysbh);
    auto files = page.Rows("files", "tbody");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], (std::vector<std::string>{"SB0603", wysbh + ".xml", "2.0 KB", dir.Path() + "work/"}));
    auto taxpayers = page.Rows("taxpayers", "tbody");
    // Twelve taxpayers and the total row.
    ASSERT_EQ(taxpayers.size(), 13u);
    EXPECT_EQ(taxpayers.back()[1], "合计");
    EXPECT_EQ(taxpayers.back()[3], "12人");
    EXPECT_FALSE(page.Rows("items", "tbody").empty());
}

TEST_F(PagesTest, LongTaxpayerListsStopAtAThousandUnlessAllAreAskedFor) {
    // A database of its own, so the twelve taxpayers from SetUp do not mix with these.
    const std::string big = dir.Path() + "big.db";
    auto r = Run({"init", "--sample", "1003", "--month", "202609", "--seed", "3"}, big);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // DISTINCT counts a taxpayer with both wages and a bonus once. The figure is read from the
    // data rather than assumed; stoll stops at the newline, so nothing has to be cut off.
    int64_t inMonth = std::stoll(
        Dump("SELECT COUNT(DISTINCT NSRID) FROM (SELECT NSRID FROM ZCGZXJMXB WHERE SDYF='202609' UNION ALL "
             "SELECT NSRID FROM QNYCXSR WHERE SDYF='202609' UNION ALL SELECT NSRID FROM NTBCB WHERE SDYF='202609')",
             big));
    // With a thousand or fewer nothing would be left out, and the checks below would have no cut
    // to look at.
    ASSERT_GT(inMonth, 1000);
    r = Run({"show", "--month", "202609"}, big);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("  ……另有" + std::to_string(inMonth - 1000) + "名纳税人未列出（--all 列出全部）\n"),
              std::string::npos);
    // The total covers the whole month, including those who are not listed.
    EXPECT_NE(r.out.find(std::to_string(inMonth) + "人"), std::string::npos);
    // Together with the next line this pins the cut exactly: number 1000 is listed, number 1001 is
    // not.
    EXPECT_NE(r.out.find("\n" + Numbered(1000) + "  "), std::string::npos);
    EXPECT_EQ(r.out.find("\n" + Numbered(1001) + "  "), std::string::npos);
    r = Run({"show", "--month", "202609", "--all"}, big);
    EXPECT_NE(r.out.find("\n" + Numbered(static_cast<int>(inMonth)) + "  "), std::string::npos);
    EXPECT_EQ(r.out.find("另有"), std::string::npos);

    r = Run({"--json", "taxpayers"}, big);
    auto doc = nlohmann::json::parse(r.out, nullptr, false);
    // count gives all matches, while the array stops at the limit.
    EXPECT_EQ(doc["count"], 1003);
    EXPECT_EQ(doc["taxpayers"].size(), 1000u);
}

TEST_F(PagesTest, TaxpayersAreSearchedByNameOrDocumentNumber) {
    // Three rows are prepared for the three registration states checked further down: flag 1 with
    // an empty number, flag 1 with a number, and flag 0. This one also gets a name with angle
    // brackets and a document number ending in a small x, for the searches.
    Exec("UPDATE NSRJCXXZB SET XM=:T1, ZZHM='11010119900101123x', DJBZ=1, DJWYSBH='' WHERE NSRID=1", {"王<小>明"});
    Exec("UPDATE NSRJCXXZB SET DJBZ=1, DJWYSBH='SB0603_X' WHERE NSRID=2");
    Exec("UPDATE NSRJCXXZB SET DJBZ=0 WHERE NSRID=3");
    struct TCase {
        std::vector<std::string> args;
        std::vector<int64_t> nsrids;
    };
    int64_t all = Count("SELECT COUNT(*) FROM NSRJCXXZB");
    const TCase cases[] = {
        {{"--search", "小"}, {1}},
        {{"--search", "123X"}, {1}},  // letters match in either case
        {{"--search", "%"}, {}},      // no pattern characters
        {{"--search", "王<小>明", "--month", "202610"}, {1}},
        {{"--search", "没有这个人"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--json", "taxpayers"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = Run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        auto doc = nlohmann::json::parse(r.out, nullptr, false);
        std::vector<int64_t> ids;
        for (const auto& t : doc["taxpayers"]) ids.push_back(t["NSRID"]);
        // Whole lists are compared, so a taxpayer too many fails as well as one missing. args[1]
        // is the search text, which names the failing case.
        EXPECT_EQ(ids, c.nsrids) << c.args[1];
    }
    auto r = Run({"--json", "taxpayers"});
    auto doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_EQ(doc["count"], all);
    // Positions 0 to 2 stand for NSRID 1 to 3, so the list has to come in NSRID order.
    EXPECT_EQ(doc["taxpayers"][0]["registration"], "待登记");
    EXPECT_EQ(doc["taxpayers"][1]["registration"], "已随申报报送");
    EXPECT_EQ(doc["taxpayers"][2]["registration"], "无需登记");

    r = Run({"taxpayers", "--month", "202610", "--search", "王"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("王<小>明"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("待登记"), std::string::npos);
    // Holds only while no other taxpayer of the month has this surname character in the name,
    // which depends on the seed in SetUp.
    EXPECT_NE(r.out.find("共1名纳税人\n"), std::string::npos);

    r = Run({"taxpayers", "--html", dir.Path() + "t.html"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    THtmlPage page = THtmlPage::FromFile(dir.Path() + "t.html");
    auto rows = page.Rows("taxpayers", "tbody");
    // This table has no total row, unlike the one of show, so its rows equal the taxpayers.
    ASSERT_EQ(static_cast<int64_t>(rows.size()), all);
    EXPECT_EQ(rows[0][1], "王<小>明");
    EXPECT_TRUE(page.All("小").empty());
}

}  // namespace
}  // namespace taxdecl
