// What the host's managers do when feedback arrives: registrations taken,
// identification numbers updated, authority codes looked up, texts
// normalised, operators read again, the bureau's initialisation data
// imported.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/base/f_Zip.h"
#include "tests/host/sidefile/sidefile_fixture.h"

namespace taxdecl::test {
namespace {

// Puts taxpayers into NSRJCXXZB for two agents, lets a manager act on them and compares the whole
// table as one string. A change to a row that should be left alone therefore fails the test as
// well. The expected results treat agent 1 as the current one.
class FeedbackManagersTest : public SideFileTest {
protected:
    void AddTaxpayer(int kjywrid, int nsrid, const std::string& zzlx, const std::string& zzhm, int djbz,
                     const std::string& djwysbh) {
        // The values are pasted into the statement, so the arguments must not contain quotes.
        Exec("INSERT INTO NSRJCXXZB (KJYWRID, NSRID, XM, ZZLX, ZZHM, DJBZ, DJWYSBH) VALUES (" +
             std::to_string(kjywrid) + ", " + std::to_string(nsrid) + ", 'P', '" + zzlx + "', '" + zzhm + "', " +
             std::to_string(djbz) + ", '" + djwysbh + "')");
    }
    std::string Taxpayers() {
        auto q = db_->NewQuery("SELECT KJYWRID, NSRID, NSRSBH, DJBZ FROM NSRJCXXZB ORDER BY KJYWRID, NSRID");
        EXPECT_TRUE(q->Open());
        std::string out;
        // One group per row, "agent/taxpayer:NSRSBH:DJBZ" and a space. A row without an NSRSBH
        // shows two colons together, as in "1/1::0 ", and the last group keeps its space.
        for (; !q->Eof(); q->Next())
            out += q->AsString(0) + "/" + q->AsString(1) + ":" + q->AsString(2) + ":" + q->AsString(3) + " ";
        return out;
    }
};

TEST_F(FeedbackManagersTest, AnAcceptedNumberTakesOnlyItsOwnRegistrations) {
    // Only the first row may change. The second has another number, the third has the number but
    // is already at 0, and the fourth has it under another agent.
    AddTaxpayer(1, 1, "201", "A1", 1, "W-1");
    AddTaxpayer(1, 2, "201", "A2", 1, "W-2");
    AddTaxpayer(1, 3, "201", "A3", 0, "W-1");
    AddTaxpayer(2, 1, "201", "B1", 1, "W-1");
    auto nsr = TaxNsrManager();
    ASSERT_TRUE(nsr);
    // Reads the list before the change, so that the check after it would find a stale 1 if the
    // manager kept its old cache.
    ASSERT_EQ(nsr->GetAllTaxNsr()->Item(0)->GetDJBZ(), 1);
    EXPECT_EQ(nsr->AcceptDeclareNumber("W-1", 0), 0);
    EXPECT_EQ(Taxpayers(), "1/1::0 1/2::1 1/3::0 2/1::1 ");
    EXPECT_EQ(nsr->GetAllTaxNsr()->Item(0)->GetDJBZ(), 0) << "the cache shows the change";
    // An empty number is no failure, but it must not touch any row.
    EXPECT_EQ(nsr->AcceptDeclareNumber("", 0), 0);
    EXPECT_EQ(Taxpayers(), "1/1::0 1/2::1 1/3::0 2/1::1 ");
}

TEST_F(FeedbackManagersTest, IdentificationNumbersChangeByDocumentOfTheCurrentAgent) {
    AddTaxpayer(1, 1, "208", "P123", 0, "");
    AddTaxpayer(2, 1, "208", "P123", 0, "");
    auto nsr = TaxNsrManager();
    // Returns 0 when a taxpayer was updated, 1 when no taxpayer of the agent has that document
    // type and number, and -1 when the database fails.
    EXPECT_EQ(nsr->UpdateNSRSBH("208", "P123", "N-1"), 0);
    EXPECT_EQ(nsr->UpdateNSRSBH("201", "P123", "N-2"), 1);
    EXPECT_EQ(nsr->UpdateNSRSBH("208", "P999", "N-3"), 1);
    EXPECT_EQ(nsr->UpdateNSRSBH("", "", "N-4"), 1);
    // Agent 2 has the same document and keeps its empty number.
    EXPECT_EQ(Taxpayers(), "1/1:N-1:0 2/1::0 ");
    EXPECT_EQ(nsr->FindTaxNsr("1")->GetNSRSBH(), "N-1");

    // The database made below is given a pointer to this plan, so the plan has to live as long as
    // that database is in use.
    host::TFaultPlan plan;
    plan.failExecuteAt = 1;
    host_.Host().ReplaceDB(host::MakeFaultDB(db_, &plan));
    EXPECT_EQ(nsr->UpdateNSRSBH("208", "P123", "N-5"), -1);
    // Puts the real database back before anything else runs, so that only the one update meets the
    // fault.
    host_.Host().ReplaceDB(db_);
    EXPECT_EQ(nsr->GetErrorInfo()->GetErrorMsg(), "更新纳税人识别号失败：injected fault");
}

TEST_F(FeedbackManagersTest, TheLocalCodeOfAnAuthorityCode) {
    // The local code 901 and the authority's A901 differ, so a lookup that returned its input
    // would be noticed.
    Exec("INSERT INTO DM_ZZLX (DM, MC, SWJGDM) VALUES ('901', '本地证件', 'A901')");
    auto dictionary = CodeDictionary();
    EXPECT_EQ(dictionary->GetLocalCode("ZZLX", "A901"), "901");
    EXPECT_EQ(dictionary->GetLocalCode("zzlx", "201"), "201");
    EXPECT_EQ(dictionary->GetLocalCode("ZZLX", "nope"), "");
    // An unknown code gives an empty text without an error, while an unknown dictionary below
    // gives an empty text with one. Only the error record tells them apart.
    EXPECT_EQ(dictionary->GetErrorInfo()->GetErrorCode(), 0);
    EXPECT_EQ(dictionary->GetLocalCode("NSRJCXXZB", "201"), "");
    EXPECT_EQ(dictionary->GetErrorInfo()->GetErrorMsg(), "未知的编码字典[NSRJCXXZB]。");
}

TEST_F(FeedbackManagersTest, TextsAreNormalisedAsIdentityNumbersAreKept) {
    auto base = HostBaseFuncs();
    const std::tuple<std::string, bool, std::string> cases[] = {
        {"  ａｂｃ１２３Ｘ　", true, "ABC123X"},
        {"\t91330100ma0000000x\r\n", true, "91330100MA0000000X"},
        {"ａ～！＠（）", false, "a~!@()"},
        {"张三 ｘ", true, "张三 X"},
        {"", true, ""},
    };
    // Full-width letters, digits and signs become their ordinary forms, and white space at both
    // ends goes, the full-width space included. The space inside "张三 ｘ" stays, and letters are
    // raised only when the flag is true.
    for (const auto& [in, upper, out] : cases) EXPECT_EQ(base->NormaliseText(in, upper), out) << in;
}

TEST_F(FeedbackManagersTest, OperatorsAreReadAgain) {
    auto czy = CZYManager();
    EXPECT_EQ(czy->RefreshOperators(), 0);
    EXPECT_EQ(czy->RefreshCurrentOperator(), 0);
    // Without its table the next read has to fail, after the same call succeeded above.
    Exec("DROP TABLE CZYXX");
    EXPECT_EQ(czy->RefreshOperators(), -1);
    // rfind with position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(czy->GetErrorInfo()->GetErrorMsg().rfind("读取操作员信息失败：", 0), 0u);
}

TEST_F(FeedbackManagersTest, TheBureausInitialisationDataReplacesTheAgentsItems) {
    // Each row stands for one outcome: 01 of agent 1 is replaced, 02 is not in the archive and
    // stays, and agent 2 keeps its own 01.
    Exec("INSERT INTO DKDJCSHXX (KJYWRID, LXID, MD5BM) VALUES (1, '01', 'OLD'), (1, '02', 'KEEP'), (2, '01', 'B')");
    TTempDir dir;
    std::filesystem::create_directories(dir.Path() + "m");
    // The item's id is the file name without its extension. Each stream is a temporary that closes
    // at the end of its statement, so the files are complete before they are zipped.
    std::ofstream(dir.Path() + "m/01.txt") << "first";
    std::ofstream(dir.Path() + "m/05") << "";
    std::string error;
    ASSERT_TRUE(host::ZipFiles({dir.Path() + "m/01.txt", dir.Path() + "m/05"}, dir.Path() + "jcxx_cshgzwj.zip",
                               host::TZipForm::Best, error))
        << error;
    auto dkdj = DKDJManager();
    auto list = dkdj->NewItemList(0);
    // Returns the number of items taken from the archive, 2. The list ends with 3, because it
    // holds all items of the agent, the untouched 02 too.
    EXPECT_EQ(dkdj->ImportRevenueInfos(list.get(), 0, dir.Path() + "jcxx_cshgzwj.zip"), 2);
    auto q = db_->NewQuery("SELECT KJYWRID || ':' || LXID || ':' || MD5BM FROM DKDJCSHXX ORDER BY KJYWRID, LXID");
    ASSERT_TRUE(q->Open());
    std::string rows;
    for (; !q->Eof(); q->Next()) rows += q->AsString(0) + " ";
    EXPECT_EQ(rows, "1:01:8B04D5E3775D298E78455EFC5CA404D5 1:02:KEEP 1:05:D41D8CD98F00B204E9800998ECF8427E 2:01:B ");
    ASSERT_EQ(list->Count(), 3);

    // An archive that cannot be opened gives -1, and the reason follows the fixed beginning of the
    // message.
    EXPECT_EQ(dkdj->ImportRevenueInfos(list.get(), 0, dir.Path() + "missing.zip"), -1);
    EXPECT_EQ(dkdj->GetErrorInfo()->GetErrorMsg().rfind("导入局端初始化信息失败：", 0), 0u);
}

}  // namespace
}  // namespace taxdecl::test
