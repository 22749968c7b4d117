// Network feedback: the request, the answer files applied to the records,
// the feedback text, and the record values each declaration result sets.
#include <gtest/gtest.h>

#include <libxml/parser.h>

#include "tests/declare/feedback_fixture.h"

namespace taxdecl::test {
namespace {

// Checks network feedback from both ends: the request that goes out through net_, and what the
// answer files do to the records and to the result text. Tests that need a record declare its
// month first; NetFeedback then queues the answer files, runs the service on channel 0 and returns
// its result. net_ keeps the requests and their bytes, so they can be examined after the request
// document itself has been deleted. The two constants are the 66-character rules of the feedback
// text.
const std::string kSep(66, '-');
const std::string kStars(66, '*');

TEST_F(FeedbackTest, AnAcceptedDeclarationIsAppliedAndItsAccountShown) {
    auto rec = Declared("202611");
    ASSERT_TRUE(rec);
    const std::string n = rec->GetWYSBH();
    // 180 is already due before feedback, so the answer confirms this amount; the debit of 180
    // then leaves 180 - 180 = 0.00 in the summary.
    ASSERT_EQ(rec->GetYKKJE(), Currency::FromYuan(180));
    auto view = MakeCom<TRecordingView>();
    ASSERT_EQ(NetFeedback({rec}, {HeadFile(), FeedbackFile(n, Accepted(n, "180.00"))}, view.get()), 0)
        << Message();

    // The blocks stand in the order of the zip's members: declaration, debit, then the summary
    // that fkxx.xml asks for. The head file adds nothing to the text.
    EXPECT_EQ(ResultText(), "“获取反馈”操作完成。\r\n"
                            "\r\n【扣缴所得税报告表】\r\n"
                            "\r\n" + kSep + "\r\n申报反馈信息如下：\r\n所得月份：2026年11月\r\n申报反馈信息：申报成功。\r\n"
                            "\r\n" + kSep + "\r\n扣款反馈信息如下：\r\n所得月份：2026年11月\r\n扣款成功。\r\n"
                            "\r\n所得月份：2026年11月\r\n申报结果：申报成功\r\n"
                            "扣款结果：应扣款金额：180.00，已扣款金额：180.00，未扣款金额：0.00\r\n"
                            "\r\n" + kStars);
    auto stored = Stored("202611");
    EXPECT_EQ(stored->GetSBZT(), 3);
    EXPECT_EQ(stored->GetSBBZ(), 2);
    EXPECT_EQ(stored->GetZTZT(), 7);
    EXPECT_EQ(stored->GetJKZT(), 1);
    EXPECT_EQ(stored->GetYKKJE(), Currency::FromYuan(180));
    EXPECT_EQ(stored->GetYKJE(), Currency::FromYuan(180));
    EXPECT_EQ(stored->GetSBFKXX(), "申报成功。");
    EXPECT_EQ(stored->GetKKFKXX(), "扣款成功。");
    EXPECT_EQ(stored->GetFKLYXX(), "FK");
    EXPECT_EQ(stored->GetFKQD(), 0);
    EXPECT_GT(stored->GetFKSJ(), start_);
    EXPECT_EQ(stored->GetWYSBH(), n);
    EXPECT_FALSE(stored->IsAwaitingFeedback());
    // Each entry joins the two texts of one start of the progress view; the general step starts
    // before the network step.
    EXPECT_EQ(view->begins, (std::vector<std::string>{"正在获取反馈，请稍等|进度", "正在网络获取反馈信息，请稍等|进度"}));
    EXPECT_EQ(view->position, 100);
    EXPECT_GE(view->ends, 1);
}


// The request lists its records in the order of selection, joined by commas, and each list has one
// entry per record: a record without a void request still takes its place, as "N".
TEST_F(FeedbackTest, TheRequestNamesEveryRecordAndCarriesTheGbkDocument) {
    auto oct = Declared("202610");
    auto nov = Declared("202611");
    ASSERT_TRUE(oct && nov);
    // The second has a feedback reference and a void request awaiting the
    // authority.
    Exec("UPDATE SBZB SET FKBS = 'R-11' WHERE SDYF = '202611'");
    // Number and record ID are copied from the November row, which ties QQ-7 to that month and
    // leaves October without a void request.
    Exec("INSERT INTO SBZFXX (SBZBID, KJYWRID, WYSBH, QQID, SDYF, ZT) SELECT ID, KJYWRID, WYSBH, 'QQ-7', SDYF, 2 "
         "FROM SBZB WHERE SDYF = '202611'");
    // The name mixes characters that must be escaped in an XML attribute with Chinese ones that
    // must survive GBK.
    Exec("UPDATE KJYWRXX SET KJYWRMC = 'A&B \"公司\" <一>', SWDJZH = '330100123' WHERE KJYWRID = " +
         std::to_string(agentId_));
    // Drops what declaring the two months recorded, so the size checks below count the feedback
    // request alone.
    net_->sent.clear();
    net_->sentBytes.clear();
    // The records are read again because the updates above went straight to the database. The
    // empty file list stands for an answer with nothing in it, which is still a success.
    ASSERT_EQ(NetFeedback({Stored("202610"), Stored("202611")}, {}), 0) << Message();

    ASSERT_EQ(net_->sent.size(), 1u);
    const auto& r = net_->sent[0];
    EXPECT_EQ(r.tranId, "6022");
    EXPECT_EQ(r.wysbh, NumberOf("202610") + "," + NumberOf("202611"));
    EXPECT_EQ(r.refs, "123,R-11");
    EXPECT_EQ(r.voids, "N,QQ-7");
    // One document serves both records and is named after the second one selected.
    EXPECT_EQ(r.fileName, NumberOf("202611") + ".zip");
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].first, NumberOf("202611") + ".zip");
    EXPECT_EQ(r.files[0].second.rfind(WorkDir() + "Request_6022_", 0), 0u) << r.files[0].second;
    EXPECT_FALSE(std::filesystem::exists(r.files[0].second)) << "the request document is left behind";

    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB>  <QQIDFK>    <BTXX KJYWRBM=\"" + std::string(kAgentSbh) +
        "\" KJYWRMC=\"A&amp;B &quot;公司&quot; &lt;一&gt;\" SWDJZH=\"330100123\" FFYF=\"\" QQRQ=\"2026-12-15\" "
        "WJLX=\"20\" FILEVERSION=\"1.02\" />    <QQID></QQID>    <SLID></SLID>    <SBLX></SBLX>    <SBCS></SBCS>  "
        "</QQIDFK></DZSBB>";
    ASSERT_EQ(net_->sentBytes.size(), 1u);
    // A failed conversion turns into "(not GBK)", so the comparison reports it instead of reading
    // an empty optional.
    EXPECT_EQ(GbkToUtf8(net_->sentBytes[0]).value_or("(not GBK)"), expected);
    // Well formed, and the name reads back as it is.
    xmlDocPtr doc = xmlReadMemory(net_->sentBytes[0].data(), static_cast<int>(net_->sentBytes[0].size()), "r", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ASSERT_TRUE(doc);
    // The blanks between the elements are parsed as text nodes, so both walks step over them: this
    // one to QQIDFK, the next to BTXX.
    xmlNodePtr btxx = xmlDocGetRootElement(doc)->children;
    while (btxx && btxx->type != XML_ELEMENT_NODE) btxx = btxx->next;
    for (btxx = btxx->children; btxx && btxx->type != XML_ELEMENT_NODE; btxx = btxx->next) {
    }
    ASSERT_TRUE(btxx);
    xmlChar* name = xmlGetProp(btxx, reinterpret_cast<const xmlChar*>("KJYWRMC"));
    // libxml2 hands out UTF-8 whatever the document's encoding, so the value compares directly
    // with the literal.
    EXPECT_STREQ(reinterpret_cast<const char*>(name), "A&B \"公司\" <一>");
    // xmlGetProp returns a copy that the caller frees apart from the document.
    xmlFree(name);
    xmlFreeDoc(doc);
    // Nothing answered: the text says the run is done.
    EXPECT_EQ(ResultText(), "“获取反馈”操作完成。\r\n");
}

// Lower case and a leading blank both still count as the head file. Neither is treated as
// feedback, so the state stays 5 and the text holds its first line alone.
TEST_F(FeedbackTest, OnlyTheHeadFileOfTheAnswerIsSkippedWhateverItsCase) {
    auto rec = Declared("202611");
    ASSERT_EQ(NetFeedback({rec}, {HeadFile("sb_head.xml"), HeadFile(" SB_HEAD.XML")}), 0) << Message();
    EXPECT_EQ(ResultText(), "“获取反馈”操作完成。\r\n");
    EXPECT_EQ(Stored("202611")->GetSBZT(), 5);
}

TEST_F(FeedbackTest, AnEmptySelectionIsRefused) {
    auto c = service_->CreateCondition();
    // An empty selection is refused here before anything is sent, while a media run passes one as
    // a matter of course.
    EXPECT_EQ(service_->Feedback(c.get(), Select({}).get(), nullptr), -1);
    EXPECT_EQ(Code(), 1);
    EXPECT_EQ(Message(), "请选择待反馈的报表！");
    EXPECT_TRUE(Logged("请选择待反馈的报表！"));
    EXPECT_TRUE(net_->sent.empty());
}

TEST_F(FeedbackTest, AnAnswerThatDidNotReachTheAuthorityChangesNothing) {
    auto rec = Declared("202611");
    const std::string before = Rows();
    for (int32_t code : {-1, 8001, 9001, 9002, 9999}) {
        SCOPED_TRACE(code);
        net_->answers = {code};
        const std::string n = rec->GetWYSBH();
        // The queued files would accept the declaration, so unchanged rows show that a failing
        // code keeps them from being applied.
        EXPECT_EQ(NetFeedback({rec}, {FeedbackFile(n, Accepted(n, "180"))}), -1);
        EXPECT_EQ(Code(), code);
        EXPECT_EQ(Message(), "局端拒绝：代码" + std::to_string(code));
        EXPECT_EQ(Rows(), before);
    }
}

}  // namespace
}  // namespace taxdecl::test
