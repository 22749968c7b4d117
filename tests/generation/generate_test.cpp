// Generation: the segmented copy into KJSDSBGB, the summary, the
// transaction around both, and the category steps without a copy.
#include "tests/generation/gen_fixture.h"
#include "host/db/f_FaultDB.h"
#include "tests/generation/recording_db.h"

namespace taxdecl::test {
namespace {

// Six taxpayers with rows in the three detail tables (row ids with gaps),
// rows that must not be copied (another month, partition 1, another
// agent), and report rows from before: one of the month (replaced) and one
// of another month (kept).
void BuildSample(GenerationHost& h) {
    // Taxpayers 1 to 5 get one wage row each here. Taxpayer 6 stands apart so that the wage table
    // also holds a second item, 0108, beside 0101.
    for (int64_t n = 1; n <= 5; ++n) h.AddTaxNsr(n, "纳税人" + std::to_string(n));
    h.AddTaxNsr(6, "Tom", 1);
    // The gaps are partly filled below by rows that must stay out: 7 is another month, 8 is
    // partition 1 and 10 belongs to agent 77. They lie inside the copied span of 5 to 40, so an id
    // range alone cannot exclude them and each segment needs the agent, month and partition
    // conditions as well.
    const int64_t ids[] = {5, 6, 9, 15, 16};
    // The incomes run from 9000.25 for n = 1 to 13000.25 for n = 5 and add up to 55001.25. The
    // cents make a total that loses its fraction show up in the summary test.
    for (int64_t n = 1; n <= 5; ++n)
        h.AddDetail({.nsrid = n, .id = ids[n - 1], .sre = std::to_string(8000 + 1000 * n) + ".25",
                     .ynse = std::to_string(100 + n), .jmse = "1.5", .sjynse = std::to_string(99 + n)});
    h.AddDetail({.nsrid = 6, .sdxm = "0108", .id = 40, .fykcbz = "4800"});
    h.AddDetail({.nsrid = 1, .sdyf = "202402", .id = 7});
    h.AddDetail({.nsrid = 2, .id = 8, .cbbz = 1});
    h.AddDetail({.nsrid = 3, .id = 10, .kjywrid = 77});
    // The other two detail tables number their rows on their own, from 2 to 4, so a segment range
    // found for one table cannot serve for another. These three rows bring the rows to be copied
    // to nine: five, one and three.
    h.AddDetail({.table = "QNYCXSR", .nsrid = 1, .sdxm = "0103", .id = 3, .sre = "24000", .ynse = "720"});
    h.AddDetail({.table = "QNYCXSR", .nsrid = 2, .sdxm = "0103", .id = 4, .sre = "12000", .ynse = "360"});
    h.AddDetail({.table = "NTBCB", .nsrid = 3, .sdxm = "0107", .id = 2, .sre = "50000", .ynse = "1000"});
    const std::string agent = std::to_string(h.Kjywrid());
    // This row has the same agent, month and partition as the new rows, so the delete before the
    // copy has to take it away. The row after it differs in the month only and has to survive.
    h.Exec("INSERT INTO KJSDSBGB (KJYWRID, NSRID, SDYF, SDXM, CBBZ, SRE, BZ) VALUES (" + agent +
           ", 6, '202401', '0101', 0, 1, 'stale')");
    h.Exec("INSERT INTO KJSDSBGB (KJYWRID, NSRID, SDYF, SDXM, CBBZ, SRE, BZ) VALUES (" + agent +
           ", 6, '202402', '0101', 0, 1, 'other month')");
}

TEST(GenerateCopyTest, SegmentSizesGiveTheSameReportRows) {
    std::vector<std::string> first;
    // Size 1 cuts the span into many segments, some of them without rows, and 7 puts the bounds
    // between the ids. The empty string leaves the setting untouched, while 0 and -3 are values
    // that could not advance a range, yet must end with the same rows.
    for (const char* size : {"1", "7", "", "0", "-3"}) {
        SCOPED_TRACE(std::string("segment size '") + size + "'");
        GenerationHost h;
        BuildSample(h);
        if (*size) h.Set("GenSegmentSize", size);
        auto gen = NewGenerator();
        VerifyAndGenerate(gen.get(), h.Record().get());
        auto rows = h.ReportRows();
        EXPECT_EQ(rows.size(), 9u);
        // Comparing with the detail rows proves more than the count of nine: a row copied twice at
        // a segment bound together with one left out would still give nine.
        EXPECT_EQ(rows, h.DetailRows());
        // The report rows compared above do not include the other month, so its kept row is asked
        // for separately.
        EXPECT_EQ(h.Integer("SELECT COUNT(*) FROM KJSDSBGB WHERE SDYF = '202402'"), 1);
        // The first size tried provides the rows that the later ones are compared with. The nine
        // rows expected above keep it from staying empty.
        if (first.empty())
            first = rows;
        else
            EXPECT_EQ(rows, first);
    }
}

// A reduced mapping keeps the expected statements short. NAME goes into the SELECT as written, so
// it may be an expression such as SRE * 2, and TOFIELD names the column that is filled. Both
// entries write to the same report table, which matters for the delete.
constexpr const char* kSmallConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<GenReportDatas>
  <GenReportData TABLE="ZCGZXJMXB" DISPLAY="正常工资薪金所得明细表" SBTABLE="KJSDSBGB">
    <GenReportDataField NAME="KJYWRID" TOFIELD="KJYWRID"/>
    <GenReportDataField NAME="NSRID" TOFIELD="NSRID"/>
    <GenReportDataField NAME="SDYF" TOFIELD="SDYF"/>
    <GenReportDataField NAME="SRE * 2" TOFIELD="SRE"/>
  </GenReportData>
  <GenReportData TABLE="QNYCXSR" DISPLAY="全年一次性奖金收入明细表" SBTABLE="KJSDSBGB">
    <GenReportDataField NAME="KJYWRID" TOFIELD="KJYWRID"/>
    <GenReportDataField NAME="NSRID" TOFIELD="NSRID"/>
    <GenReportDataField NAME="SDYF" TOFIELD="SDYF"/>
  </GenReportData>
</GenReportDatas>)";

TEST(GenerateCopyTest, SegmentsCoverTheIdRangeInHalfOpenSteps) {
    // Statements are compared character by character. This text ends in a space and the segment
    // condition starts with one, so the two blanks before AND ROWID are intended. The agent is
    // written as 1 here instead of being asked from the host.
    const std::string base =
        "INSERT INTO KJSDSBGB(KJYWRID, NSRID, SDYF, SRE) SELECT KJYWRID, NSRID, SDYF, SRE * 2 FROM ZCGZXJMXB WHERE "
        "KJYWRID=1 AND SDYF='202401' AND CBBZ=0 ";
    const std::string bonus =
        "INSERT INTO KJSDSBGB(KJYWRID, NSRID, SDYF) SELECT KJYWRID, NSRID, SDYF FROM QNYCXSR WHERE KJYWRID=1 AND "
        "SDYF='202401' AND CBBZ=0 ";
    // With size 100 and ids 1 to 250, the first range starts one below the lowest id and ends at
    // lowest id plus size: 0 to 101. Each further one starts at the previous upper bound, giving
    // 101 to 201 and 201 to 301, and the steps stop once the highest id is covered. The open lower
    // bound keeps id 101 from being copied twice.
    struct Case {
        const char* name;
        std::string kind;
        bool hasId;
        std::vector<std::string> inserts;
    } cases[] = {
        {"SQLite: row ids", "", true,
         {base + " AND ROWID>0 and ROWID<=101", base + " AND ROWID>101 and ROWID<=201",
          base + " AND ROWID>201 and ROWID<=301"}},
        {"another kind with an ID column", "OTHERDB", true,
         {base + " AND ID>0 and ID<=101", base + " AND ID>101 and ID<=201", base + " AND ID>201 and ID<=301"}},
        // Unsegmented, a table is copied without asking for its rows first.
        {"another kind without an ID column: one statement per table", "OTHERDB", false, {base, bonus}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GenerationHost h;
        h.InstallConfig(kSmallConfig);
        h.Set("GenSegmentSize", "100");
        h.AddTaxNsr(1, "张三");
        h.AddTaxNsr(2, "李四");
        h.AddTaxNsr(3, "王五");
        // The ids 1, 100 and 250 put two rows into the first segment, none into the second and one
        // into the third. The second statement is still expected, because only the lowest and
        // highest ids decide the steps.
        h.AddDetail({.nsrid = 1, .id = 1});
        h.AddDetail({.nsrid = 2, .id = 100});
        h.AddDetail({.nsrid = 3, .id = 250});
        auto gen = NewGenerator();
        auto info = h.Record();
        ComPtr<ITaxNsrList> noIncome;
        ComPtr<IItemList> faulty;
        // Verification runs on the real database, before the recorder is put in place, so the log
        // holds the statements of the generation alone.
        ASSERT_EQ(gen->VerifyReportData(info.get(), nullptr, noIncome, faulty), 0) << ErrorText(gen.get());

        auto log = std::make_shared<TStatementLog>();
        log->kind = c.kind;
        log->hasId = c.hasId;
        auto real = h.DB();
        // The recorder wraps the real database, so the statements are noted and still take effect,
        // as the query on the copied rows below shows. The real one is kept in a variable to be
        // put back afterwards.
        h.Host().ReplaceDB(MakeCom<TRecordingDB>(real, log));
        ASSERT_EQ(gen->GenerateReportData(info.get(), nullptr), 0) << ErrorText(gen.get());
        h.Host().ReplaceDB(real);

        // Two entries name KJSDSBGB, yet it is cleared once. A second delete before the bonus
        // entry would remove the wage rows just copied.
        EXPECT_EQ(log->StartingWith("DELETE FROM KJSDSBGB"),
                  std::vector<std::string>{"DELETE FROM KJSDSBGB WHERE KJYWRID=1 AND SDYF='202401' AND CBBZ=0 "});
        // Segmented, the bonus table without rows of the month gets none.
        EXPECT_EQ(log->StartingWith("INSERT INTO KJSDSBGB"), c.inserts);
        // The sample income of 10000 arrives as 20000, so the expression of the mapping was
        // evaluated in the database.
        EXPECT_EQ(h.Rows("SELECT NSRID, SRE FROM KJSDSBGB ORDER BY NSRID"),
                  (std::vector<std::string>{"1|20000", "2|20000", "3|20000"}));
    }
}

// The segments span the month's rows in force only: rows of another
// partition before and after them, and a table whose month has rows of
// another partition only, add no statement.
TEST(GenerateCopyTest, SegmentsSpanOnlyTheRowsInForce) {
    const std::string base =
        "INSERT INTO KJSDSBGB(KJYWRID, NSRID, SDYF, SRE) SELECT KJYWRID, NSRID, SDYF, SRE * 2 FROM ZCGZXJMXB WHERE "
        "KJYWRID=1 AND SDYF='202401' AND CBBZ=0 ";
    GenerationHost h;
    h.InstallConfig(kSmallConfig);
    h.Set("GenSegmentSize", "100");
    h.AddTaxNsr(1, "张三");
    h.AddTaxNsr(2, "李四");
    // The rows in force have the ids 150 and 300, which gives the ranges 149 to 250 and 250 to
    // 350. Were the partition 1 rows at 1 and 900 counted, the span would start at 0 and take nine
    // statements instead of two.
    h.AddDetail({.nsrid = 1, .id = 1, .cbbz = 1});
    h.AddDetail({.nsrid = 1, .id = 150});
    h.AddDetail({.nsrid = 2, .id = 300});
    h.AddDetail({.nsrid = 2, .id = 900, .cbbz = 1});
    // The bonus table has a row for the month, but in partition 1 only, so its span is empty and
    // no INSERT may appear for it.
    h.AddDetail({.table = "QNYCXSR", .nsrid = 1, .sdxm = "0103", .id = 5, .cbbz = 1});
    auto gen = NewGenerator();
    auto info = h.Record();
    ComPtr<ITaxNsrList> noIncome;
    ComPtr<IItemList> faulty;
    ASSERT_EQ(gen->VerifyReportData(info.get(), nullptr, noIncome, faulty), 0) << ErrorText(gen.get());

    auto log = std::make_shared<TStatementLog>();
    auto real = h.DB();
    h.Host().ReplaceDB(MakeCom<TRecordingDB>(real, log));
    ASSERT_EQ(gen->GenerateReportData(info.get(), nullptr), 0) << ErrorText(gen.get());
    h.Host().ReplaceDB(real);

    EXPECT_EQ(log->StartingWith("INSERT INTO KJSDSBGB"),
              (std::vector<std::string>{base + " AND ROWID>149 and ROWID<=250", base + " AND ROWID>250 and ROWID<=350"}));
    EXPECT_EQ(h.Rows("SELECT NSRID, SRE FROM KJSDSBGB ORDER BY NSRID"),
              (std::vector<std::string>{"1|20000", "2|20000"}));
}

// The message has to let a user find the segment: it carries the display name of the mapping
// entry, the bounds as used in the statement and the database's own text. The lower bound is
// printed as the exclusive one, so 101-201 means the ids 102 to 201.
TEST(GenerateCopyTest, SegmentFailureNamesTheRangeAndTheDatabaseError) {
    GenerationHost h;
    h.InstallConfig(kSmallConfig);
    h.Set("GenSegmentSize", "100");
    h.AddTaxNsr(1, "张三");
    h.AddTaxNsr(2, "李四");
    h.AddDetail({.nsrid = 1, .id = 1});
    // Ids 1 and 250 with size 100 give three segments, so the failing one lies in the middle,
    // after a row was already copied.
    h.AddDetail({.nsrid = 2, .id = 250});
    auto gen = NewGenerator();
    auto info = h.Record();
    ComPtr<ITaxNsrList> noIncome;
    ComPtr<IItemList> faulty;
    ASSERT_EQ(gen->VerifyReportData(info.get(), nullptr, noIncome, faulty), 0) << ErrorText(gen.get());

    // The fault database keeps the address of this local plan. The real database is put back
    // before the plan goes out of scope, and the later checks read without faults.
    host::TFaultPlan plan;
    plan.failExecuteAt = 3;  // the delete, the first segment, then this one
    auto real = h.DB();
    h.Host().ReplaceDB(host::MakeFaultDB(real, &plan));
    EXPECT_EQ(gen->GenerateReportData(info.get(), nullptr), -1);
    h.Host().ReplaceDB(real);
    EXPECT_EQ(gen->GetErrorInfo()->GetErrorCode(), ErrUserAction);
    EXPECT_EQ(gen->GetErrorInfo()->GetErrorMsg(),
              "分段生成[正常工资薪金所得明细表]表ID为[101-201]间申报数据时出错，原因：injected fault");
    // The first segment had already inserted the row of taxpayer 1, so zero rows show that the
    // rollback covers the segments that succeeded.
    EXPECT_EQ(h.Integer("SELECT COUNT(*) FROM KJSDSBGB"), 0);
}

// A configuration that maps nothing would report a month with data as
// generated with no rows.
TEST(GenerateCopyTest, ConfigurationWithoutEntriesFailsAndChangesNothing) {
    GenerationHost h;
    BuildSample(h);
    // The document is well-formed and has the expected root, and verification below still passes
    // with it. The refusal therefore comes from the generation step.
    h.InstallConfig("<GenReportDatas/>");
    auto gen = NewGenerator();
    auto info = h.Record();
    ComPtr<ITaxNsrList> noIncome;
    ComPtr<IItemList> faulty;
    ASSERT_EQ(gen->VerifyReportData(info.get(), nullptr, noIncome, faulty), 0) << ErrorText(gen.get());
    // The snapshots are taken after the record was made and the month verified, so that any
    // difference later comes from the generation alone. They include the stale row, which must
    // still be there after the failure.
    const auto rows = h.ReportRows();
    const auto sbzb = h.SbzbRows();
    EXPECT_EQ(gen->GenerateReportData(info.get(), nullptr), -1);
    EXPECT_EQ(gen->GetErrorInfo()->GetErrorCode(), ErrUserAction);
    EXPECT_NE(gen->GetErrorInfo()->GetErrorMsg().find("没有任何映射"), std::string::npos)
        << gen->GetErrorInfo()->GetErrorMsg();
    EXPECT_EQ(h.ReportRows(), rows);
    EXPECT_EQ(h.SbzbRows(), sbzb);
    // The record object in the caller's hands must not claim a generation that was rolled back, so
    // it is checked beside the stored rows.
    EXPECT_EQ(info->GetSBBZ(), 0);
    // A depth other than zero would mean that the failure path left a transaction open, and later
    // work would run inside it.
    EXPECT_EQ(h.DB()->TransactionDepth(), 0);
}

// An entry without fields yields an INSERT with an empty column list. It is the database that
// rejects this, after the delete has run, so the old rows come back only through the rollback.
TEST(GenerateCopyTest, EntryWithoutFieldsFailsInTheDatabaseAndChangesNothing) {
    GenerationHost h;
    BuildSample(h);
    h.InstallConfig(
        R"(<GenReportDatas><GenReportData TABLE="ZCGZXJMXB" DISPLAY="空字段" SBTABLE="KJSDSBGB"/></GenReportDatas>)");
    auto gen = NewGenerator();
    auto info = h.Record();
    ComPtr<ITaxNsrList> noIncome;
    ComPtr<IItemList> faulty;
    ASSERT_EQ(gen->VerifyReportData(info.get(), nullptr, noIncome, faulty), 0) << ErrorText(gen.get());
    const auto rows = h.ReportRows();
    const auto sbzb = h.SbzbRows();
    EXPECT_EQ(gen->GenerateReportData(info.get(), nullptr), -1);
    EXPECT_EQ(gen->GetErrorInfo()->GetErrorCode(), ErrUserAction);
    // Only the start of the message is fixed, since the reason after it is the database's wording.
    // The lowest wage id in force is 5 and no segment size is set here, so the range 4 to 5005
    // also pins the default size of 5000.
    EXPECT_EQ(gen->GetErrorInfo()->GetErrorMsg().rfind("分段生成[空字段]表ID为[4-5005]间申报数据时出错，原因：", 0), 0u)
        << gen->GetErrorInfo()->GetErrorMsg();
    EXPECT_EQ(h.ReportRows(), rows);
    EXPECT_EQ(h.SbzbRows(), sbzb);
    EXPECT_EQ(info->GetSBBZ(), 0);
    EXPECT_EQ(h.DB()->TransactionDepth(), 0);
}

TEST(GenerateCopyTest, FillingModeOneCopiesOnlyNormalWagesOfANormalDeclaration) {
    for (int sblx : {0, 1}) {
        SCOPED_TRACE(sblx == 0 ? "normal declaration" : "amended declaration");
        GenerationHost h;
        BuildSample(h);
        h.Set("FillModeType", "1");
        // The record has to exist before the UPDATE can change its SBLX, and it is read again
        // afterwards so that the generation sees the new value.
        h.Record();
        h.Exec("UPDATE SBZB SET SBLX = " + std::to_string(sblx));
        auto gen = NewGenerator();
        VerifyAndGenerate(gen.get(), h.Fresh().get());
        // The items 0103 and 0107 come from the bonus and compensation tables, two rows and one.
        // Mode 1 leaves them out for SBLX 0 and copies all three for SBLX 1.
        EXPECT_EQ(h.Integer("SELECT COUNT(*) FROM KJSDSBGB WHERE SDYF = '202401' AND SDXM IN ('0103', '0107')"),
                  sblx == 0 ? 0 : 3);
        // The wage table is copied in both cases: five rows of item 0101 and one of 0108.
        EXPECT_EQ(h.Integer("SELECT COUNT(*) FROM KJSDSBGB WHERE SDYF = '202401' AND SDXM IN ('0101', '0108')"), 6);
    }
}

// --- summary -----------------------------------------------------------------------

// BIMS mode: rows of a specific-industry record not generated yet were not
// verified and do not count among the month's taxpayers.
TEST(GenerateSummaryTest, UnverifiedRowsOfTheOtherCategoriesDoNotCount) {
    GenerationHost h;
    BuildSample(h);
    const std::string agent = std::to_string(h.Kjywrid());
    // Taxpayer 7 occurs in no other detail table, so counting this row would raise the number of
    // taxpayers from 6 to 7 at once.
    h.Exec("INSERT INTO TSHYGZXJB (KJYWRID, NSRID, SDYF, CBBZ) VALUES (" + agent + ", 7, '202401', 0)");
    h.Set("BIMSMode", "1");
    auto gen = NewGenerator();
    auto info = h.Record();
    VerifyAndGenerate(gen.get(), info.get());
    EXPECT_EQ(info->GetNSRS(), 6);
    // The record of the month's specific-industry rows was made with it.
    ASSERT_TRUE(h.Record(kMonth, "SB0611"));
    EXPECT_EQ(h.Record(kMonth, "SB0611")->GetSBBZ(), 0);
}

// BIMS mode: a specific-industry row counts once the month's current
// record of that category was generated; the rows of a voided declaration
// of it are history and do not make its rows count.
TEST(GenerateSummaryTest, OnlyACurrentGeneratedRecordMakesTheOtherCategoriesRowsCount) {
    struct TCase {
        const char* what;
        int current;   // SBBZ of the current specific-industry record
        bool voided;   // a voided row of it beside
        int32_t nsrs;  // with taxpayer 7, who has a specific-industry row only
    };
    const TCase cases[] = {
        {"not generated", 0, false, 6},
        {"not generated, a voided declaration beside", 0, true, 6},
        {"generated again after a void", 1, true, 7},
        {"locked", 2, false, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GenerationHost h;
        BuildSample(h);
        const std::string agent = std::to_string(h.Kjywrid());
        h.Exec("INSERT INTO TSHYGZXJB (KJYWRID, NSRID, SDYF, CBBZ) VALUES (" + agent + ", 7, '202401', 0)");
        h.Set("BIMSMode", "1");
        ASSERT_TRUE(h.Record(kMonth, "SB0611"));
        // This UPDATE has no condition on the state and would hit each SB0611 row. It therefore
        // runs before the voided row is inserted, which has to keep its SBBZ of 3.
        h.Exec("UPDATE SBZB SET SBBZ = " + std::to_string(c.current) + " WHERE BBLB = 'SB0611'");
        if (c.voided)
            h.Exec("INSERT INTO SBZB (KJYWRID, SDYF, BBLB, XZCS, SBBZ, SBZT) VALUES (" + agent +
                   ", '202401', 'SB0611', 0, 3, 3)");
        auto gen = NewGenerator();
        auto info = h.Record();
        VerifyAndGenerate(gen.get(), info.get());
        // Taxpayer 7 is the only difference between 6 and 7. The states 1 and 2 let the row count,
        // 0 does not, and a voided row beside the current record changes nothing either way.
        EXPECT_EQ(info->GetNSRS(), c.nsrs);
    }
}

TEST(GenerateSummaryTest, TotalsAreTheSumsOfTheReportRows) {
    for (bool bims : {false, true}) {
        SCOPED_TRACE(bims ? "BIMS mode" : "normal mode");
        GenerationHost h;
        BuildSample(h);
        const std::string agent = std::to_string(h.Kjywrid());
        // Taxpayer 1 also in the specific-industry table, taxpayer 7 there only.
        h.Exec("INSERT INTO TSHYGZXJB (KJYWRID, NSRID, SDYF, CBBZ) VALUES (" + agent + ", 1, '202401', 0), (" + agent +
               ", 7, '202401', 0)");
        if (bims) h.Set("BIMSMode", "1");
        auto gen = NewGenerator();
        auto info = h.Record();
        VerifyAndGenerate(gen.get(), info.get());

        const std::string where = " FROM KJSDSBGB WHERE KJYWRID = " + agent + " AND SDYF = '202401' AND CBBZ = 0";
        // The expected sums are asked from the report table, so the summary is checked against
        // what was really copied. The fixed amount below guards against both sides being wrong
        // together.
        EXPECT_EQ(info->GetYKKJE(), h.Amount("SELECT SUM(SJYNSE)" + where));
        EXPECT_EQ(info->GetZFSRE(), h.Amount("SELECT SUM(SRE)" + where));
        // The amount is 55001.25 for the five wage rows, 10000 for taxpayer 6, 36000 for the two
        // bonus rows and 50000 for the compensation. The stale row's 1 and the other month are not
        // in it.
        EXPECT_EQ(info->GetZFSRE(), Currency::Parse("151001.25").value());
        // NSRC counts rows and NSRS distinct taxpayers: nine rows, but six people, because
        // taxpayers 1, 2 and 3 each have two.
        EXPECT_EQ(info->GetNSRC(), 9);
        // Taxpayer 7's specific-industry row was never verified (its record
        // is not generated): it does not count in BIMS mode either.
        EXPECT_EQ(info->GetNSRS(), 6);

        // The record is read again from the database, since the object passed in could hold the
        // totals without their having been stored.
        auto stored = h.Fresh();
        EXPECT_EQ(stored->GetSBBZ(), 1);
        // In BIMS mode the month's specific-industry record is still to be
        // generated, so the month's record is not done yet.
        EXPECT_EQ(stored->GetZTZT(), bims ? 1 : 3);
        EXPECT_EQ(stored->GetYKKJE(), info->GetYKKJE());
        EXPECT_EQ(stored->GetNSRC(), 9);
        EXPECT_EQ(stored->GetNSRS(), info->GetNSRS());

        // Every item has rows: its line stays, in the list's order.
        std::vector<std::string> names;
        auto lines = info->GetHZInfos();
        // A missing list skips the loop and leaves the names empty, so the comparison below
        // reports it instead of the test crashing.
        for (int32_t i = 0; lines && i < lines->Count(); ++i) names.push_back(lines->Item(i)->GetName());
        EXPECT_EQ(names, (std::vector<std::string>{"正常工资薪金所得", "外籍人员正常工资薪金", "全年一次性奖金收入",
                                                   "内退一次性补偿金"}));

        // The cloud copy is told once, after the commit.
        EXPECT_EQ(h.Integer("SELECT COUNT(*) FROM TBBGRZ WHERE BM = 'KJSDSBGB' AND NR LIKE '%\"keyValue\":\"202401\"%'"
                            " AND NR LIKE '%\"keyColumn\":\"SDYF\"%'"),
                  1);
    }
}

TEST(GenerateSummaryTest, ChangeHZInfoRecomputesWithoutStoring) {
    GenerationHost h;
    BuildSample(h);
    auto gen = NewGenerator();
    auto info = h.Record();
    VerifyAndGenerate(gen.get(), info.get());
    const Currency stored = h.Fresh()->GetYKKJE();
    // The rows are changed behind the generator's back, so the result below can only come from
    // summing them again. Nine rows with 10 more each give 90.
    h.Exec("UPDATE KJSDSBGB SET SJYNSE = SJYNSE + 10 WHERE SDYF = '202401'");
    ASSERT_EQ(gen->ChangeHZInfo(info.get(), nullptr), 0) << ErrorText(gen.get());
    EXPECT_EQ(info->GetYKKJE(), stored + Currency::FromYuan(90));
    // The new total lives in the caller's object only; the stored record keeps the amount of the
    // generation.
    EXPECT_EQ(h.Fresh()->GetYKKJE(), stored);
}

TEST(GenerateSummaryTest, CategorySB0639CountsPayersAndTakesItsTaxFromYNSE) {
    GenerationHost h;
    const std::string agent = std::to_string(h.Kjywrid());
    h.Exec("INSERT INTO SHGXHLMXB (KJYWRID, SDYF, CBBZ, QYID, SRE, YNSE) VALUES (" + agent +
           ", '202401', 0, 'A', 100, 10), (" + agent + ", '202401', 0, 'A', 200, 20), (" + agent +
           ", '202401', 0, 'B', 300, 30.5)");
    auto gen = NewGenerator();
    ASSERT_EQ(gen->Init(), 0);
    // No detail rows are verified in this test, so the flag is set by hand. It has to follow Init,
    // which clears it.
    gen->ForceVerified();
    auto info = h.Record(kMonth, "SB0639");
    ASSERT_EQ(gen->GenerateReportData(info.get(), nullptr), 0) << ErrorText(gen.get());
    // The tax is 10 + 20 + 30.5 from YNSE; SJYNSE is not filled in these rows.
    EXPECT_EQ(info->GetYKKJE(), Currency::Parse("60.5").value());
    EXPECT_EQ(info->GetZFSRE(), Currency::FromYuan(600));
    EXPECT_EQ(info->GetNSRC(), 3);
    // Three rows belong to the two payers A and B. The rows have no taxpayer id at all, so the
    // count has to rest on QYID.
    EXPECT_EQ(info->GetNSRS(), 2);
    EXPECT_EQ(h.Fresh(kMonth, "SB0639")->GetSBBZ(), 1);
}

TEST(GenerateSummaryTest, RestrictedShareRecordWithoutItemsIsDeleted) {
    for (bool withRow : {false, true}) {
        SCOPED_TRACE(withRow ? "with a row" : "without rows");
        GenerationHost h;
        h.AddTaxNsr(1, "张三");
        if (withRow)
            h.Exec("INSERT INTO XSGZRSDB (KJYWRID, NSRID, SDYF, CBBZ, SDXM, SRE, SJYNSE) VALUES (" +
                   std::to_string(h.Kjywrid()) + ", 1, '202401', 0, '0601', 1000, 200)");
        auto gen = NewGenerator();
        auto info = h.Record(kMonth, "SB0636");
        // Both runs generate successfully; without rows the success consists of removing the
        // record rather than storing one with zero totals.
        VerifyAndGenerate(gen.get(), info.get());
        auto stored = h.Fresh(kMonth, "SB0636");
        // A record that is gone reads back as null, so the amount is checked only when there is
        // one.
        EXPECT_EQ(static_cast<bool>(stored), withRow);
        if (stored) {
            EXPECT_EQ(stored->GetYKKJE(), Currency::FromYuan(200));
        }
    }
}

// --- the transaction ------------------------------------------------------------------

TEST(GenerateFaultTest, EveryFailingDatabaseCallLeavesRowsAndRecordUnchanged) {
    GenerationHost h;
    BuildSample(h);
    // Size 4 makes many calls to fail at: the wage ids 5 to 40 take nine segments, the first from
    // 4 to 9 and the last from 37 to 41, and the other two tables take one each.
    h.Set("GenSegmentSize", "4");
    auto gen = NewGenerator();
    ASSERT_EQ(gen->Init(), 0) << ErrorText(gen.get());
    // The record is created before the snapshots, otherwise its creation would look like a change
    // made by a failed run.
    h.Record();

    auto real = h.DB();
    host::TFaultPlan plan;
    h.Host().ReplaceDB(host::MakeFaultDB(real, &plan));
    const auto rows = h.ReportRows();
    const auto sbzb = h.SbzbRows();
    const auto expected = h.DetailRows();

    int32_t result = -1;
    int64_t n = 1;
    // Each round fails one call later than the round before. Once n exceeds the number of calls a
    // generation makes, no fault strikes, the run succeeds and the loop ends. The limit of 1000
    // stops it if success never comes.
    for (; n < 1000 && result != 0; ++n) {
        SCOPED_TRACE("failing call " + std::to_string(n));
        plan.failAnyCallAt = 0;
        // A failed run may have cleared the verified flag, so the month is verified again when
        // needed. Injection is off during that, so that the fault falls into the generation and
        // not into its preparation.
        if (!gen->Verified()) {
            ComPtr<ITaxNsrList> noIncome;
            ComPtr<IItemList> faulty;
            ASSERT_EQ(gen->VerifyReportData(h.Fresh().get(), nullptr, noIncome, faulty), 0) << ErrorText(gen.get());
        }
        auto info = h.Fresh();
        const int32_t sbbz = info->GetSBBZ();
        // The counting restarts right before the call under test, because verification and reading
        // the record also go through this database.
        plan.ResetCounts();
        plan.failAnyCallAt = n;
        result = gen->GenerateReportData(info.get(), nullptr);
        plan.failAnyCallAt = 0;
        if (result == 0) break;
        // One injected fault proves that the failure was the planned one and that the call was
        // reached.
        EXPECT_EQ(plan.injected, 1);
        // The depth is asked from the real database, past the fault layer, so the check is not
        // itself counted or failed.
        EXPECT_EQ(real->TransactionDepth(), 0);
        EXPECT_EQ(h.ReportRows(), rows);
        EXPECT_EQ(h.SbzbRows(), sbzb);
        EXPECT_EQ(info->GetSBBZ(), sbbz);
        EXPECT_NE(gen->GetErrorInfo()->GetErrorCode(), 0);
        EXPECT_FALSE(gen->GetErrorInfo()->GetErrorMsg().empty());
    }
    ASSERT_EQ(result, 0) << ErrorText(gen.get());
    // A small n would mean that hardly any call went through the fault layer and that the loop had
    // tested next to nothing.
    EXPECT_GT(n, 10);
    h.Host().ReplaceDB(real);
    EXPECT_EQ(h.ReportRows(), expected);
    EXPECT_EQ(h.Fresh()->GetZTZT(), 3);
}

// A view that keeps what it was told.
class TRecordingView final : public TInterfaced<IProgressView> {
public:
    std::vector<std::string> begins;
    int32_t ends = 0, depth = 0;
    // The depth rises here and falls in End, so a value of zero after the run means that each
    // Begin had its End, however they were nested.
    void Begin(const std::string& m, int32_t max, const std::string& caption) override {
        begins.push_back(m + "|" + std::to_string(max) + "|" + caption);
        ++depth;
    }
    void SetText(const std::string&) override {}
    void SetMaximum(int32_t) override {}
    void SetPosition(int32_t) override {}
    void Step(int32_t) override {}
    void BeginStage(int32_t, int32_t) override {}
    void EndStage() override {}
    void End() override {
        ++ends;
        --depth;
    }
    int32_t GetPosition() override { return 0; }
    int32_t GetMaximum() override { return 0; }
    std::string GetText() override { return {}; }
    bool IsActive() override { return depth > 0; }
};

TEST(GenerateProgressTest, ViewIsBegunWithTheStepCountAndEndedAlsoOnFailure) {
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failing" : "passing");
        GenerationHost h;
        BuildSample(h);
        auto gen = NewGenerator();
        auto info = h.Record();
        ComPtr<ITaxNsrList> noIncome;
        ComPtr<IItemList> faulty;
        ASSERT_EQ(gen->VerifyReportData(info.get(), nullptr, noIncome, faulty), 0);
        // The table is dropped after the verification, which would otherwise fail first and keep
        // the generation from reaching the progress view.
        if (fail) h.Exec("DROP TABLE NTBCB");
        auto view = MakeCom<TRecordingView>();
        EXPECT_EQ(gen->GenerateReportData(info.get(), view.get()), fail ? -1 : 0) << ErrorText(gen.get());
        ASSERT_FALSE(view->begins.empty());
        // Only the first Begin is compared, as steps inside the generation may begin the view
        // again.
        EXPECT_EQ(view->begins.front(), "正在生成申报数据|6|进度");
        EXPECT_EQ(view->depth, 0);
        if (fail) {
            EXPECT_EQ(gen->GetErrorInfo()->GetErrorMsg(), "查询[内退一次性补偿金明细表]表数据时出错！");
        }
    }
}

}  // namespace
}  // namespace taxdecl::test
