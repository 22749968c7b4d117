// import --unified: the month's unified-payment amounts per agent.
#include <gtest/gtest.h>

#include "tests/cli/cli_fixture.h"

namespace taxdecl {
namespace {

// Runs the import command with --unified against a sample database of two agents and reads TYFFXX
// back with SQL. SetUp() creates the database, the tests write small CSV files and import them
// into 202609, and Amounts() turns that month's rows into text to compare.
class UnifiedImportTest : public test::CliDataTest {
protected:
    void SetUp() override {
        auto r = Run({"init", "--sample", "3", "--month", "202610", "--agents", "2", "--unified"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    std::string Amounts() {
        // A month without rows gives empty text, which the refusal cases use to show that nothing
        // was written.
        return Dump("SELECT KJYWRID, printf('%.2f', DYYNSE), printf('%.2f', DYYKJSE) FROM TYFFXX "
                    "WHERE SDYF = '202609' ORDER BY KJYWRID");
    }
};

TEST_F(UnifiedImportTest, AmountsLandPerAgentByIdOrTaxpayerNumberAndReplaceTheMonths) {
    // Dump() ends a row with a line break; the cut to 18 characters keeps it out of the CSV row
    // built below.
    const std::string nsrsbh2 = Dump("SELECT NSRSBH FROM KJYWRXX WHERE KJYWRID = 2").substr(0, 18);
    auto first = WriteFile("a.csv", "KJYWRID,DYYNSE,DYYKJSE\n1,100.50,80\n");
    auto r = Run({"import", "--month", "202609", "--unified", first});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto second = WriteFile("b.csv", "NSRSBH,DYYNSE\n91330100MA2XXXXX1A,120\n" + nsrsbh2 + ",7.25\n");
    r = Run({"--json", "import", "--month", "202609", "--unified", second});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto doc = nlohmann::json::parse(r.out);
    // Agent 1 is there from the first file and goes from 100.50 to 120, agent 2 is new.
    EXPECT_EQ(doc["added"], 1);
    EXPECT_EQ(doc["replaced"], 1);
    // DYYKJSE missing: the tax payable.
    EXPECT_EQ(Amounts(), "1|120.00|120.00\n2|7.25|7.25\n");
}

TEST_F(UnifiedImportTest, AFileWithABadRowIsRefusedAsAWhole) {
    struct TCase {
        const char* what;
        const char* csv;
        const char* reason;
    } cases[] = {
        {"unknown agent id", "KJYWRID,DYYNSE\n1,10\n7,10\n", "第3行: 没有扣缴义务人[7]"},
        {"unknown taxpayer number", "NSRSBH,DYYNSE\nX1,10\n", "没有纳税人识别号为[X1]的扣缴义务人"},
        {"id and number of two agents", "KJYWRID,NSRSBH,DYYNSE\n2,91330100MA2XXXXX1A,10\n", "不是扣缴义务人[2]的"},
        {"negative amount", "KJYWRID,DYYNSE\n1,-1\n", "金额不能为负数"},
        {"an agent twice", "KJYWRID,DYYNSE\n1,1\n1,2\n", "扣缴义务人[1]已在第2行"},
        {"no tax payable column", "KJYWRID,DYYKJSE\n1,1\n", "表头缺少列[DYYNSE]"},
        {"no agent column", "DYYNSE\n1\n", "表头需要列[KJYWRID]或[NSRSBH]"},
    };
    for (const auto& c : cases) {
        auto r = Run({"import", "--month", "202609", "--unified", WriteFile("bad.csv", c.csv)});
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(Amounts(), "") << c.what;
    }
    // A missing --month ends with exit code 2, a refused file with 1.
    EXPECT_EQ(Run({"import", "--unified", WriteFile("x.csv", "KJYWRID,DYYNSE\n1,1\n")}).exitCode, 2);
}

}  // namespace
}  // namespace taxdecl
