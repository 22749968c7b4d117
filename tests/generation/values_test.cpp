// A month whose package would carry a character XML cannot hold is not
// verified, and a sum the currency cannot hold fails the generation
// instead of becoming 0.00.
#include <gtest/gtest.h>

#include "tests/generation/gen_fixture.h"

namespace taxdecl {
namespace {

using namespace test;

// Checks that values which cannot be represented stop a month before anything is stored:
// characters at verification, sums at generation. Each test fills a GenerationHost with taxpayers
// and detail rows, spoils a value by SQL or by a setting, then runs a new generator over the
// month's record. Generation depends on a successful verification by the same generator, so the
// character cases expect both calls to return -1. The remark test is the counterpart that must
// pass.
void AddValidMonth(GenerationHost& h) {
    h.AddTaxNsr(1, "张三");
    h.AddDetail({});
}

TEST(VerifyValuesTest, ForbiddenCharactersStopTheVerificationNamingWhereAndWhich) {
    struct Case {
        const char* what;
        std::string sql;                  // run on a valid month
        // An empty pair leaves the name null, which the loop takes as "no setting to store".
        std::pair<const char*, std::string> setting;  // or a setting to store
        int32_t code;
        std::string message;              // part of the error record
        std::string itemReason;           // part of the faulty item's reason, when one is listed
    };
    // XML 1.0 allows tab, line feed and carriage return below U+0020, and excludes U+FFFF. The NUL
    // case needs the name to be read at its full length, as a read ending at the NUL would miss
    // it. The namespace case is stricter than a remark: its line feed is refused.
    const Case cases[] = {
        {"remark", "UPDATE ZCGZXJMXB SET BZ = 'a' || char(7) || 'b'", {}, ErrIncomeMismatch, "存在与纳税人信息不匹配",
         "备注含有XML不允许的字符U+0007"},
        {"name with NUL", "UPDATE NSRJCXXZB SET XM = '张' || char(0) || '三'", {}, ErrIncomeMismatch, "不匹配",
         "姓名含有XML不允许的字符U+0000"},
        {"document", "UPDATE NSRJCXXZB SET ZZHM = ZZHM || char(65535)", {}, ErrIncomeMismatch, "不匹配",
         "证照号码含有XML不允许的字符U+FFFF"},
        {"agent", "UPDATE KJYWRXX SET KJYWRMC = 'x' || char(27) || '[2J'", {}, ErrUserAction,
         "所得月份[202401]的申报数据含有XML不允许的字符U+001B：扣缴义务人信息[KJYWRMC]，请修改后再生成申报数据。", ""},
        {"channel", "", {"DeclareChannelId", "ch\x01"}, ErrUserAction,
         "含有XML不允许的字符U+0001：设置项[DeclareChannelId]", ""},
        {"namespace with a line break", "", {"TaxMLNamespace", "http://x/dataspec/\n"}, ErrUserAction,
         "U+000A：设置项[TaxMLNamespace]", ""},
    };
    for (const auto& c : cases) {
        GenerationHost h;
        AddValidMonth(h);
        if (!c.sql.empty()) h.Exec(c.sql);
        if (c.setting.first) h.Set(c.setting.first, c.setting.second);
        auto gen = NewGenerator();
        ComPtr<ITaxNsrList> noIncome;
        ComPtr<IItemList> faulty;
        EXPECT_EQ(gen->VerifyReportData(h.Record().get(), nullptr, noIncome, faulty), -1) << c.what;
        EXPECT_FALSE(gen->Verified()) << c.what;
        EXPECT_EQ(gen->GetErrorInfo()->GetErrorCode(), c.code) << c.what;
        EXPECT_NE(gen->GetErrorInfo()->GetErrorMsg().find(c.message), std::string::npos)
            << c.what << ": " << gen->GetErrorInfo()->GetErrorMsg();
        // The agent and setting cases end here, because their error concerns no single income
        // record.
        if (c.itemReason.empty()) continue;
        ASSERT_TRUE(faulty && faulty->Count() == 1) << c.what;
        const std::string reason = faulty->Item(0)->GetErrorInfo()->GetErrorMsg();
        EXPECT_NE(reason.find(c.itemReason), std::string::npos) << c.what << ": " << reason;
        // Nothing was generated, so nothing can be declared.
        EXPECT_EQ(gen->GenerateReportData(h.Record().get(), nullptr), -1) << c.what;
        EXPECT_TRUE(h.ReportRows().empty()) << c.what;
    }
}

TEST(VerifyValuesTest, TabsAndLineBreaksOfARemarkAreText) {
    GenerationHost h;
    AddValidMonth(h);
    // These are the three control characters that XML 1.0 permits, so the month must verify and
    // yield its one report row.
    h.Exec("UPDATE ZCGZXJMXB SET BZ = 'two' || char(13) || char(10) || 'lines' || char(9) || 'tab'");
    auto gen = NewGenerator();
    VerifyAndGenerate(gen.get(), h.Record().get());
    EXPECT_EQ(h.ReportRows().size(), 1u);
}

TEST(VerifyValuesTest, ASumBeyondTheCurrencyFailsTheGenerationAndChangesNothing) {
    GenerationHost h;
    h.AddTaxNsr(1, "张三");
    h.AddTaxNsr(2, "李四");
    // Each amount fits; their sum does not (the limit is about 922 trillion yuan).
    TDetailSpec a;
    a.sre = "600000000000000";
    a.sjynse = "500000000000000";
    h.AddDetail(a);
    TDetailSpec b = a;
    b.nsrid = 2;
    h.AddDetail(b);
    auto info = h.Record();
    const auto before = h.SbzbRows();
    auto gen = NewGenerator();
    ComPtr<ITaxNsrList> noIncome;
    ComPtr<IItemList> faulty;
    // Verification has to succeed here, otherwise the -1 below would come from the missing
    // verification and not from the sum.
    ASSERT_EQ(gen->VerifyReportData(info.get(), nullptr, noIncome, faulty), 0) << ErrorText(gen.get());
    EXPECT_EQ(gen->GenerateReportData(info.get(), nullptr), -1);
    EXPECT_EQ(gen->GetErrorInfo()->GetErrorCode(), ErrUserAction);
    // The total quoted is that of sjynse, 2 x 500 trillion = 1,000 trillion; the sre total would
    // have been 1,200 trillion.
    EXPECT_NE(gen->GetErrorInfo()->GetErrorMsg().find("的合计[1000000000000000.00]超出了金额能表示的范围"),
              std::string::npos)
        << ErrorText(gen.get());
    EXPECT_TRUE(h.ReportRows().empty());
    // The failed generation must leave no trace: no report rows, the same SBZB rows as before, and
    // an untouched amount in the caller's record.
    EXPECT_EQ(h.SbzbRows(), before);
    EXPECT_EQ(info->GetYKKJE(), Currency());
}

}  // namespace
}  // namespace taxdecl
