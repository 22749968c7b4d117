// taxdecl import: a bad file is refused as a whole, a good one lands.
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/cli/cli_fixture.h"

namespace taxdecl {
namespace {

// Imports CSV files through the command line and checks the reply and the tables behind it. SetUp
// creates eight taxpayers with income in 202610 and keeps the id numbers of the first two, so that
// files can name a person by NSRID or by document. Most income imports go to 202611, which leaves
// the sample month as a control. Refusals are proved by comparing full table dumps from before and
// after.
class ImportTest : public test::CliDataTest {
protected:
    void SetUp() override {
        auto r = Run({"init", "--sample", "8", "--month", "202610", "--seed", "3"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        auto first = Dump("SELECT ZZLX, ZZHM, XM FROM NSRJCXXZB WHERE NSRID=1");
        // The row starts with "201|", four characters, followed by the 18-character number. The
        // check on the next line confirms that the offset was right.
        id1 = first.substr(4, 18);
        ASSERT_EQ(first.substr(0, 4), "201|");
        // Cuts off the line break that ends the dump.
        id2 = Dump("SELECT ZZHM FROM NSRJCXXZB WHERE NSRID=2").substr(0, 18);
    }
    // The fixed sort order makes two dumps comparable as plain strings, so a changed, added or
    // lost row in these three tables shows up.
    std::string TableDump() {
        return Dump("SELECT * FROM ZCGZXJMXB ORDER BY ID") + Dump("SELECT * FROM QNYCXSR ORDER BY ID") +
               Dump("SELECT * FROM NSRJCXXZB ORDER BY NSRID");
    }
    std::string id1, id2;  // resident id numbers of taxpayers 1 and 2
};

TEST_F(ImportTest, OneBadLineWritesNothingAndIsNamed) {
    // One last character fits the first seventeen digits, so any other makes the number wrong. A
    // final 1 becomes 2, and everything else becomes 1.
    std::string badCheck = id1.substr(0, 17) + (id1[17] == '1' ? "2" : "1");
    struct Case {
        std::string csv;
        std::vector<std::string> args;  // besides the file
        int32_t line;
        std::string reason;
    };
    const std::vector<std::string> month = {"--month", "202611", "--item", "0101"};
    const Case cases[] = {
        {"NSRID,SRE\n1,9000\n99,8000\n", month, 3, "纳税人[99]不存在"},
        {"ZZLX,ZZHM,SRE\n201," + id1 + ",9000\n201," + badCheck + ",9000\n", month, 3, "校验位不正确"},
        {"NSRID,SRE\n1,9000\n2,12k\n", month, 3, "列[SRE]的值[12k]不是数字"},
        {"NSRID,SDYF,SRE\n1,202611,9000\n2,202610,100\n", month, 3, "所得月份[202610]与导入的月份[202611]不符"},
        {"NSRID,SRE\n1,9000\n2,100\n1,5\n", month, 4, "与第2行重复"},
        {"NSRID,SRE,SALARY\n1,9000,1\n", month, 1, "未知的列名[SALARY]"},
        {"NSRID,SRE,BZ\n1,9000,\"open\n2,100,x\n", month, 2, "引号没有结束"},
        {"NSRID,SRE\n1,9000\n2\n", month, 3, "有1个字段，表头有2列"},
        {"NSRID,SDXM,SRE\n1,0101,9000\n2,0103,100\n", {"--month", "202611"}, 3, "所得项目[0103]与导入的所得项目[0101]不符"},
        {"NSRID,SRE\n1,9000\n", {"--month", "202611"}, 1, "没有所得项目"},
        {"NSRID,XM,SRE\n1,nobody,9000\n", month, 2, "的姓名是["},
        {"XM,ZZLX,ZZHM\n张三,201," + badCheck + "\n", {"--taxpayers"}, 2, "校验位不正确"},
        {"XM,ZZLX,ZZHM\n张三,299,X1\n", {"--taxpayers"}, 2, "证照类型[299]不存在"},
        {"XM,ZZLX,ZZHM,RZSJ\n张三,208,E1234567,2026/01/01\n", {"--taxpayers"}, 2, "不是日期"},
        {"XM,ZZHM\n张三,E1\n", {"--taxpayers"}, 1, "缺少列[ZZLX]"},
    };
    std::string before = TableDump();
    int n = 0;
    for (const auto& c : cases) {
        std::string file = WriteFile("bad" + std::to_string(++n) + ".csv", c.csv);
        std::vector<std::string> args = {"--json", "import"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(file);
        auto r = Run(args);
        EXPECT_EQ(r.exitCode, 1) << c.csv << r.out << r.err;
        // With exceptions off, output that is not JSON gives a discarded value, which the next
        // line turns into a readable failure.
        auto doc = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << r.out;
        bool named = false;
        // Line and reason must match in the same entry; further errors in the list do no harm.
        for (const auto& e : doc["errors"])
            if (e["line"] == c.line && e["reason"].get<std::string>().find(c.reason) != std::string::npos) named = true;
        EXPECT_TRUE(named) << c.csv << "\n" << r.out;
        EXPECT_EQ(TableDump(), before) << c.csv;
    }
    // Without --json the reasons go to stderr with their lines.
    auto plain = Run({"import", "--month", "202611", "--item", "0101", WriteFile("p.csv", "NSRID,SRE\n1,x\n7,1\n99,2\n")});
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_NE(plain.err.find("第2行: 列[SRE]的值[x]不是数字"), std::string::npos) << plain.err;
    EXPECT_NE(plain.err.find("第4行: 纳税人[99]不存在"), std::string::npos) << plain.err;
}

TEST_F(ImportTest, GoodFileLandsAndReplacesTheTaxpayersRows) {
    // RFC 4180: quoted fields with commas, doubled quotes and a line break, CRLF records, a byte-order mark.
    std::string csv = "\xEF\xBB\xBFnsrid,ZZLX,ZZHM,SRE,YLBX,YNSSDE,SL,SSKCS,YNSE,SJYNSE,BZ\r\n"
                      "1,,,12000.50,960,6040.50,10,210,394.05,394.05,\"bonus, \"\"extra\"\"\r\nsecond line\"\r\n"
                      ",201," + id2 +
                      ",8000,0,3000,3,0,90,90,\r\n";
    // The first row names its taxpayer by NSRID and leaves the document blank, the second does the
    // reverse. The lower-case nsrid must still be recognised. The figures agree with each other:
    // 6040.50 at 10 percent less 210 is 394.05, and 3000 at 3 percent is 90.
    auto r = Run({"--json", "import", "--month", "202611", "--item", "0101", WriteFile("good.csv", csv)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["added"], 2);
    EXPECT_EQ(doc["table"], "ZCGZXJMXB");
    // The file has no QSRQ or ZZRQ, so the expected dates are the first and last day of the month.
    EXPECT_EQ(Dump("SELECT NSRID, SDXM, SRE, YLBX, SL, YNSE, QSRQ, ZZRQ, BZ FROM ZCGZXJMXB WHERE SDYF='202611' "
                   "ORDER BY NSRID"),
              "1|0101|12000.5|960|10|394.05|2026-11-01|2026-11-30|bonus, \"extra\"\r\nsecond line\n"
              "2|0101|8000|0|3|90|2026-11-01|2026-11-30|\n");

    // The same taxpayer again replaces his row; other months stay.
    auto again = Run({"--json", "import", "--month", "202611", WriteFile("again.csv", "NSRID,SDXM,SRE\n1,0101,13000\n")});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(nlohmann::json::parse(again.out)["replaced"], 1);
    // The file names only taxpayer 1, so the row of taxpayer 2 must survive.
    EXPECT_EQ(Dump("SELECT NSRID, SRE FROM ZCGZXJMXB WHERE SDYF='202611' ORDER BY NSRID"), "1|13000\n2|8000\n");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM ZCGZXJMXB WHERE SDYF='202610'"), 8);

    // The item chooses the table.
    auto bonus = Run({"import", "--month", "202611", "--item", "0103", WriteFile("b.csv", "NSRID,SRE\n3,36000\n")});
    ASSERT_EQ(bonus.exitCode, 0) << bonus.err;
    EXPECT_EQ(Dump("SELECT NSRID, SDXM, SRE FROM QNYCXSR WHERE SDYF='202611'"), "3|0103|36000\n");
}

TEST_F(ImportTest, TaxpayersAreAddedOrUpdated) {
    std::string csv = "XM,ZZLX,ZZHM,GJ,SFJWRY,RZSJ\n"
                      "\"O'Neil \"\"Jack\"\"\",208,E7654321,840,1,2025-03-01\n"
                      "张新,201,11010519900307005X,156,0,2026-01-05\n"
                      "改名,201," + id1 + ",,,\n";
    std::string rzsj1 = Dump("SELECT RZSJ FROM NSRJCXXZB WHERE NSRID=1");
    // Drops the line break so that the date can be placed inside the expected row below.
    rzsj1.pop_back();
    // Empty cells of a known taxpayer keep his values.
    auto r = Run({"--json", "import", "--taxpayers", WriteFile("t.csv", csv)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["added"], 2);
    EXPECT_EQ(doc["replaced"], 1);
    // New taxpayers continue the numbering after the eight samples, as 9 and 10, and get SFGY 1
    // although the file has no such column. Taxpayer 1 is found by his document and changes only
    // his name.
    EXPECT_EQ(Dump("SELECT NSRID, XM, ZZLX, GJ, SFJWRY, SFGY, RZSJ FROM NSRJCXXZB WHERE NSRID>8 OR NSRID=1 ORDER BY NSRID"),
              "1|改名|201|156|0|1|" + rzsj1 + "\n9|O'Neil \"Jack\"|208|840|1|1|2025-03-01\n10|张新|201|156|0|1|2026-01-05\n");
}

// A category's rows: a taxpayer may have several; importing again replaces
// the named taxpayers' rows of the month, other taxpayers' stay; a
// declared month takes no more rows.
TEST_F(ImportTest, CategoryRowsReplaceTheNamedTaxpayersRowsOfTheMonth) {
    // The temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before Run reads it. Each call overwrites the same file.
    auto write = [&](const std::string& text) {
        std::ofstream(dir.Path() + "x.csv", std::ios::binary) << text;
        return Run({"--json", "import", "--month", "202610", "--category", "SB0636", dir.Path() + "x.csv"});
    };
    auto r = write("NSRID,SL,SRE,ZQZH\n1,20,100,A\n1,20,200,B\n2,20,300,C\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Taxpayer 1 appears twice and both rows count, whereas an import by item refuses the
    // repetition.
    EXPECT_EQ(nlohmann::json::parse(r.out)["added"], 3);
    r = write("ZZLX,ZZHM,SL,SRE,ZQZH\n201," + id1 + ",20,150,D\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["added"], 1);
    // Counts the old rows removed, not the people: A and B of taxpayer 1 both give way to D.
    EXPECT_EQ(doc["replaced"], 2);
    EXPECT_EQ(doc["category"], "SB0636");
    EXPECT_EQ(Dump("SELECT NSRID, SDXM, SRE, ZQZH, QSRQ FROM XSGZRSDB ORDER BY NSRID"),
              "1|0704|150|D|2026-10-01\n2|0704|300|C|2026-10-01\n");
    // Marks the month as declared directly in the table, so the test needs no real declaration.
    Dump("INSERT INTO SBZB (KJYWRID, SDYF, BBLB, XZCS, SBBZ) SELECT KJYWRID, '202610', 'SB0636', 0, 2 FROM KJYWRXX");
    r = write("NSRID,SL,SRE\n3,20,100\n");
    EXPECT_EQ(r.exitCode, 1);
    // With --json the reason is printed to standard output, so it is looked for there and not in
    // err.
    EXPECT_NE(r.out.find("已申报"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace taxdecl
