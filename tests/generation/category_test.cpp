// The restricted-share ("SB0636") and specific-industry ("SB0611")
// categories: their verification on their own item managers, the BIMS
// data test of a withholding report, and their generation under filling
// mode 1.
#include "tests/generation/gen_fixture.h"

namespace taxdecl::test {
namespace {

// Outcome of one verification, copied out of the generator; faulty is the length of the faulty
// list, or -1 when no list was handed back.
struct TVerifyResult {
    int32_t result;
    int32_t code;
    std::string message;
    int32_t faulty;
};

// Passes no taxpayer selection (nullptr) and drops the list of taxpayers without income, which
// these tests do not look at.
TVerifyResult Verify(TTestGenerateReportData* gen, IDeclareInfo* info) {
    ComPtr<ITaxNsrList> noIncome;
    ComPtr<IItemList> faulty;
    int32_t r = gen->VerifyReportData(info, nullptr, noIncome, faulty);
    return {r, gen->GetErrorInfo()->GetErrorCode(), gen->GetErrorInfo()->GetErrorMsg(),
            faulty ? faulty->Count() : -1};
}

// ypjfykcbz goes into the statement without quotes, so it must be a number as text. It is the
// amount the deduction rule for foreign persons looks at: 3500 fails, 4800 passes.
void AddTdhyRow(GenerationHost& h, int64_t nsrid, const std::string& ypjfykcbz, const std::string& sdyf = kMonth) {
    h.Exec("INSERT INTO TSHYGZXJB (KJYWRID, NSRID, SDYF, CBBZ, SDXM, SRE, SJYNSE, YPJFYKCBZ) VALUES (" +
           std::to_string(h.Kjywrid()) + ", " + std::to_string(nsrid) + ", '" + sdyf + "', 0, '0101', 96000, 300, " +
           ypjfykcbz + ")");
}

// An nsrid that was never added as a taxpayer is accepted here; the cases use 9 to make a record
// of nobody.
void AddXsgRow(GenerationHost& h, int64_t nsrid, const std::string& sdyf = kMonth) {
    h.Exec("INSERT INTO XSGZRSDB (KJYWRID, NSRID, SDYF, CBBZ, SDXM, SRE, SJYNSE) VALUES (" +
           std::to_string(h.Kjywrid()) + ", " + std::to_string(nsrid) + ", '" + sdyf + "', 0, '0601', 1000, 200)");
}

// The number is what AddTaxNsr builds for taxpayer 1: "11010119900101" followed by 1000 + 1. A
// change in the fixture has to be followed here.
std::string ForeignLabel() { return "姓名【Tom】证照类型【居民身份证】证照号码【110101199001011001】,"; }

struct TCategoryCase {
    const char* name;
    const char* bblb;
    // A plain function pointer, so the lambdas in the table may not capture anything.
    void (*build)(GenerationHost&);
    int32_t code;  // 0: passes
    std::string message;
};

// The third case breaks two rules at once, with a 3500 row of the foreign taxpayer and a row of
// nobody. The message it expects fixes the order: unmatched records are reported before the
// deduction is checked.
const TCategoryCase kCategoryCases[] = {
    {"specific industry, foreign person with 3500", "SB0611", [](GenerationHost& h) { AddTdhyRow(h, 1, "3500"); },
     ErrCodeException, ForeignLabel() + "为境外人员，但特定行业工资薪金的减除费用为3500，请修改。"},
    {"specific industry, foreign person with 4800 passes", "SB0611",
     [](GenerationHost& h) { AddTdhyRow(h, 1, "4800"); }, 0, ""},
    {"specific industry, record of nobody, before the deduction rule", "SB0611",
     [](GenerationHost& h) {
         AddTdhyRow(h, 1, "3500");
         AddTdhyRow(h, 9, "0");
     },
     ErrIncomeMismatchSingle,
     "所得月份[202401]存在与纳税人信息不匹配的收入信息，请在[特定行业工资薪金]明细表处进行修改。"},
    {"restricted shares, record of nobody", "SB0636",
     [](GenerationHost& h) {
         AddXsgRow(h, 1);
         AddXsgRow(h, 9);
     },
     ErrIncomeMismatchSingle,
     "所得月份[202401]存在与纳税人信息不匹配的收入信息，请在[限售股转让所得]明细表处进行修改。"},
    {"restricted shares of a known taxpayer pass", "SB0636", [](GenerationHost& h) { AddXsgRow(h, 1); }, 0, ""},
    {"restricted shares without rows pass (no data test)", "SB0636", [](GenerationHost&) {}, 0, ""},
};

TEST(CategoryVerifyTest, RestrictedShareAndSpecificIndustryRules) {
    for (const auto& c : kCategoryCases) {
        SCOPED_TRACE(c.name);
        GenerationHost h;
        // Each case has the same single taxpayer, marked as a foreign person, so the outcome
        // depends only on the rows that build adds.
        h.AddTaxNsr(1, "Tom", 1);
        c.build(h);
        auto gen = NewGenerator();
        auto r = Verify(gen.get(), h.Record(kMonth, c.bblb).get());
        if (c.code == 0) {
            EXPECT_EQ(r.result, 0) << r.message;
            EXPECT_TRUE(gen->Verified());
            // On success the faulty list exists and is empty; -1 would mean that none was handed
            // back.
            EXPECT_EQ(r.faulty, 0);
        } else {
            EXPECT_EQ(r.result, -1);
            EXPECT_FALSE(gen->Verified());
            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(r.message, c.message);
        }
    }
}

// The record is a withholding report with no detail rows of its own, so only the other categories'
// rows can count as data. They do so in BIMS mode and only for the record's month: a 202402 row
// does not help 202401.
TEST(CategoryVerifyTest, InBIMSModeARestrictedShareOrSpecificIndustryRowIsDataOfTheWithholdingReport) {
    struct Case {
        const char* name;
        bool bims;
        void (*build)(GenerationHost&);
        bool hasData;
    } cases[] = {
        {"BIMS, a specific-industry row", true, [](GenerationHost& h) { AddTdhyRow(h, 1, "0"); }, true},
        {"BIMS, a restricted-share row", true, [](GenerationHost& h) { AddXsgRow(h, 1); }, true},
        {"BIMS, a row of another month only", true, [](GenerationHost& h) { AddXsgRow(h, 1, "202402"); }, false},
        {"normal mode, a specific-industry row", false, [](GenerationHost& h) { AddTdhyRow(h, 1, "0"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GenerationHost h;
        h.AddTaxNsr(1, "张三", 0, 0);  // no employee: no income is due
        c.build(h);
        h.Set("BIMSMode", c.bims ? "1" : "0");
        auto gen = NewGenerator();
        auto r = Verify(gen.get(), h.Record().get());
        if (c.hasData) {
            EXPECT_EQ(r.result, 0) << r.message;
        } else {
            EXPECT_EQ(r.result, -1);
            EXPECT_EQ(r.code, ErrUserAction);
            EXPECT_EQ(r.message, "不能生成申报数据，原因：没有数据！");
        }
    }
}

// Four runs, two categories with two values of SBLX, each on a new host. With mode 1 the record
// disappears after generation when SBLX is 0 and stays when it is 1.
TEST(CategoryGenerateTest, FillingModeOneDropsTheCategoryRecordOfANormalDeclaration) {
    for (const char* bblb : {"SB0636", "SB0611"}) {
        for (int sblx : {0, 1}) {
            SCOPED_TRACE(std::string(bblb) + (sblx == 0 ? " normal" : " amended"));
            GenerationHost h;
            h.AddTaxNsr(1, "张三");
            // Both tables get a row in each run, so whichever category is being generated has
            // data.
            AddXsgRow(h, 1);
            AddTdhyRow(h, 1, "0");
            h.Set("FillModeType", "1");
            h.Record(kMonth, bblb);
            // Set by SQL behind the service's back, which is why the record is read again with
            // Fresh before it is generated.
            h.Exec("UPDATE SBZB SET SBLX = " + std::to_string(sblx));
            auto gen = NewGenerator();
            VerifyAndGenerate(gen.get(), h.Fresh(kMonth, bblb).get());
            auto stored = h.Fresh(kMonth, bblb);
            // Fresh only looks and never creates, so an empty pointer means that the record is
            // gone.
            EXPECT_EQ(static_cast<bool>(stored), sblx == 1);
            if (stored) {
                EXPECT_EQ(stored->GetSBBZ(), 1);
                EXPECT_EQ(stored->GetNSRC(), 1);
            }
        }
    }
}

}  // namespace
}  // namespace taxdecl::test
