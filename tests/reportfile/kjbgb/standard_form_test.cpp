// The standard form of the withholding report: the golden month byte for
// byte, the indexes it fills, and the checks that stop it.
#include <gtest/gtest.h>

#include "tests/reportfile/kjbgb/kjbgb_fixture.h"

namespace taxdecl::test {
namespace {

// Generates the standard report for small stored months and reads back the file left in the work
// directory. The tests share one path: store taxpayers and rows, set switches, make a generator,
// call GenerateRptKJBGB, then look at the file, the indexes or the error. Accepted months are
// compared with expected files or with single elements; refused ones must return -1 and explain
// themselves through the error object. Each run on a host writes to the same path, so a test with
// two runs has to read the first file before it starts the second.
std::string StandardPath(KjbgbHost& h) { return h.WorkDir() + "TaxMLBd_BDA0610135.xml"; }

TEST(KjbgbStandardForm, GoldenMonthByteForByte) {
    KjbgbHost h;
    AddGoldenMonth(h);
    // Leaves out taxpayer 5's zero row, so the rows behind it move up: taxpayer 3 is written as
    // number 3, not 4.
    h.Set("ZeroRowSwitch", "1");
    auto gen = h.Generator();
    ASSERT_EQ(gen->GenerateRptKJBGB(nullptr), 0) << gen->ErrorText();

    // Compares every byte, so spacing, line ends and number formats count as much as the values.
    EXPECT_EQ(ReadFile(StandardPath(h)), Fixture("standard_month.xml"));
    ASSERT_EQ(gen->FileList().size(), 1u);
    EXPECT_EQ(gen->FileList()[0], StandardPath(h));

    // Every taxpayer of the month counts for the taxpayer files, the left
    // out zero row's too; the row index knows the written numbers.
    EXPECT_EQ(gen->NsrIds(), (std::unordered_set<std::string>{"1", "2", "3", "4", "5", "xx91330100ma00000001_999"}));
    // Kept in a variable so that both iterators below come from the same container; the sorted map
    // then gives a readable difference on failure.
    const auto texts = gen->MxIndex();
    const std::map<std::string, int32_t> index(texts.begin(), texts.end());
    EXPECT_EQ(index, (std::map<std::string, int32_t>{{"1_202611_0101", 1},
                                                     {"2_202611_0101", 2},
                                                     {"3_202611_0101", 3},
                                                     {"4_202611_0108", 4},
                                                     {"xx91330100ma00000001_999_202611_0101", 5}}));
}

// Sums whose binary form carries noise (450.0699999999999, 2160.179999999999)
// are written as the database's text of them; whole sums keep their ".0".
TEST(KjbgbStandardForm, NoisySumsByteForByte) {
    KjbgbHost h;
    h.AddTaxNsr(1, "张三", "201", "110101199001011001");
    h.AddTaxNsr(2, "李四", "201", "110101199002021002");
    h.AddTaxNsr(3, "王五", "201", "110101199005051005");
    // In decimal the columns add up to 2160.18 and 450.07, which binary floating point cannot hold
    // exactly. The result depends on the order of adding, so these values and their order should
    // stay as they are.
    const char* ynssde[] = {"360.03", "720.06", "1080.09"};
    const char* ynse[] = {"150.01", "150.02", "150.04"};
    for (int i = 0; i < 3; ++i) {
        TReportRow r;
        r.nsrid = std::to_string(i + 1), r.sre = "5360.03", r.ynssde = ynssde[i], r.ynse = ynse[i];
        r.sjynse = ynse[i];
        h.AddRow(r);
    }
    auto gen = h.Generator();
    ASSERT_EQ(gen->GenerateRptKJBGB(nullptr), 0) << gen->ErrorText();
    EXPECT_EQ(ReadFile(StandardPath(h)), Fixture("standard_noisy_sums.xml"));
}

// The switch is not set at all here, which has to act like off.
TEST(KjbgbStandardForm, ZeroRowIsWrittenWhenTheSwitchIsOff) {
    KjbgbHost h;
    AddGoldenMonth(h);
    auto gen = h.Generator();
    ASSERT_EQ(gen->GenerateRptKJBGB(nullptr), 0) << gen->ErrorText();
    std::string text = ReadFile(StandardPath(h));
    EXPECT_EQ(CountOf(text, "<kjgrsdsbgbMx>"), 6u);
    // The zero row takes number 3, its place among the stored rows.
    EXPECT_NE(text.find("<xh>3</xh><sfmxsb>1</sfmxsb><nsrxm>王五</nsrxm>"), std::string::npos);
    // One higher than in the golden file, since the index follows the numbers really written.
    EXPECT_EQ(gen->MxIndex().at("3_202611_0101"), 4);
}

TEST(KjbgbStandardForm, AllZeroMonthHasHeadAndTotalsButNoRows) {
    KjbgbHost h;
    h.Set("ZeroRowSwitch", "1");
    h.AddTaxNsr(1, "张三", "201", "110101199001011001");
    h.AddTaxNsr(2, "李四", "201", "110101199002021002");
    TReportRow zero;
    // The 5000 deduction stays in place: it alone does not keep a row from being treated as a zero
    // row.
    zero.sre = "0", zero.fykcbz = "5000", zero.ynssde = "0", zero.ynse = "0", zero.sjynse = "0";
    zero.nsrid = "1";
    h.AddRow(zero);
    zero.nsrid = "2";
    zero.mssd = "-3";  // the twelve amounts add up to less than 0
    zero.sre = "3";
    h.AddRow(zero);

    auto gen = h.Generator();
    ASSERT_EQ(gen->GenerateRptKJBGB(nullptr), 0) << gen->ErrorText();
    std::string text = ReadFile(StandardPath(h));
    EXPECT_EQ(Between(text, "kjrs"), "2");
    // Without rows the list element is still written, holding only blanks.
    EXPECT_NE(text.find("   <kjgrsdsbgbs>   </kjgrsdsbgbs>\r\n"), std::string::npos);
    EXPECT_EQ(CountOf(text, "<kjgrsdsbgbMx>"), 0u);
    // The totals cover every row: the switch does not apply to them.
    EXPECT_EQ(Between(text, "hjJcfye"), "10000.0");
    EXPECT_EQ(Between(text, "hjSre"), "3.0");
    EXPECT_EQ(Between(text, "hjMssdje"), "-3.0");
    // The taxpayer ids are gathered from the rows left out as well, while the row index knows only
    // written ones and stays empty.
    EXPECT_EQ(gen->NsrIds(), (std::unordered_set<std::string>{"1", "2"}));
    EXPECT_TRUE(gen->MxIndex().empty());
}

// The result and the error code differ: the call returns -1, the error object carries 1. The
// message has to reach the log as well as the caller.
TEST(KjbgbStandardForm, MonthWithoutRowsIsRefused) {
    KjbgbHost h;
    auto gen = h.Generator();
    EXPECT_EQ(gen->GenerateRptKJBGB(nullptr), -1);
    EXPECT_EQ(gen->ErrorCode(), 1);
    EXPECT_EQ(gen->ErrorMsg(), "未查询到申报数据！");
    EXPECT_TRUE(gen->FileList().empty());
    auto errors = h.Scoped().Debugger().Texts(TRecordingDebugger::Error);
    EXPECT_NE(std::find(errors.begin(), errors.end(), "未查询到申报数据！"), errors.end());
}

TEST(KjbgbStandardForm, QueryThatCannotBeOpenedEndsTheReport) {
    KjbgbHost h;
    h.AddTaxNsr(1, "张三", "201", "110101199001011001");
    h.AddRow({});
    auto gen = h.Generator();
    // Renamed only after the generator and its record exist, so that it is the report's own query
    // that meets the missing table.
    h.Exec("ALTER TABLE KJSDSBGB RENAME TO KJSDSBGB_GONE");
    EXPECT_EQ(gen->GenerateRptKJBGB(nullptr), -1);
    EXPECT_TRUE(gen->FileList().empty());
    auto errors = h.Scoped().Debugger().Texts(TRecordingDebugger::ErrorW);
    bool logged = false;
    // Looks for a part of the entry, as the log line may hold more than the database's message.
    for (const auto& e : errors) logged = logged || e.find("no such table: KJSDSBGB") != std::string::npos;
    EXPECT_TRUE(logged);
}

// A name is written as it is (trimmed, or kept whole behind a placeholder);
// only "&", "<" and ">" are escaped, so that no name can break the file.
TEST(KjbgbStandardForm, NamesKeepTheirBytesUnlessTheyCouldBreakTheFile) {
    // Quotes stay unescaped in all cases. The first name loses its outer spaces; the last two keep
    // theirs, because they hold a character outside the basic plane.
    const std::pair<const char*, const char*> cases[] = {
        {" O'Neil \"Jr\" ", "O'Neil \"Jr\""},
        {"A&B<C>", "A&amp;B&lt;C&gt;"},
        {"𠀀'子 ", "𠀀'子 "},
        {" 𠀀&子", " 𠀀&amp;子"},
    };
    KjbgbHost h;
    int64_t nsrid = 0;
    for (const auto& [xm, written] : cases) {
        ++nsrid;
        // Bound parameters, because these names hold apostrophes and AddTaxNsr would put them
        // straight into the SQL text.
        auto cmd = h.DB()->NewCommand(
            "INSERT INTO NSRJCXXZB (KJYWRID, NSRID, XM, ZZLX, ZZHM) VALUES (:K, :N, :XM, '201', :ZZHM)");
        ASSERT_TRUE(cmd);
        cmd->SetParamInteger("K", h.Kjywrid());
        cmd->SetParamInteger("N", nsrid);
        cmd->SetParamText("XM", xm);
        cmd->SetParamText("ZZHM", "11010119900101100" + std::to_string(nsrid));
        ASSERT_TRUE(cmd->Execute()) << cmd->LastError();
        TReportRow r;
        r.nsrid = std::to_string(nsrid);
        h.AddRow(r);
    }
    auto gen = h.Generator();
    ASSERT_EQ(gen->GenerateRptKJBGB(nullptr), 0) << gen->ErrorText();
    const std::string text = ReadFile(StandardPath(h));
    // Each search starts at the previous hit, so the names have to appear in the order of their
    // rows and not just somewhere in the file.
    size_t from = 0;
    for (const auto& [xm, written] : cases) {
        std::string expected = "<nsrxm>" + std::string(written) + "</nsrxm>";
        size_t at = text.find(expected, from);
        EXPECT_NE(at, std::string::npos) << expected;
        if (at != std::string::npos) from = at;
    }
}

struct TRateCase {
    const char* sl;
    int32_t result;
    const char* sl1;  // written rate when accepted
};

// The table holds percent and the file a fraction: 12.345 becomes 0.12345 with no digit lost. The
// limit itself is refused, so 99.99 passes and 100 does not.
TEST(KjbgbStandardForm, RateBelowHundredIsWrittenAndHundredIsRefused) {
    const TRateCase cases[] = {{"99.99", 0, "0.9999"}, {"12.345", 0, "0.12345"}, {"100", -1, ""}, {"150", -1, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sl);
        KjbgbHost h;
        h.AddTaxNsr(1, "张三", "201", "110101199001011001");
        TReportRow r;
        // Only the rate changes. The tax stays at 150 and the row is still accepted, so the report
        // does not check one against the other here.
        r.sl = c.sl;
        h.AddRow(r);
        auto gen = h.Generator();
        ASSERT_EQ(gen->GenerateRptKJBGB(nullptr), c.result) << gen->ErrorText();
        if (c.result == 0) {
            EXPECT_EQ(Between(ReadFile(StandardPath(h)), "sl1"), c.sl1);
        } else {
            EXPECT_EQ(gen->ErrorCode(), 1);
            EXPECT_EQ(gen->ErrorMsg(),
                      "系统检测到您本次申报数据中存在税率为100%的异常数据，无法完成申报。请联系服务商40093-58210处理。");
            EXPECT_TRUE(gen->FileList().empty());
        }
    }
}

struct TEmptyPersonCase {
    const char* what;
    std::string xm, zzlx, zzhm;
};

// A name of blanks counts as missing, and so does a certificate type whose code is not known. All
// three cases give the caller the same general message; the details go to the log.
TEST(KjbgbStandardForm, TaxpayerRowWithoutNameTypeOrNumberIsRefused) {
    const TEmptyPersonCase cases[] = {{"blank name", "  ", "201", "110101199001011001"},
                                      {"unknown type", "张三", "999999", "110101199001011001"},
                                      {"no number", "张三", "201", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KjbgbHost h;
        h.AddTaxNsr(1, c.xm, c.zzlx, c.zzhm);
        h.AddRow({});
        auto gen = h.Generator();
        EXPECT_EQ(gen->GenerateRptKJBGB(nullptr), -1);
        EXPECT_EQ(gen->ErrorCode(), 1);
        EXPECT_EQ(gen->ErrorMsg(), "存在异常数据，请联系服务商。");
        auto errors = h.Scoped().Debugger().Texts(TRecordingDebugger::Error);
        bool logged = false;
        // rfind from position 0 tests whether the entry starts with this text.
        for (const auto& e : errors) logged = logged || e.rfind("姓名[", 0) == 0;
        EXPECT_TRUE(logged);
    }
    // A row whose taxpayer is missing altogether is refused the same way.
    KjbgbHost h;
    // The row's taxpayer number is 1 by default, and no taxpayer has been stored on this new host.
    h.AddRow({});
    auto gen = h.Generator();
    EXPECT_EQ(gen->GenerateRptKJBGB(nullptr), -1);
    EXPECT_EQ(gen->ErrorMsg(), "存在异常数据，请联系服务商。");
}

struct TLimitCase {
    const char* what;
    const char* column;       // the column whose rows add up to the total
    const char* lastRow;      // the last of 100 rows; the other 99 hold 10^11
    const char* stoppedItem;  // "" = passes
};

// 99 rows of 10^11 make 9.9 * 10^12. A last row of 10^11 reaches exactly 10^13 and is refused; one
// of 99999999999.9999 stays 0.0001 below and passes. The limit itself is therefore already too
// much.
TEST(KjbgbStandardForm, TotalsUpToTheLimitPassAndBeyondStopWithTheFirstItem) {
    const TLimitCase cases[] = {
        {"income just below", "sre", "99999999999.9999", ""},
        {"income at 10^13", "sre", "100000000000", "收入额"},
        {"tax payable at 10^13", "ynse", "100000000000", "应纳税额"},
        {"paid tax at 10^13", "ysbse", "100000000000", "已扣缴税额"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KjbgbHost h;
        h.AddTaxNsr(1, "张三", "201", "110101199001011001");
        for (int i = 0; i < 100; ++i) {
            TReportRow r;
            std::string value = i == 99 ? c.lastRow : "100000000000";
            // Only the column under test grows. The others keep their defaults, such as 100 times
            // 10000 = 10^6 for income, so no second total can reach the limit and change the item
            // named in the message.
            if (std::string(c.column) == "sre") r.sre = value;
            if (std::string(c.column) == "ynse") r.ynse = value;
            if (std::string(c.column) == "ysbse") r.ysbse = value;
            h.AddRow(r);
        }
        auto gen = h.Generator();
        if (!*c.stoppedItem) {
            ASSERT_EQ(gen->GenerateRptKJBGB(nullptr), 0) << gen->ErrorText();
            // Goes on to the next case; the checks below are for refused months only.
            continue;
        }
        EXPECT_EQ(gen->GenerateRptKJBGB(nullptr), -1);
        EXPECT_EQ(gen->ErrorCode(), 1);
        EXPECT_EQ(gen->ErrorMsg(), std::string("当前月份【扣缴所得税报告表】【") + c.stoppedItem +
                                       "项】合计值超上限，本系统暂不支持申报，请至税局办税大厅处理。");
        EXPECT_TRUE(gen->FileList().empty());
    }
}

TEST(KjbgbStandardForm, BlockWritesGiveTheSameBytesAsOneWrite) {
    KjbgbHost h;
    for (int i = 1; i <= 25; ++i)
        h.AddTaxNsr(i, "纳税人" + std::to_string(i), "201", "1101011990010" + std::to_string(10000 + i));
    // One transaction around all the inserts; otherwise the database would commit 2500 times.
    h.Exec("BEGIN");
    for (int i = 0; i < 2500; ++i) {
        TReportRow r;
        // Goes round the 25 taxpayers: row 24 belongs to taxpayer 25, row 25 to taxpayer 1 again.
        r.nsrid = std::to_string(i % 25 + 1);
        // Every row has an income of its own, so a row lost, doubled or swapped at a block's edge
        // would change the bytes.
        r.sre = std::to_string(10000 + i) + ".25";
        r.sdxm = i % 2 ? "0101" : "0108";
        h.AddRow(r);
    }
    h.Exec("COMMIT");

    auto blocks = h.Generator();
    // Runs with the generator's own block size.
    ASSERT_EQ(blocks->GenerateRptKJBGB(nullptr), 0) << blocks->ErrorText();
    std::string inBlocks = ReadFile(StandardPath(h));

    auto whole = h.Generator();
    // Far above the 2500 rows, so the second run never fills a block.
    whole->SetBlockEntries(1000000);
    ASSERT_EQ(whole->GenerateRptKJBGB(nullptr), 0) << whole->ErrorText();
    std::string inOne = ReadFile(StandardPath(h));

    EXPECT_EQ(inBlocks, inOne);
    EXPECT_EQ(CountOf(inOne, "<kjgrsdsbgbMx>"), 2500u);
    EXPECT_NE(inOne.find("<xh>2500</xh>"), std::string::npos);
    // The closing root tag is 8 characters long and has to be the very end, with no line break
    // behind it.
    EXPECT_EQ(inOne.substr(inOne.size() - 8), "</taxML>");
}

TEST(KjbgbStandardForm, UnifiedPaymentWritesEveryAgentsRowsWithItsOwnSerial) {
    KjbgbHost h;
    int32_t other =
        h.AddAgent({{"KJYWRMC", "被统发单位"}, {"NSRSBH", "91330100MA00000002"}, {"DJXH", "20000000000000000002"}});
    // Both agents have a taxpayer number 1 with different names. Rows must find their taxpayer by
    // agent and number together, or the two people would be mixed up.
    h.AddTaxNsr(1, "张三", "201", "110101199001011001");
    h.AddTaxNsr(1, "李四", "201", "110101199002021002", "156", 0, "", other);
    TReportRow own;
    own.bz = "own";
    h.AddRow(own);
    TReportRow paid;
    paid.kjywrid = other;
    paid.bz = "paid";
    h.AddRow(paid);

    {
        // The unified payment run: the fixture's agent is the payer, and each row names the serial
        // of the agent it belongs to, the payer's own row included.
        auto gen = h.Generator(true);
        ASSERT_EQ(gen->GenerateRptKJBGB(nullptr), 0) << gen->ErrorText();
        std::string text = ReadFile(StandardPath(h));
        EXPECT_EQ(Between(text, "kjrs"), "2");
        EXPECT_EQ(Between(text, "cztfbz"), "1");
        EXPECT_EQ(Between(text, "sftfdwsb"), "1");
        EXPECT_EQ(Between(text, "tfdwdjxh"), kAgentDjxh);
        EXPECT_NE(text.find("<nsrxm>张三</nsrxm><zzlxdm>201</zzlxdm><zzlxmc>居民身份证</zzlxmc><zzhm>110101199001011001"
                            "</zzhm><nsrsbh></nsrsbh><djxh></djxh><btfdwdjxh>10113301000000000001</btfdwdjxh>"),
                  std::string::npos);
        EXPECT_NE(text.find("<nsrxm>李四</nsrxm><zzlxdm>201</zzlxdm><zzlxmc>居民身份证</zzlxmc><zzhm>110101199002021002"
                            "</zzhm><nsrsbh></nsrsbh><djxh></djxh><btfdwdjxh>20000000000000000002</btfdwdjxh>"),
                  std::string::npos);
        EXPECT_EQ(Between(text, "hjSre"), "20000.0");
    }
    {
        // Same data without unified payment: the other agent's row disappears and both serial
        // elements are written empty.
        auto gen = h.Generator(false);
        ASSERT_EQ(gen->GenerateRptKJBGB(nullptr), 0) << gen->ErrorText();
        std::string text = ReadFile(StandardPath(h));
        EXPECT_EQ(Between(text, "kjrs"), "1");
        EXPECT_EQ(CountOf(text, "<btfdwdjxh></btfdwdjxh>"), 1u);
        EXPECT_EQ(text.find("李四"), std::string::npos);
        EXPECT_EQ(Between(text, "cztfbz"), "0");
        EXPECT_EQ(Between(text, "tfdwdjxh"), "");
    }
}

}  // namespace
}  // namespace taxdecl::test
