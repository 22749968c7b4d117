// Feedback files that cannot be applied: each rolls back alone with its
// reason recorded, earlier files stay applied; documents from outside are
// read safely; a database failing at any call leaves the rows unchanged.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/fault_scope.h"
#include "tests/declare/feedback_fixture.h"

namespace taxdecl::test {
namespace {

// Drives network feedback with answer files that are damaged, foreign or unusually written, and
// with host calls made to fail one after another. Each test declares its months, builds answer
// files around the records' WYSBH, hands them to NetFeedback and then judges the result, the error
// record and the stored rows. A file is applied as a whole or not at all, and a refusal leaves the
// files before it in place. Where a refusal must change nothing, the text of Rows() from before
// the run is compared with the one after it.
const std::string kSep(66, '-');
// Dashes open each feedback section of the result text, and stars close the block of a form.
const std::string kStars(66, '*');

TEST_F(FeedbackTest, AFailingFileRecordsItsTextAndNamesTheFilesApplied) {
    auto sep = Declared("202609");
    auto oct = Declared("202610");
    auto nov = Declared("202611");
    ASSERT_TRUE(sep && oct && nov);
    const std::string a = sep->GetWYSBH(), b = oct->GetWYSBH(), c = nov->GetWYSBH();
    // The third file starts with a valid document and ends with one whose tags are not closed. The
    // first would be applied on its own, so the test can see whether it is undone along with the
    // second.
    std::vector<std::string> files = {FeedbackFile(a, Accepted(a, "180")), FeedbackFile(b, Accepted(b, "180")),
                                      FeedbackFile(c, {{"sbfk.xml", SbfkDoc({{c, "1", "成功"}})},
                                                       {"bad.xml", "<taxML><kkfkbody>"}})};
    EXPECT_EQ(NetFeedback({sep, oct, nov}, files), -1);
    EXPECT_EQ(Code(), 1);
    // The message keeps the text gathered up to the failure, including the success line of the
    // document that was rolled back, and ends with the files that stay applied.
    EXPECT_EQ(Message(), "反馈文件[FK_" + c + ".zip]未能处理：\r\n【扣缴所得税报告表】\r\n"
                         "\r\n" + kSep + "\r\n申报反馈信息如下：\r\n所得月份：2026年11月\r\n申报反馈信息：成功\r\n"
                         "处理反馈信息出错！具体信息：申报反馈文件非法！\r\n" + kStars + "\r\n"
                         "此前已处理的反馈文件：FK_" + a + ".zip、FK_" + b + ".zip。");
    EXPECT_EQ(Stored("202609")->GetSBZT(), 3);
    EXPECT_EQ(Stored("202610")->GetSBZT(), 3);
    auto last = Stored("202611");
    EXPECT_EQ(last->GetSBZT(), 5) << "the failing file's first document is rolled back";
    // The feedback text is undone together with the state, so no trace of the first document stays
    // in the record.
    EXPECT_EQ(last->GetSBFKXX(), "");
    EXPECT_TRUE(Logged("处理反馈信息出错！具体信息：申报反馈文件非法！"));
}

// One answer file and the refusal it must bring. The file is built by a function because the
// record's number n is known only after the month was declared.
struct TRefusal {
    const char* what;
    // Builds the one answer file for the record's number n.
    std::function<std::string(FeedbackTest&, const std::string& n)> file;
    std::string text;  // the file's text: the frame is added unless it says otherwise
    bool framed = true;
};

TEST_F(FeedbackTest, EachRefusedFileSaysWhyAndChangesNothing) {
    auto rec = Declared("202611");
    ASSERT_TRUE(rec);
    const std::string n = rec->GetWYSBH();
    // CXQWYSBH holds the number that was withdrawn and CXHWYSBH the one now in use. This entry is
    // why SB0603_withdrawn gets a text of its own below, while other foreign numbers count as a
    // mismatch.
    Exec("INSERT INTO SBCXRZB (KJYWRID, CXSJ, SDYF, CXQWYSBH, CXHWYSBH) VALUES (" + std::to_string(agentId_) +
         ", '2026-12-01 10:00:00', '202611', 'SB0603_withdrawn', '" + n + "')");
    const std::string doc = "处理反馈信息出错！具体信息：申报反馈文件非法！";
    // Opens the declaration section, which appears once a document was recognised as declaration
    // feedback. The text in doc stands without it, for documents refused before that point.
    const std::string rows = "\r\n" + kSep + "\r\n申报反馈信息如下：\r\n";
    const TRefusal cases[] = {
        {"a row of another number",
         [](FeedbackTest& t, const std::string& n) {
             // The file name carries the right number and only the row differs, so the refusal has
             // to come from the check of the row.
             return t.FeedbackFile(n, {{"s.xml", SbfkDoc({{"SB0603_other", "1", "x"}})}});
         },
         rows + "校验出错，反馈和本地WYSBH不匹配。"},
        {"a row of a withdrawn number",
         [](FeedbackTest& t, const std::string& n) {
             return t.FeedbackFile(n, {{"s.xml", SbfkDoc({{"SB0603_withdrawn", "1", "x"}})}});
         },
         rows + "该介质包已经申报作废，您可以在局端作废后使用最新的介质包进行申报。"},
        {"a debit row of another number",
         [](FeedbackTest& t, const std::string& n) {
             return t.FeedbackFile(n, {{"k.xml", KkfkDoc({{"SB0603_other", "1", "x", "1", "1"}})}});
         },
         "\r\n" + kSep + "\r\n扣款反馈信息如下：\r\n校验出错，反馈和本地WYSBH不匹配。"},
        {"a file of an unknown number",
         [](FeedbackTest& t, const std::string&) {
             // The heading names another form than the other cases do: it follows the SB0611 at
             // the start of the file's number, although the record asked for is an SB0603.
             return t.FeedbackFile("SB0611_unknown", {{"s.xml", SbfkDoc({})}});
         },
         "\r\n【特定行业工资薪金报告表】\r\n本地校验信息：局端反馈信息与本次申报信息不符，请联系服务商！", false},
        {"a file of a withdrawn number",
         [](FeedbackTest& t, const std::string&) {
             return t.FeedbackFile("SB0603_withdrawn", {{"s.xml", SbfkDoc({})}});
         },
         "\r\n【扣缴所得税报告表】\r\n该介质包已经申报作废，您可以在局端作废后使用最新的介质包进行申报。", false},
        {"not a zip", [](FeedbackTest& t, const std::string& n) { return t.WriteFile("FK_" + n + ".zip", "no zip"); },
         "解析反馈文件失败。原因：解压缩失败。"},
        {"an empty zip",
         [](FeedbackTest& t, const std::string& n) {
             // A zip's end record alone: the 4 signature bytes and 18 zero bytes make its full 22
             // bytes. That is a well-formed archive without members, so it gets past the
             // extraction and is refused for being empty, unlike the case above.
             return t.WriteFile("FK_" + n + ".zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
         },
         "解析反馈文件失败。原因：反馈文为空。"},
        {"not well formed",
         [](FeedbackTest& t, const std::string& n) { return t.FeedbackFile(n, {{"s.xml", "<taxML><sbfkbody>"}}); },
         doc},
        {"no element under the root",
         [](FeedbackTest& t, const std::string& n) { return t.FeedbackFile(n, {{"s.xml", "<taxML> text </taxML>"}}); },
         doc},
        {"a document type with an entity",
         [](FeedbackTest& t, const std::string& n) {
             // Once expanded, the entity would give the record's own number with sfcg 1, a row
             // that would be applied. The refusal therefore shows that the document type itself
             // stops the reading.
             return t.FeedbackFile(n, {{"s.xml", "<?xml version=\"1.0\"?><!DOCTYPE taxML [<!ENTITY n \"" + n +
                                                     "\">]><taxML><sbfkbody><r><jywysbh>&n;</jywysbh><sfcg>1</sfcg>"
                                                     "</r></sbfkbody></taxML>"}});
         },
         doc},
        {"an external entity",
         [](FeedbackTest& t, const std::string& n) {
             // The empty body would bring the text of the last case, with the declaration section.
             // Expecting doc shows that the document is refused before its body is looked at.
             return t.FeedbackFile(n, {{"s.xml", "<?xml version=\"1.0\"?><!DOCTYPE taxML SYSTEM "
                                                 "\"http://127.0.0.1:9/x.dtd\"><taxML><sbfkbody/></taxML>"}});
         },
         doc},
        {"a declaration body without rows",
         [](FeedbackTest& t, const std::string& n) { return t.FeedbackFile(n, {{"s.xml", SbfkDoc({})}}); },
         rows + "处理申报反馈信息出错！具体信息：申报反馈文件非法！"},
    };
    // Taken once for all cases: each one starts from the same rows only because the case before it
    // changed nothing.
    const std::string before = Rows();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NetFeedback({rec}, {c.file(*this, n)}), -1);
        EXPECT_EQ(Code(), 1);
        // The frame is the form's heading before the text and the line of stars after it. Unframed
        // cases carry their whole text themselves.
        std::string text = c.framed ? "\r\n【扣缴所得税报告表】\r\n" + c.text + "\r\n" + kStars : c.text;
        // Each run has a single file, so the message has to end by saying that none was applied
        // before it.
        EXPECT_NE(Message().find("未能处理：" + text + "\r\n此前没有已处理的反馈文件。"), std::string::npos) << Message();
        EXPECT_EQ(Rows(), before);
    }
}

TEST_F(FeedbackTest, AWithdrawalLogThatCannotBeReadIsADatabaseFailure) {
    auto rec = Declared("202611");
    Exec("DROP TABLE SBCXRZB");
    // The row's number does not match, and that is what sends the check to the withdrawal log.
    // With the table gone the lookup fails, which has to show as a database error and not as a
    // mismatch.
    EXPECT_EQ(NetFeedback({rec}, {FeedbackFile(rec->GetWYSBH(), {{"s.xml", SbfkDoc({{"SB0603_x", "1", "x"}})}})}),
              -1);
    EXPECT_EQ(Code(), 1000002);
    EXPECT_EQ(Message(), "执行数据库操作失败，请联系服务商。");
    EXPECT_EQ(Stored("202611")->GetSBZT(), 5);
}

// The authority voided the declaration: the amendment service's void of
// declaration 1 runs in the file's transaction; when it fails, the file is
// refused with its reason and nothing of it is kept.
TEST_F(FeedbackTest, AVoidThatCannotBeAppliedRefusesTheFile) {
    // The amendment service is reached through the host's declaration manager.
    host_.Host().Factory()->RegisterService(IDeclareManager::IID, manager_.get());
    auto rec = Declared("202611");
    const std::string n = rec->GetWYSBH();
    // State 3 is an accepted declaration, the starting point for the authority's answer 6, which
    // voids it.
    Exec("UPDATE SBZB SET SBZT = 3");
    // Stops only the update that sets SBBZ to 3, so the void fails at its own write while other
    // statements still work.
    Exec("CREATE TRIGGER NO_VOID BEFORE UPDATE OF SBBZ ON SBZB WHEN NEW.SBBZ = 3 BEGIN SELECT RAISE(ABORT, 'no'); "
         "END");
    const std::string before = Rows();
    EXPECT_EQ(NetFeedback({Stored("202611")}, {FeedbackFile(n, {{"s.xml", SbfkDoc({{n, "6", "已作废"}})}})}), -1);
    // The code of the failed void comes through, where the refused files above end with 1.
    EXPECT_EQ(Code(), 2003017);
    EXPECT_NE(Message().find("作废所得月份[202611]的[SB0603]的更正申报数据出错，请联系服务商。"), std::string::npos)
        << Message();
    EXPECT_EQ(Rows(), before);
}

TEST_F(FeedbackTest, PrettyPrintedAndGbkDocumentsApply) {
    auto oct = Declared("202610");
    auto nov = Declared("202611");
    const std::string a = oct->GetWYSBH(), b = nov->GetWYSBH();
    // The comment comes before the first element, and the number and the flag have blanks or line
    // breaks around them. The reader has to pass over the comment and trim both values, or the
    // number would not match the record.
    const std::string pretty = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<taxML>\n  <!-- feedback -->\n"
                               "  <sbfkbody>\n    <sbfk>\n      <jywysbh> " + a + " </jywysbh>\n"
                               "      <sfcg>\n 1\n </sfcg>\n      <fkxx>申报成功。</fkxx>\n    </sbfk>\n"
                               "  </sbfkbody>\n</taxML>\n";
    // The bytes really are GBK, as the declaration in the text says, so the answer read back in
    // UTF-8 shows that the encoding was followed.
    auto gbk = Utf8ToGbk("<?xml version=\"1.0\" encoding=\"GBK\"?><taxML><sbfkbody><sbfk><jywysbh>" + b +
                         "</jywysbh><sfcg>1</sfcg><fkxx>申报成功，谢谢。</fkxx></sbfk></sbfkbody></taxML>");
    ASSERT_TRUE(gbk);
    ASSERT_EQ(NetFeedback({oct, nov}, {FeedbackFile(a, {{"s.xml", pretty}}), FeedbackFile(b, {{"s.xml", *gbk}})}), 0)
        << Message();
    EXPECT_EQ(Stored("202610")->GetSBZT(), 3);
    EXPECT_EQ(Stored("202610")->GetSBFKXX(), "申报成功。");
    EXPECT_EQ(Stored("202611")->GetSBZT(), 3);
    EXPECT_EQ(Stored("202611")->GetSBFKXX(), "申报成功，谢谢。");
}

TEST_F(FeedbackTest, FilesAppliedWithinOneMillisecondDoNotShareAFolder) {
    auto oct = Declared("202610");
    auto nov = Declared("202611");
    const std::string a = oct->GetWYSBH(), b = nov->GetWYSBH();
    // The clock stands still: every time text of the run is the same.
    unsetenv("TAXDECL_FIXED_CLOCK");
    // Both files are now handled at one and the same instant, an hour after the start, so a folder
    // name made from the time alone would be the same for both.
    clock::SetFixedNow(start_.AddMs(3600000));
    ASSERT_EQ(NetFeedback({oct, nov}, {FeedbackFile(a, Accepted(a, "180")), FeedbackFile(b, Accepted(b, "180"))}), 0)
        << Message();
    EXPECT_EQ(Stored("202610")->GetSBZT(), 3);
    EXPECT_EQ(Stored("202611")->GetSBZT(), 3);
    // Nothing of the extraction is left in the work folder.
    for (const auto& e : std::filesystem::directory_iterator(WorkDir()))
        EXPECT_NE(e.path().filename().string().rfind("FK_", 0), 0u) << e.path();
}

TEST_F(FeedbackTest, TheAppIsToldWhatTheRecordsHoldAfterTheFeedback) {
    auto rec = Declared("202611");
    // Drops what the earlier steps sent, so that the one context counted below belongs to the
    // feedback.
    app_->contexts.clear();
    const std::string n = rec->GetWYSBH();
    ASSERT_EQ(NetFeedback({rec}, {FeedbackFile(n, Accepted(n, "150.5"))}), 0) << Message();
    ASSERT_EQ(app_->contexts.size(), 1u);
    // The tax is the 150.5 of the answer and not the 180 that was generated. The app's code for
    // success is 4, while an accepted record is stored with SBZT 3, so the two must not be
    // compared directly.
    EXPECT_NE(app_->contexts[0].find("\"sbse\":\"150.5\",\"sbzt\":\"4\",\"sbztmc\":\"申报成功\""), std::string::npos)
        << app_->contexts[0];
    // With SyncOff set the feedback still returns 0 but tells the app nothing.
    Set("SyncOff", "1");
    app_->contexts.clear();
    ASSERT_EQ(NetFeedback({Stored("202611")}, {}), 0) << Message();
    EXPECT_TRUE(app_->contexts.empty());
}

TEST_F(FeedbackTest, AHostCallFailingAnywhereLeavesTheRowsUnchangedOrApplied) {
    // The employees start with DJBZ 1, so that the change to 0 made by zrrxx.xml can be seen in
    // applied().
    auto rec = Generated("202611", 1);
    ASSERT_EQ(service_->Declare(Condition(0).get(), Select({rec}).get(), nullptr), 0) << Message();
    const std::string n = rec->GetWYSBH();
    TMembers members = Accepted(n, "180");
    // The identity number ends in 2 and is the one GeneratedMonth gave to employee 2, which is why
    // applied() looks at NSRID 2.
    members.push_back({"zrrxx.xml", ZrrxxDoc(kAgentSbh, {{"201", "110101199001010002", "91330100MA0000000X"}})});
    const std::string file = FeedbackFile(n, members);
    const std::string before = Rows();
    // Copies of both tables as they stand after the declaration; putBack refills the tables from
    // them before each run.
    Exec("CREATE TEMP TABLE SBZB_BEFORE AS SELECT * FROM SBZB");
    Exec("CREATE TEMP TABLE NSR_BEFORE AS SELECT * FROM NSRJCXXZB");
    // Needed because a run may end in success and change the rows. The reload at the end matters
    // as much as the SQL, which goes past the service's own list of records.
    auto putBack = [&] {
        Exec("DELETE FROM SBZB");
        Exec("INSERT INTO SBZB SELECT * FROM SBZB_BEFORE");
        Exec("DELETE FROM NSRJCXXZB");
        Exec("INSERT INTO NSRJCXXZB SELECT * FROM NSR_BEFORE");
        Records()->ReloadDeclareInfoList();
    };
    // One check for each kind of change the file brings: the state, the debit, the feedback text
    // and the employee's registration.
    auto applied = [&] {
        EXPECT_EQ(Column("202611", "SBZT"), "3");
        EXPECT_EQ(Column("202611", "JKZT"), "1");
        EXPECT_EQ(Column("202611", "SBFKXX"), "申报成功。");
        auto q = host_.Host().DB()->NewQuery("SELECT NSRSBH || ':' || DJBZ FROM NSRJCXXZB WHERE NSRID = 2");
        ASSERT_TRUE(q->Open());
        EXPECT_EQ(q->AsString(0), "91330100MA0000000X:0");
    };

    test::TFaultScope faults(host_.Host());
    ComPtr<IDeclareInfo> record;
    int32_t result = 0;
    int64_t refused = 0;
    test::TFaultRun op{
        .prepare =
            [&] {
                putBack();
                // Looked up after putBack, so that the run gets a record matching the restored
                // rows.
                record = Stored("202611");
            },
        .run = [&](int64_t) { result = NetFeedback({record}, {file}); },
        .check =
            [&](int64_t call) {
                SCOPED_TRACE("failing call " + std::to_string(call));
                if (result == 0) {
                    // A call the run can do without (a stored row read back,
                    // the operators' refresh, the app's contexts): the file
                    // is applied in full.
                    applied();
                    return;
                }
                ++refused;
                // A refusal must leave the rows as they were and name a reason. Code 2 is excluded
                // because it announces a result file, which belongs to a success.
                EXPECT_EQ(Rows(), before);
                EXPECT_NE(Code(), 0);
                EXPECT_NE(Code(), 2);
            }};
    // The database: the transaction, the four writes, the summary's read
    // and the commit each fail the file.
    refused = 0;
    EXPECT_GT(test::FailEachCallInTurn(faults.db, op), 10);
    EXPECT_EQ(result, 0) << Message();
    applied();
    // Seven is the sum of the steps named above: one transaction, four writes, one read and one
    // commit. The other calls that were made to fail are ones the run can do without.
    EXPECT_GE(refused, 7);
    // The records' two stores each fail the file.
    refused = 0;
    EXPECT_EQ(test::FailEachCallInTurn(faults.records, op), 2);
    EXPECT_EQ(refused, 2);
    // The extraction fails the file; the result text file comes after the
    // commit, so the file stays applied without it.
    refused = 0;
    EXPECT_EQ(test::FailEachCallInTurn(faults.base, op), 2);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(result, 0) << Message();
    // The request that fails brings no answer: nothing is applied.
    refused = 0;
    // One call fails and one run is refused, yet result is 0 afterwards: the last run goes through
    // without a failure, which shows that the fault left nothing behind.
    EXPECT_EQ(test::FailEachCallInTurn(faults.net, op), 1);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(result, 0) << Message();
}

}  // namespace
}  // namespace taxdecl::test
