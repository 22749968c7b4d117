// Values TaxML cannot carry, implausible amounts and impossible income
// periods are refused where they enter: import, config set, agent set.
#include <nlohmann/json.hpp>

#include "tests/cli/cli_fixture.h"

namespace taxdecl {
namespace {

// Feeds unacceptable values to import, config set and agent set, and checks that each is refused
// with a message naming the place and the value or character at fault. Every refusal test dumps
// the tables first and compares them afterwards, so a refusal that still wrote something fails. A
// counterpart test imports values right at the limits, which keeps the checks from becoming too
// strict. Import refusals exit with 1, those of the two set commands with 2.
class InputHardeningTest : public test::CliDataTest {
protected:
    void SetUp() override {
        auto r = Run({"init", "--sample", "4", "--month", "202610", "--seed", "3"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // The cases reach different tables depending on their item or category, so one dump covers
    // them together.
    std::string TableDump() {
        return Dump("SELECT * FROM ZCGZXJMXB ORDER BY ID") + Dump("SELECT * FROM XSGZRSDB ORDER BY ID") +
               Dump("SELECT * FROM TSHYGZXJB ORDER BY ID") + Dump("SELECT * FROM NSRJCXXZB ORDER BY NSRID");
    }
    // The refusal's reason for line, or "" when the import was not refused there.
    std::string Reason(const test::TProcessResult& r, int32_t line) {
        // Output that is not JSON, or has no errors, ends up as "", in which no expected reason
        // can be found, so the caller's check fails without an exception. Only the first entry for
        // a line is returned, so a case should have one fault per line.
        auto doc = nlohmann::json::parse(r.out, nullptr, false);
        if (doc.is_discarded() || !doc.contains("errors")) return "";
        for (const auto& e : doc["errors"])
            if (e["line"] == line) return e["reason"].template get<std::string>();
        return "";
    }
};

TEST_F(InputHardeningTest, ImportRefusesControlCharactersAmountsAndPeriodsByLine) {
    struct Case {
        std::string csv;
        std::vector<std::string> args;
        int32_t line;
        std::string reason;
    };
    const std::vector<std::string> income = {"--month", "202611", "--item", "0101"};
    const std::vector<std::string> xsg = {"--month", "202611", "--category", "SB0636"};
    // Rows of this category may reach outside the import month, so its case expects a complaint
    // about the order of the dates alone. The SB0636 case is held to the month.
    const std::vector<std::string> tdhy = {"--month", "202611", "--category", "SB0611"};
    // The explicit length is needed, because a string built from the bare literal would end at the
    // zero byte and be empty.
    const std::string nul("\0", 1);
    // Positions count characters, not bytes: the zero after the three-byte 张 is number 2. A quoted
    // name that runs over two lines is reported at the line where its record starts. 10000000000
    // is one cent above the bound, and 922337203685477.5807 is the largest 64-bit integer read
    // with four decimals, so fitting into such a type is not enough. The literal "a\x01" "b" is
    // split because the escape would otherwise take in the b.
    const Case cases[] = {
        // Names and other one-line values: no control character at all.
        {"XM,ZZLX,ZZHM\n张" + nul + "三,208,E1234567\n", {"--taxpayers"}, 2, "列[XM]的值含有不允许的字符U+0000（第2个字符）"},
        {"XM,ZZLX,ZZHM\n李\x1b[2J四,208,E1234568\n", {"--taxpayers"}, 2, "列[XM]的值含有不允许的字符U+001B"},
        {"XM,ZZLX,ZZHM\n\"王\n五\",208,E1234569\n", {"--taxpayers"}, 2, "列[XM]的值含有不允许的字符U+000A"},
        {"XM,ZZLX,ZZHM,LXDH\n赵六,208,E1234570,139\x7f\n", {"--taxpayers"}, 2, "列[LXDH]的值含有不允许的字符U+007F"},
        // Remarks may break lines, but carry nothing XML forbids.
        {"NSRID,SRE,BZ\n1,100,ok\n2,100,a\x01" "b\n", income, 3, "列[BZ]的值含有不允许的字符U+0001"},
        {"NSRID,SRE,BZ\n1,100,\xEF\xBF\xBF\n", income, 2, "列[BZ]的值含有不允许的字符U+FFFF"},
        // Amounts beyond the bound, in either sign.
        {"NSRID,SRE\n1,10000000000\n", income, 2, "列[SRE]的金额[10000000000]超出允许的范围（绝对值不超过9999999999.99）"},
        {"NSRID,SRE,YLBX\n1,100,-10000000000.00\n", income, 2, "列[YLBX]的金额[-10000000000.00]超出允许的范围"},
        {"NSRID,SRE\n1,922337203685477.5807\n", income, 2, "超出允许的范围"},
        // Income periods.
        {"NSRID,SRE,QSRQ,ZZRQ\n1,100,2026-11-20,2026-11-10\n", income, 2, "所得期间起[2026-11-20]晚于所得期间止[2026-11-10]"},
        {"NSRID,SRE,QSRQ\n1,100,2026-10-31\n", income, 2, "[QSRQ]日期[2026-10-31]不在所得月份[202611]内（2026-11-01至2026-11-30）"},
        {"NSRID,SRE,ZZRQ\n1,100,2026-12-01\n", income, 2, "[ZZRQ]日期[2026-12-01]不在所得月份[202611]内"},
        {"NSRID,SRE,SL,QSRQ\n1,100,20,2026-12-01\n", xsg, 2, "[QSRQ]日期[2026-12-01]不在所得月份[202611]内"},
        {"NSRID,SRE,SL,QSRQ,ZZRQ\n1,100,20,2026-06-01,2026-01-01\n", tdhy, 2, "晚于所得期间止[2026-01-01]"},
    };
    const std::string before = TableDump();
    int n = 0;
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--json", "import"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(WriteFile("bad" + std::to_string(++n) + ".csv", c.csv));
        auto r = Run(args);
        EXPECT_EQ(r.exitCode, 1) << c.csv << r.out << r.err;
        EXPECT_NE(Reason(r, c.line).find(c.reason), std::string::npos) << c.csv << "\n" << r.out;
        // The dump is taken once before the loop, so rows left by one case would fail the later
        // ones as well.
        EXPECT_EQ(TableDump(), before) << c.csv;
    }
}

TEST_F(InputHardeningTest, PlausibleValuesStillLand) {
    // The bound itself, a remark over two lines with a tab, a specific-industry row over the tax year.
    auto income = Run({"import", "--month", "202611", "--item", "0101",
                       WriteFile("ok.csv", "NSRID,SRE,QSRQ,ZZRQ,BZ\n1,9999999999.99,2026-11-01,2026-11-30,"
                                           "\"two\r\nlines\tand a tab\"\n")});
    EXPECT_EQ(income.exitCode, 0) << income.err;
    // The amount must come back with both decimals intact, and the CRLF and the tab unchanged. A
    // line break is refused in a name but allowed in a remark.
    EXPECT_EQ(Dump("SELECT SRE, BZ FROM ZCGZXJMXB WHERE SDYF='202611' AND NSRID=1"),
              "9999999999.99|two\r\nlines\tand a tab\n");
    auto tdhy = Run({"import", "--month", "202611", "--category", "SB0611",
                     WriteFile("year.csv", "NSRID,SRE,SL,QSRQ,ZZRQ\n1,120000,20,2026-01-01,2026-12-31\n")});
    EXPECT_EQ(tdhy.exitCode, 0) << tdhy.err;
}

TEST_F(InputHardeningTest, ConfigAndAgentRefuseControlCharactersNamingKeyAndCharacter) {
    const std::string before = Dump("SELECT * FROM KJYWRXX") + Dump("SELECT * FROM XTPZ ORDER BY 1");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Here the position is counted in bytes, so \x01 after "ch" is byte 3. A tab, allowed in
    // remarks, is refused in a setting. The secret is built with length 7 to keep its zero byte
    // and leave out the final line break, so the zero is the character that must be named.
    const Case cases[] = {
        {{"config", "set", "DeclareChannelId", "ch\x01"}, "设置项[DeclareChannelId]的值含有不允许的字符U+0001（第3个字节）"},
        {{"config", "set", "TaxMLNamespace", "http://x/dataspec/\t"}, "设置项[TaxMLNamespace]的值含有不允许的字符U+0009"},
        {{"config", "set", "EnvelopePassword", "--file", WriteFile("secret.txt", std::string("s3cr\0et\n", 7))},
         "设置项[EnvelopePassword]的值含有不允许的字符U+0000"},
        {{"agent", "set", "KJYWRMC=测试\x1b[31m单位"}, "扣缴义务人的列[KJYWRMC]的值含有不允许的字符U+001B"},
    };
    for (const auto& c : cases) {
        auto r = Run(c.args);
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A secret's value is never echoed, even when refused.
        EXPECT_EQ(r.err.find("s3cr"), std::string::npos) << r.err;
    }
    // One comparison after the loop covers all the cases, as none of them may change either table.
    EXPECT_EQ(Dump("SELECT * FROM KJYWRXX") + Dump("SELECT * FROM XTPZ ORDER BY 1"), before);
}

}  // namespace
}  // namespace taxdecl
