// The payment certificate: statistics rows merged or appended by region,
// the zero-rate wage row joined to the month's low rate, and the exact
// bytes of "TaxML_I_GS_SB_010_Request.xml".
#include <algorithm>

#include "frame/f_ErrorCode.h"
#include "tests/reportfile/side/side_fixture.h"

namespace taxdecl::test {
namespace {

// The full message the generator records when the statistics give no row; it is compared exactly,
// so both have to change together.
constexpr const char* kNoData = "统计应征凭证信息失败。原因：没有统计到有效的数据。";

class CertificateTest : public SideFilesTest {
protected:
    // The two codes end in abc and ABC, which lets the tests tell a merge that ignores case from
    // an exact one.
    void SetUp() override {
        SideFilesTest::SetUp();
        // Two service items whose tax-item codes differ only in case.
        Exec("INSERT INTO DM_SDXM (DM, MC, SWJGDM, SMDM) VALUES ('0401', '劳务报酬所得', '0401', '10104abc'),"
             " ('0402', '劳务报酬所得（其他）', '0402', '10104ABC')");
    }

    // Inserts one person's report row for agent 1. The values are bound as parameters, so
    // fractions such as 2000.25 need no formatting into the SQL.
    void AddRow(const std::string& sdyf, int nsrid, const std::string& sdxm, double sl, double sre, double mssd,
                double ynssde, double ynse, double jmse, double sjynse) {
        auto cmd = db_->NewCommand(
            "INSERT INTO KJSDSBGB (KJYWRID, NSRID, SDYF, SDXM, SL, SRE, MSSD, YNSSDE, YNSE, JMSE, SJYNSE)"
            " VALUES (1, :N, :M, :X, :SL, :SRE, :MSSD, :YNSSDE, :YNSE, :JMSE, :SJYNSE)");
        cmd->SetParamInteger("N", nsrid);
        cmd->SetParamText("M", sdyf);
        cmd->SetParamText("X", sdxm);
        cmd->SetParamFloat("SL", sl);
        cmd->SetParamFloat("SRE", sre);
        cmd->SetParamFloat("MSSD", mssd);
        cmd->SetParamFloat("YNSSDE", ynssde);
        cmd->SetParamFloat("YNSE", ynse);
        cmd->SetParamFloat("JMSE", jmse);
        cmd->SetParamFloat("SJYNSE", sjynse);
        ASSERT_TRUE(cmd->Execute()) << cmd->LastError();
    }

    // Wages at 0 % (two persons), 3 % and 10 %, and two service items at
    // 20 % that share their tax-item code.
    void AddMonth(const std::string& sdyf) {
        // Rows 1 and 2 have no tax at all but do have income, so they count as persons paid
        // without counting as persons taxed.
        AddRow(sdyf, 1, "0101", 0, 5000, 0, 0, 0, 0, 0);
        AddRow(sdyf, 2, "0101", 0, 4800.5, 100, 0, 0, 0, 0);
        AddRow(sdyf, 3, "0101", 3, 8000, 0, 2000, 60, 0, 60);
        AddRow(sdyf, 4, "0101", 10, 15000, 0, 9000, 690, 10, 680);
        AddRow(sdyf, 5, "0401", 20, 3000, 0, 2200, 440, 0, 440);
        AddRow(sdyf, 6, "0402", 20, 2000.25, 0, 1200.25, 240.05, 0, 240.05);
    }

    // Writes the certificate for a month and returns its bytes, after checking that it is the only
    // file listed and has the expected name.
    std::string Generate(const std::string& sdyf, int32_t kind) {
        auto generator = Generator(sdyf, kind);
        EXPECT_EQ(generator->GenerateCertificateFile(nullptr), 0) << generator->GetErrorInfo()->GetErrorMsg();
        EXPECT_EQ(generator->FileList().size(), 1u);
        // The checks above do not stop the function, so this guards back() against an empty list.
        if (generator->FileList().empty()) return {};
        EXPECT_EQ(std::filesystem::path(generator->FileList().back()).filename(), "TaxML_I_GS_SB_010_Request.xml");
        return ReadFile(generator->FileList().back());
    }
};

// The part of a certificate row that the statistics tests compare, with amounts as short text so
// that expected values can be written as literals.
struct TRowView {
    std::string zspmdm, sdxm;
    std::string sl;
    int32_t kjskrc, zfsrrc;
    std::string sre, sjynse;
};

std::vector<TRowView> View(const std::vector<TCertificateRow>& rows) {
    std::vector<TRowView> out;
    for (const auto& r : rows)
        out.push_back({r.ZSPMDM, r.SDXM, r.SL.ToShort(), r.KJSKRC, r.ZFSRRC, r.SRE.ToShort(), r.SJYNSE.ToShort()});
    return out;
}

// Needed for EXPECT_EQ on vectors of views.
bool operator==(const TRowView& a, const TRowView& b) {
    return a.zspmdm == b.zspmdm && a.sdxm == b.sdxm && a.sl == b.sl && a.kjskrc == b.kjskrc &&
           a.zfsrrc == b.zfsrrc && a.sre == b.sre && a.sjynse == b.sjynse;
}

// googletest calls this to print a view; otherwise a failed comparison would show raw bytes.
void PrintTo(const TRowView& r, std::ostream* os) {
    *os << "{" << r.zspmdm << "," << r.sdxm << "," << r.sl << "," << r.kjskrc << "," << r.zfsrrc << "," << r.sre
        << "," << r.sjynse << "}";
}

TEST_F(CertificateTest, MergedRowsAndTheZeroRateWageRowFromSeptember2011) {
    AddMonth("202611");
    EXPECT_EQ(Generate("202611", 0), SideFixture("certificate_merge_202611.xml"));
}

TEST_F(CertificateTest, RegionFiftyAppendsEveryStatisticsRow) {
    AddMonth("202611");
    // A region code beginning with 50 turns merging off, so the two service items stay separate
    // although their codes differ only in case.
    Exec("UPDATE KJYWRXX SET XZQHDM = '500103'");
    EXPECT_EQ(Generate("202611", 0), SideFixture("certificate_region50_202611.xml"));
}

// Two persons at rate 0 and one at 3 in a month under the older rule, where the zero-rate row is
// moved to 5 and so does not join the row at 3.
TEST_F(CertificateTest, BeforeSeptember2011TheZeroRateWageRowTakesFivePercentOnMedia) {
    AddRow("201108", 1, "0101", 0, 2000, 0, 0, 0, 0, 0);
    AddRow("201108", 2, "0101", 0, 1500, 0, 0, 0, 0, 0);
    AddRow("201108", 3, "0101", 3, 4000, 0, 1000, 30, 0, 30);
    EXPECT_EQ(Generate("201108", 1), SideFixture("certificate_201108.xml"));
}

TEST_F(CertificateTest, ZeroRateWageRowJoinsTheLowRateOfTheMonth) {
    struct TCase {
        const char* name;
        std::string sdyf;
        std::vector<double> rates;  // one wage row each, in this order
        std::vector<TRowView> expected;
    };
    // Each wage row: income 1000 x (rate + 1), tax due = rate.
    const std::vector<TCase> cases = {
        {"0 and 5 before 201109", "201108", {0, 5},
         {{"101010100", "0101", "5", 1, 2, "7000", "5"}}},
        {"0 and 3 from 201109", "201109", {0, 3},
         {{"101010100", "0101", "3", 1, 2, "5000", "3"}}},
        {"0 alone from 201109", "201109", {0},
         {{"101010100", "0101", "3", 0, 1, "1000", "0"}}},
        {"0 alone before 201109", "201012", {0},
         {{"101010100", "0101", "5", 0, 1, "1000", "0"}}},
        {"low rate alone moves to the end", "202611", {3, 10},
         {{"101010100", "0101", "10", 1, 1, "11000", "10"}, {"101010100", "0101", "3", 1, 1, "4000", "3"}}},
        {"the other low rate keeps its place", "202611", {0, 3, 5},
         {{"101010100", "0101", "5", 1, 1, "6000", "5"}, {"101010100", "0101", "3", 1, 2, "5000", "3"}}},
        {"no zero and no low rate: unchanged", "202611", {10, 20},
         {{"101010100", "0101", "10", 1, 1, "11000", "10"}, {"101010100", "0101", "20", 1, 1, "21000", "20"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share months and person ids, so the rows of the previous case have to go
        // first.
        Exec("DELETE FROM KJSDSBGB");
        int nsrid = 1;
        // Each rate gets a person of its own, and the rate itself serves as the tax, so an
        // expected sum shows which rows went into it.
        for (double rate : c.rates) AddRow(c.sdyf, nsrid++, "0101", rate, 1000 * (rate + 1), 0, 0, rate, 0, rate);
        auto generator = Generator(c.sdyf);
        std::vector<TCertificateRow> rows;
        ASSERT_EQ(generator->StatCertificate(rows), 0);
        EXPECT_EQ(View(rows), c.expected);
    }
}

TEST_F(CertificateTest, SameTaxItemCodeInAnyCaseAndSameRateMerge) {
    AddRow("202611", 1, "0401", 20, 3000, 0, 2200, 440, 0, 440);
    AddRow("202611", 2, "0402", 20, 2000.25, 0, 1200.25, 240.05, 0, 240.05);
    AddRow("202611", 3, "0402", 30, 1000, 0, 1000, 300, 0, 300);
    auto generator = Generator("202611");
    std::vector<TCertificateRow> rows;
    ASSERT_EQ(generator->StatCertificate(rows), 0);
    // The first two rows merge: 3000 + 2000.25 = 5000.25 income and 440 + 240.05 = 680.05 tax. The
    // merged row keeps the code and item of the first. The third has the same code but rate 30, so
    // it stays apart.
    EXPECT_EQ(View(rows), (std::vector<TRowView>{{"10104abc", "0401", "20", 2, 2, "5000.25", "680.05"},
                                                 {"10104ABC", "0402", "30", 1, 1, "1000", "300"}}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].YNSSDE.ToShort(), "3400.25");
    EXPECT_EQ(rows[0].YNSE.ToShort(), "680.05");
    EXPECT_EQ(rows[0].YJSE, Currency());

    // Neither region merges, so all three statistics rows come back.
    for (const char* region : {"140105", "500103"}) {
        SCOPED_TRACE(region);
        Exec(std::string("UPDATE KJYWRXX SET XZQHDM = '") + region + "'");
        // Emptied so that the count below is that of this call alone. The generator is reused,
        // which means it has to pick up the changed region on each call.
        rows.clear();
        ASSERT_EQ(generator->StatCertificate(rows), 0);
        EXPECT_EQ(rows.size(), 3u);
    }
}

TEST_F(CertificateTest, NoStatisticsRowsRecordTheFailureAndWriteTheHeadOnly) {
    AddRow("202610", 1, "0101", 3, 8000, 0, 2000, 60, 0, 60);  // another month
    auto generator = Generator("202611");
    // Finding no data is recorded as an error and still returns 0, with a file that holds only the
    // head. A caller cannot tell this case from the return value.
    ASSERT_EQ(generator->GenerateCertificateFile(nullptr), 0);
    EXPECT_EQ(generator->GetErrorInfo()->GetErrorCode(), ErrCodeException);
    EXPECT_EQ(generator->GetErrorInfo()->GetErrorMsg(), kNoData);
    auto errors = Errors();
    // The message is logged at two levels, hence two entries for one failure.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), std::string(kNoData)), 2);  // statistics, then the file
    ASSERT_EQ(generator->FileList().size(), 1u);
    EXPECT_EQ(ReadFile(generator->FileList().back()), SideFixture("certificate_empty.xml"));
}

TEST_F(CertificateTest, AStatisticsQueryThatCannotBeOpenedFailsWithoutAFile) {
    // Names a column that does not exist, so opening the query fails; this differs from a query
    // that opens and finds nothing.
    class TBrokenQuery final : public TGenerateReportFile {
    public:
        std::string GetStatSQL() override { return "SELECT NO_SUCH_COLUMN FROM KJSDSBGB"; }
        std::string GetReportCode() override { return "BDA0610135"; }
        std::string GetBusinessName() override { return "KJSDSBGB"; }
        int32_t GenerateBusinessReportFile(bool&, IProgressView*) override { return 0; }
        std::string GetSSRQ(bool) override { return ""; }
        void Prepare(IDeclareInfo* info) { FDeclareInfo = ComPtr<IDeclareInfo>(info); }
    };
    TBrokenQuery generator;
    auto info = Record("202611");
    generator.Prepare(info.get());
    std::vector<TCertificateRow> rows;
    // A query that cannot be opened gives -1, and the file method passes the failure on without
    // listing a file, unlike the case without rows.
    EXPECT_EQ(generator.StatCertificate(rows), -1);
    EXPECT_EQ(generator.GenerateCertificateFile(nullptr), -1);
    EXPECT_TRUE(generator.FileList().empty());
}

TEST_F(CertificateTest, TheWrittenCertificateIsWellFormedAndReplacesAnOldOne) {
    AddMonth("202611");
    auto generator = Generator("202611");
    std::string path = HostApplication()->GetWorkDirectory() + "TaxML_I_GS_SB_010_Request.xml";
    {
        // The inner scope closes the stream, so the old content is on disk before the generator
        // writes. If the file were not truncated, a shorter certificate would keep a tail of x.
        std::ofstream old(path, std::ios::binary);
        old << std::string(20000, 'x');
    }
    ASSERT_EQ(generator->GenerateCertificateFile(nullptr), 0);
    std::string bytes = ReadFile(path);
    EXPECT_TRUE(WellFormedXml(bytes));
    // The same bytes as without an old file, so nothing of it survives.
    EXPECT_EQ(bytes, SideFixture("certificate_merge_202611.xml"));
}

}  // namespace
}  // namespace taxdecl::test
