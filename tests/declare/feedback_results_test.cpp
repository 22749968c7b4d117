// What each declaration and debit result does to the record, and the
// summary's amounts.
#include <gtest/gtest.h>

#include "frame/f_DeclareCodes.h"
#include "tests/declare/feedback_fixture.h"

namespace taxdecl::test {
namespace {

// Feeds declaration and debit results through network feedback and checks the values each leaves
// in the record. The two table tests declare a new month per case, send a zip with a single
// document, then read the record back, so no case inherits another's state. The other tests cover
// the small-tax switch, the taxpayer registrations, and zips in which a summary document follows
// the results it reports on.
struct TDeclarationCase {
    const char* sfcg;
    bool media;
    // Values expected after feedback; a network declaration starts with SBZT 5, one on media with
    // 0.
    int32_t sbbz, sbzt, jkzt;
    // renumbered means the number gets a new time stamp; changed means the feedback text, its
    // source and its time are stored.
    bool renumbered, changed;
};

TEST_F(FeedbackTest, EachDeclarationResultMovesTheRecordAsTheVocabularySays) {
    // "0", an unknown code such as "x1", and "7" for a network declaration all reject: 1/4/0 and a
    // new number. "3" is accepted like "1" but with JKZT 3. "9", and "7" for a media declaration,
    // leave the record alone. Blanks around a code are ignored, so " 2 " acts as "2".
    const TDeclarationCase cases[] = {
        // sfcg  media  sbbz sbzt jkzt renumbered changed
        {"0", false, 1, 4, 0, true, true},     {"1", false, 2, 3, 0, false, true},
        {"2", false, 2, 5, 0, false, true},    {"3", false, 2, 3, 3, false, true},
        {"7", false, 1, 4, 0, true, true},     {"7", true, 2, 0, 0, false, false},
        {"9", false, 2, 5, 0, false, false},   {"x1", false, 1, 4, 0, true, true},
        {" 2 ", false, 2, 5, 0, false, true},  {"0", true, 1, 4, 0, true, true},
    };
    int month = 1;
    for (const auto& c : cases) {
        const int m = month++;
        const std::string sdyf = "2026" + std::string(m < 10 ? "0" : "") + std::to_string(m);
        SCOPED_TRACE(std::string("sfcg ") + c.sfcg + (c.media ? " media " : " network ") + sdyf);
        // Just the channel of the declaration varies. The feedback comes over the network in each
        // case, so the two "7" rows differ because of the record and not because of the run.
        auto rec = c.media ? DeclaredOnMedia(sdyf) : Declared(sdyf);
        ASSERT_TRUE(rec);
        const std::string n = rec->GetWYSBH();
        auto file = FeedbackFile(n, {{"sbfk.xml", SbfkDoc({{n, c.sfcg, "反馈" + sdyf}})}});
        // A rejected declaration is still a successful run, so 0 is expected for each code.
        ASSERT_EQ(NetFeedback({rec}, {file}), 0) << Message();
        auto s = Stored(sdyf);
        EXPECT_EQ(s->GetSBBZ(), c.sbbz);
        EXPECT_EQ(s->GetSBZT(), c.sbzt);
        EXPECT_EQ(s->GetJKZT(), c.jkzt);
        EXPECT_EQ(s->GetSBFKXX(), c.changed ? "反馈" + sdyf : "");
        EXPECT_EQ(s->GetFKLYXX(), c.changed ? "FK" : "");
        EXPECT_EQ(s->GetFKSJ() > start_, c.changed);
        auto before = ParseWysbh(n), after = ParseWysbh(s->GetWYSBH());
        ASSERT_TRUE(before && after) << s->GetWYSBH();
        if (c.renumbered) {
            EXPECT_NE(after->Stamp, before->Stamp);
            EXPECT_EQ(after->Stamp.size(), 17u);
            // Puts the old stamp back into the new number; getting the original again proves that
            // the other fields were kept.
            EXPECT_EQ(ReplaceWysbhStamp(s->GetWYSBH(), before->Stamp), n) << "more than the time field changed";
        } else {
            EXPECT_EQ(s->GetWYSBH(), n);
        }
        // The text is shown also when nothing changes.
        EXPECT_NE(ResultText().find("申报反馈信息：反馈" + sdyf + "\r\n"), std::string::npos);
    }
}

// The switch decides JKZT alone: with 1.00 yuan due it ends at 3 when on and 0 when off, while
// SBZT becomes 3 both times.
TEST_F(FeedbackTest, SmallTaxIsNothingToPayOnlyWithTheHostSwitchOn) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        const std::string sdyf = on ? "202611" : "202610";
        Set("SmallTaxSwitch", on ? "1" : "0");
        auto rec = Declared(sdyf);
        ASSERT_TRUE(rec);
        // 1.00 yuan is still small tax.
        Exec("UPDATE SBZB SET YKKJE = 1 WHERE SDYF = '" + sdyf + "'");
        const std::string n = rec->GetWYSBH();
        // Stored reads the record again, so the selection carries the 1 yuan just written and not
        // the amount rec was loaded with.
        ASSERT_EQ(NetFeedback({Stored(sdyf)}, {FeedbackFile(n, {{"s.xml", SbfkDoc({{n, "1", "成功"}})}})}), 0)
            << Message();
        EXPECT_EQ(Stored(sdyf)->GetJKZT(), on ? 3 : 0);
        EXPECT_EQ(Stored(sdyf)->GetSBZT(), 3);
    }
}

TEST_F(FeedbackTest, AnAcceptedDeclarationTakesTheRegistrationsItCarried) {
    auto rec = Generated("202611", 1);
    ASSERT_TRUE(rec);
    ASSERT_EQ(service_->Declare(Condition(0).get(), Select({rec}).get(), nullptr), 0) << Message();
    // Gives taxpayer 2 the number of another declaration. Acceptance goes by DJWYSBH, so taxpayer
    // 1 ends with DJBZ 0 while taxpayer 2 keeps 1.
    Exec("UPDATE NSRJCXXZB SET DJWYSBH = 'SB0603_other' WHERE NSRID = 2");
    const std::string n = rec->GetWYSBH();
    ASSERT_EQ(NetFeedback({Stored("202611")}, {FeedbackFile(n, {{"s.xml", SbfkDoc({{n, "1", "成功"}})}})}), 0)
        << Message();
    auto q = host_.Host().DB()->NewQuery("SELECT NSRID, DJBZ, DJWYSBH FROM NSRJCXXZB ORDER BY NSRID");
    ASSERT_TRUE(q->Open());
    std::string got;
    for (; !q->Eof(); q->Next()) got += q->AsString(0) + ":" + q->AsString(1) + ":" + q->AsString(2) + " ";
    EXPECT_EQ(got, "1:0:" + n + " 2:1:SB0603_other ");
}

// ykkhj and ykje are the amounts as text, just as the document carries them. due and paid count
// ten-thousandths of a yuan, so "180.00" is 1800000.
struct TDebitCase {
    const char *sfcg, *ykkhj, *ykje;
    int32_t jkzt;
    int64_t due, paid;  // scaled
};

TEST_F(FeedbackTest, DebitResultsAndAmountsAreStoredExactly) {
    // A debit below one yuan is stored as 0: "0.99999" is cut to 9999, which is under 10000. With
    // "1", JKZT is 3 if the amount due is 0 and 1 otherwise, even when the paid amount was
    // dropped. Cutting goes toward zero, so "-0.00019" becomes -1 and not -2, and being nonzero it
    // still gives JKZT 1.
    const TDebitCase cases[] = {
        {"1", "0", "0.50", 3, 0, 0},                 // nothing due, under a yuan debited: paid nothing
        {"1", "0.29", "0.29", 1, 2900, 0},           // exact decimal, not 0.2899
        {"1", "180.00", "180.00", 1, 1800000, 1800000},
        {"2", "12.34567", "1", 2, 123456, 10000},    // digits past the fourth dropped
        {"1", "100", "120", 1, 1000000, 1200000},
        {"0", "x", "1e3", 0, 0, 0},                  // not numbers: 0
        {"1", "-0.00019", "0.99999", 1, -1, 0},
    };
    int month = 1;
    for (const auto& c : cases) {
        // The fixed "20260" leaves room for one digit, so the table can hold at most nine cases.
        const std::string sdyf = "20260" + std::to_string(month++);
        SCOPED_TRACE(std::string(c.sfcg) + " " + c.ykkhj + " " + c.ykje);
        auto rec = Declared(sdyf);
        ASSERT_TRUE(rec);
        const std::string n = rec->GetWYSBH();
        auto file = FeedbackFile(n, {{"k.xml", KkfkDoc({{n, c.sfcg, "扣款" + sdyf, c.ykkhj, c.ykje}})}});
        ASSERT_EQ(NetFeedback({rec}, {file}), 0) << Message();
        auto s = Stored(sdyf);
        EXPECT_EQ(s->GetJKZT(), c.jkzt);
        EXPECT_EQ(s->GetYKKJE().Scaled(), c.due);
        EXPECT_EQ(s->GetYKJE().Scaled(), c.paid);
        EXPECT_EQ(s->GetKKFKXX(), "扣款" + sdyf);
        EXPECT_EQ(s->GetSBZT(), 5) << "a debit leaves the declaration state";
        // substr(5) is the last digit of the month, so 202603 is looked for as 2026年03月.
        EXPECT_NE(ResultText().find("扣款反馈信息如下：\r\n所得月份：2026年0" + sdyf.substr(5) + "月\r\n扣款" + sdyf +
                                    "\r\n"),
                  std::string::npos);
    }
    // 202602 is the second case; its amount due is read as text to show that the column holds 0.29
    // itself and no binary approximation.
    EXPECT_EQ(Column("202602", "YKKJE"), "0.29");
}

TEST_F(FeedbackTest, TheSummaryShowsTheStoredAmountsAndNeverANegativeRest) {
    auto rec = Declared("202611");
    const std::string n = rec->GetWYSBH();
    auto file = FeedbackFile(n, {{"s.xml", SbfkDoc({{n, "1", "成功"}})},
                                 {"k.xml", KkfkDoc({{n, "1", "扣款", "100", "120"}})},
                                 {"f.xml", FkxxDoc(n)}});
    ASSERT_EQ(NetFeedback({rec}, {file}), 0) << Message();
    EXPECT_NE(ResultText().find("\r\n所得月份：2026年11月\r\n申报结果：申报成功\r\n"
                                "扣款结果：应扣款金额：100.00，已扣款金额：120.00，未扣款金额：0.00\r\n"),
              std::string::npos)
        << ResultText();
}

// The summary document names a number that no selected record has. The check message then stands
// in place of the declaration text that s.xml would have shown, yet the run returns 0.
TEST_F(FeedbackTest, ASummaryOfAnUnknownNumberReplacesTheDocumentsAccount) {
    auto rec = Declared("202611");
    const std::string n = rec->GetWYSBH();
    auto file = FeedbackFile(n, {{"s.xml", SbfkDoc({{n, "1", "成功"}})}, {"f.xml", FkxxDoc("SB0603_unknown")}});
    ASSERT_EQ(NetFeedback({rec}, {file}), 0) << Message();
    // Comparing the whole text, not a part of it, proves that the declaration's account is gone.
    EXPECT_EQ(ResultText(), "“获取反馈”操作完成。\r\n\r\n【扣缴所得税报告表】\r\n"
                            "本地校验信息：局端反馈信息与本次申报信息不符，请联系服务商！\r\n" +
                                std::string(66, '*'));
    EXPECT_EQ(Stored("202611")->GetSBZT(), 3) << "the declaration row is applied all the same";
}

}  // namespace
}  // namespace taxdecl::test
