// The answer to a pending void request and the authority's new
// identification numbers, both carried by a declaration's feedback file.
#include <gtest/gtest.h>

#include "tests/declare/feedback_fixture.h"

namespace taxdecl::test {
namespace {

// Feeds the declaring service feedback files that settle a void request or hand out new
// identification numbers, and checks what they leave behind. The tests set up a declared month,
// build XML documents, pack them with FeedbackFile and pass them to NetFeedback. They then compare
// the stored columns and the exact text shown to the user. Where a file must fail, Rows() is taken
// beforehand and has to come back unchanged. The two rulers are part of the compared texts, so
// their length of 66 counts.
const std::string kSep(66, '-');
const std::string kStars(66, '*');

// Fixture for a month with one open request. VoidColumns reads the first row of SBZFXX without a
// filter, so a test that seeds a second request has to change that query.
class VoidAnswerTest : public FeedbackTest {
protected:
    // An accepted month with a void request sent and awaiting the answer.
    ComPtr<IDeclareInfo> AcceptedWithVoidRequest(const std::string& sdyf) {
        auto rec = Declared(sdyf);
        // An empty pointer reaches the caller when the declaration itself failed, and no SQL runs
        // then.
        if (!rec) return {};
        Exec("UPDATE SBZB SET SBZT = 3, JKZT = 3 WHERE SDYF = '" + sdyf + "'");
        // Copying from SBZB keeps agent, month and WYSBH equal to the declaration's; the refusal
        // cases below depend on that match. Only the request number QQ-7 and ZT 2 are set here.
        Exec("INSERT INTO SBZFXX (SBZBID, KJYWRID, WYSBH, QQID, SDYF, BBLB, ZT) SELECT ID, KJYWRID, WYSBH, 'QQ-7', SDYF, "
             "BBLB, 2 FROM SBZB WHERE SDYF = '" + sdyf + "'");
        // The statements above changed the tables behind rec, so the record is fetched again.
        return Stored(sdyf);
    }
    std::string VoidColumns() {
        // Comparing YDSJ with the empty string gives 1 or 0, which shows whether the column was
        // filled without fixing its value.
        auto q = host_.Host().DB()->NewQuery("SELECT ZT, FKXX, YDSJ <> '' FROM SBZFXX");
        EXPECT_TRUE(q->Open() && !q->Eof());
        return q->AsString(0) + "|" + q->AsString(1) + "|" + q->AsString(2);
    }
};

TEST_F(VoidAnswerTest, APendingRequestAwaitsFeedbackAndTakesTheAuthoritysAnswer) {
    auto rec = AcceptedWithVoidRequest("202611");
    ASSERT_TRUE(rec);
    // Both checks run before any feedback, so the false at the end of the test is a change and not
    // a default.
    EXPECT_EQ(rec->GetZTZT(), 7);
    EXPECT_TRUE(rec->IsAwaitingFeedback());
    const std::string n = rec->GetWYSBH();
    // The last argument of ZffkDoc is the SFCG value. With WYSBH and QQ-7 both matching, SFCG 1
    // takes ZT from the seeded 2 to 1.
    auto file = FeedbackFile(n, {{"s.xml", SbfkDoc({{n, "1", "申报成功。"}})}, {"z.xml", ZffkDoc(n, "QQ-7", "作废成功", "1")}});
    ASSERT_EQ(NetFeedback({rec}, {file}), 0) << Message();
    EXPECT_EQ(net_->sent.back().voids, "QQ-7");
    EXPECT_EQ(VoidColumns(), "1|作废成功|1");
    // The void answer is shown; the declaration's own account is not.
    EXPECT_EQ(ResultText(), "“获取反馈”操作完成。\r\n\r\n【扣缴所得税报告表】\r\n"
                            "\r\n" + kSep + "\r\n作废反馈信息如下：\r\n所得月份：2026年11月\r\n作废反馈信息：作废成功\r\n"
                            "\r\n" + kStars);
    EXPECT_FALSE(Stored("202611")->IsAwaitingFeedback());
}

// The authority voided the declaration: the declaration row (sfcg 6)
// voids the month's first declaration, the void answer settles the
// request, and a debit document after the row changes no record.
TEST_F(VoidAnswerTest, AVoidedDeclarationLeavesTheMonthGeneratedBesideItsVoidedRow) {
    // The amendment service is reached through the host's declaration manager.
    host_.Host().Factory()->RegisterService(IDeclareManager::IID, manager_.get());
    auto rec = AcceptedWithVoidRequest("202611");
    ASSERT_TRUE(rec);
    const std::string n = rec->GetWYSBH();
    // A text unlike the one in k.xml: had the debit document been applied, its own message would
    // stand here instead.
    Exec("UPDATE SBZB SET KKFKXX = 'paid before' WHERE SDYF = '202611'");
    auto file = FeedbackFile(n, {{"s.xml", SbfkDoc({{n, "6", "作废成功。"}})},
                                 {"k.xml", KkfkDoc({{n, "1", "扣款成功。", "9", "9"}})},
                                 {"z.xml", ZffkDoc(n, "QQ-7", "作废成功。", "1")}});
    // Fetched again because the payment text was written after rec was read.
    ASSERT_EQ(NetFeedback({Stored("202611")}, {file}), 0) << Message();
    EXPECT_EQ(VoidColumns(), "1|作废成功。|1");
    // Each row becomes one colon-separated text, in ID order, ending in 1 if it carries the number
    // n. A NULL in one of the columns would make the whole text NULL and drop the row from the
    // list.
    auto q = host_.Host().DB()->NewQuery(
        "SELECT group_concat(XZCS || ':' || SBBZ || ':' || SBZT || ':' || JKZT || ':' || KKFKXX || ':' || SBFKXX || "
        "':' || (WYSBH = '" + n + "'), ',') FROM (SELECT * FROM SBZB WHERE SDYF = '202611' ORDER BY ID)");
    ASSERT_TRUE(q->Open());
    // The voided row keeps its payment; the new record is generated, not
    // paid, under the same number.
    EXPECT_EQ(q->AsString(0), "0:3:3:3:paid before:作废成功。:1,0:1:6:0::作废成功。:1");
    // Both rows now have XZCS 0, so this also checks that the lookup returns the new row (SBBZ 1)
    // and not the voided one (SBBZ 3).
    auto current = Stored("202611");
    ASSERT_TRUE(current);
    EXPECT_EQ(current->GetSBBZ(), 1);
    EXPECT_EQ(current->GetSBZT(), 6);
    EXPECT_EQ(current->GetZTZT(), 3);
    EXPECT_FALSE(current->IsAwaitingFeedback());
    EXPECT_EQ(ResultText(), "“获取反馈”操作完成。\r\n\r\n【扣缴所得税报告表】\r\n"
                            "\r\n" + kSep + "\r\n作废反馈信息如下：\r\n所得月份：2026年11月\r\n作废反馈信息：作废成功。\r\n"
                            "\r\n" + kStars);
}

TEST_F(VoidAnswerTest, AnAnswerWithoutVoidFeedbackMeansTheRequestNeverArrived) {
    auto rec = AcceptedWithVoidRequest("202611");
    const std::string n = rec->GetWYSBH();
    ASSERT_EQ(NetFeedback({rec}, {FeedbackFile(n, {{"s.xml", SbfkDoc({{n, "1", "申报成功。"}})}})}), 0) << Message();
    // ZT goes from 2 to -1, while FKXX and YDSJ stay empty because no answer was there to copy
    // from.
    EXPECT_EQ(VoidColumns(), "-1||0");
    EXPECT_EQ(ResultText(), "“获取反馈”操作完成。\r\n\r\n【扣缴所得税报告表】\r\n"
                            "\r\n" + kSep + "\r\n作废反馈信息如下：\r\n"
                            "作废反馈信息：由于网络原因，税局尚未收到您的作废请求，本次作废失败。\r\n" + kStars);
}

TEST_F(VoidAnswerTest, AVoidAnswerForAnotherRequestIsRefused) {
    auto rec = AcceptedWithVoidRequest("202611");
    const std::string n = rec->GetWYSBH();
    struct TCase {
        std::string document, text;
        int32_t code;
    };
    // The first three documents are turned down with code 1 and a text inside the void section:
    // wrong request number, wrong WYSBH, no content. The last matches in both numbers but has an
    // SFCG that is not an integer, which ends in code 1000001 and a message of its own.
    const TCase cases[] = {
        {ZffkDoc(n, "QQ-8", "x", "1"), "校验出错，反馈和本地ZFPCH不匹配。", 1},
        {ZffkDoc("SB0603_other", "QQ-7", "x", "1"), "校验出错，反馈和本地WYSBH不匹配。", 1},
        {"<taxML><zffk/></taxML>", "处理申报反馈信息出错！具体信息：申报反馈文件非法！", 1},
        {ZffkDoc(n, "QQ-7", "x", "成功"), "", 1000001},
    };
    // Taken once for all cases: as each refusal must change nothing, the next case starts from the
    // same rows and can reuse rec.
    const std::string before = Rows();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NetFeedback({rec}, {FeedbackFile(n, {{"z.xml", c.document}})}), -1);
        EXPECT_EQ(Code(), c.code);
        if (c.code == 1)
            EXPECT_NE(Message().find("作废反馈信息如下：\r\n" + c.text), std::string::npos) << Message();
        else
            EXPECT_EQ(Message(), "[TDeclareFeedback.SaveHQFKXX]作废反馈的SFCG[成功]不是整数");
        EXPECT_EQ(Rows(), before);
    }
}

TEST_F(FeedbackTest, IdentificationNumbersChangeByIdentityDocument) {
    auto rec = Declared("202611");
    const std::string n = rec->GetWYSBH();
    // Full-width digits and lower-case letters are the host's to normalise.
    auto update = ZrrxxDoc(kAgentSbh, {{"201", "１１０１０１１９９００１０１０００１", " 91330100ma00000001 "},
                                      {"201", "110101199001019999", "91330100MA00000099"}});
    auto file = FeedbackFile(n, {{"s.xml", SbfkDoc({{n, "1", "申报成功。"}})}, {"z.xml", update}});
    ASSERT_EQ(NetFeedback({rec}, {file}), 0) << Message();
    auto q = host_.Host().DB()->NewQuery("SELECT NSRSBH FROM NSRJCXXZB ORDER BY NSRID");
    ASSERT_TRUE(q->Open());
    // The full-width identity number found its person, and the new number was stored without its
    // spaces and in upper case.
    EXPECT_EQ(q->AsString(0), "91330100MA00000001");
    q->Next();
    // The second entry matched nobody, so the other person stays without a number; hence two
    // counted and one updated in the text below.
    EXPECT_EQ(q->AsString(0), "");
    EXPECT_EQ(ResultText(), "“获取反馈”操作完成。\r\n\r\n【扣缴所得税报告表】\r\n"
                            "\r\n" + kSep + "\r\n申报反馈信息如下：\r\n所得月份：2026年11月\r\n申报反馈信息：申报成功。\r\n"
                            "\r\n\r\n" + kSep + "\r\n更新纳税人识别号结果如下：\r\n一共2个人，成功更新1个人。\r\n"
                            "\r\n" + kStars);
}

TEST_F(FeedbackTest, AnUpdateForAnotherAgentRollsTheWholeFileBack) {
    auto rec = Declared("202611");
    const std::string n = rec->GetWYSBH();
    const std::string before = Rows();
    struct TCase {
        std::string document, message;
    };
    // One wrong agent, one document without zrrxxbody and one with a foreign root element. The
    // last two share a message, so the trace does not tell them apart.
    const TCase cases[] = {
        {ZrrxxDoc("91110000OTHER0001", {{"201", "110101199001010001", "X"}}), "该文件不属于当前扣缴义务人！"},
        {"<taxML><zrrxx><zrrxxtitle/></zrrxx></taxML>", "XML文件格式不正确！"},
        {"<other><zrrxx><zrrxxtitle/><zrrxxbody/></zrrxx></other>", "XML文件格式不正确！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The valid s.xml stands beside the bad document, so unchanged rows prove that the
        // declaration's answer is undone as well.
        auto file = FeedbackFile(n, {{"s.xml", SbfkDoc({{n, "1", "申报成功。"}})}, {"z.xml", c.document}});
        EXPECT_EQ(NetFeedback({rec}, {file}), -1);
        EXPECT_EQ(Code(), 1);
        EXPECT_NE(Message().find("更新纳税人识别号结果如下：\r\n" + c.message + "\r\n\r\n" + kStars), std::string::npos)
            << Message();
        EXPECT_EQ(Rows(), before);
    }
    // No taxpayers at all: nothing to update, and no failure.
    auto file = FeedbackFile(n, {{"z.xml", ZrrxxDoc(kAgentSbh, {})}});
    ASSERT_EQ(NetFeedback({rec}, {file}), 0) << Message();
    EXPECT_NE(ResultText().find("更新纳税人识别号结果如下：\r\n一共0个人，成功更新0个人。\r\n"), std::string::npos);
}

}  // namespace
}  // namespace taxdecl::test
