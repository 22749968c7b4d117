// Verification of a month: state checks, the month bound, the category
// dispatch and the income-record rules, in their order.
#include "tests/generation/gen_fixture.h"

namespace taxdecl::test {
namespace {

// The taxpayer label of the fixture's taxpayer n (document type 201).
std::string Label(const std::string& xm, int64_t nsrid) {
    // Taxpayer 1 gets 11010119900101 followed by 1001, an 18-digit number. The closing comma
    // belongs to the label, so the rule texts below are appended directly.
    return "姓名【" + xm + "】证照类型【居民身份证】证照号码【11010119900101" + std::to_string(1000 + nsrid) + "】,";
}

struct TVerifyResult {
    int32_t result;
    int32_t code;
    std::string message;
    int32_t noIncome, faulty;
};

TVerifyResult Verify(TTestGenerateReportData* gen, IDeclareInfo* info) {
    ComPtr<ITaxNsrList> noIncome;
    ComPtr<IItemList> faulty;
    int32_t r = gen->VerifyReportData(info, nullptr, noIncome, faulty);
    // A count of -1 means that no list was handed back, which keeps it apart from 0, an empty
    // list. The lists die with this call, so tests that look at the items call VerifyReportData
    // themselves.
    return {r, gen->GetErrorInfo()->GetErrorCode(), gen->GetErrorInfo()->GetErrorMsg(),
            noIncome ? noIncome->Count() : -1, faulty ? faulty->Count() : -1};
}

// One taxpayer with one normal-wage row: a month that verifies.
void AddValidMonth(GenerationHost& h, const std::string& sdyf = kMonth) {
    // sdyf applies to the detail row alone; the caller must ask for the record of the same month,
    // or the row will not count.
    h.AddTaxNsr(1, "张三");
    TDetailSpec d;
    d.sdyf = sdyf;
    h.AddDetail(d);
}

TEST(VerifyStateTest, StateAndCategoryChecks) {
    GenerationHost h;
    AddValidMonth(h);
    // One generator serves all the steps, so the failed check that follows the successful one also
    // shows that Verified() is cleared again.
    auto gen = NewGenerator();

    auto ok = Verify(gen.get(), h.Record().get());
    ASSERT_EQ(ok.result, 0) << ok.message;
    EXPECT_TRUE(gen->Verified());
    EXPECT_EQ(ok.noIncome, 0);
    EXPECT_EQ(ok.faulty, 0);

    // Overall state 5: sent and awaiting the authority.
    h.Exec("UPDATE SBZB SET SBBZ = 2, SBQD = 0");
    auto locked = Verify(gen.get(), h.Fresh().get());
    EXPECT_EQ(locked.result, -1);
    EXPECT_FALSE(gen->Verified());
    EXPECT_EQ(locked.code, ErrDataState);
    EXPECT_EQ(locked.message, "所得月份[202401]的数据状态[5]，不能生成申报数据。");

    // Overall state 3: generated.
    h.Exec("UPDATE SBZB SET SBBZ = 1, SBQD = 0, SJBG = 0");
    auto generated = Verify(gen.get(), h.Fresh().get());
    EXPECT_EQ(generated.code, ErrAlreadyGenerated);
    EXPECT_EQ(generated.message, "所得月份[202401]的申报数据已生成，无需再生成申报数据。");

    auto other = Verify(gen.get(), h.Record(kMonth, "SB0639").get());
    EXPECT_EQ(other.result, -1);
    EXPECT_EQ(other.code, ErrUnsupportedCategory);
    EXPECT_EQ(other.message, "不支持的申报类别[SB0639]，请联系服务商。");
}

TEST(VerifyStateTest, MonthBoundNeedsTheCurrentMonthSwitch) {
    GenerationHost h;
    // The bound is read from the host, so the cases do not depend on a fixed month.
    const std::string bound = h.DeclareInfos()->GetMaxSDYF();
    // The error message quotes this month, not the bound that the income month is compared with.
    const std::string curSbyf = h.DeclareInfos()->GetCurSBYF();
    // Adds one to the year and keeps the month digits, so 202412 becomes 202512; this avoids a
    // carry from December and is still a valid month after the bound.
    std::string next = std::to_string(std::stoi(bound.substr(0, 4)) + 1) + bound.substr(4);
    AddValidMonth(h, bound);
    // Gives the later month a row of its own, so its refusal cannot be put down to missing data.
    h.AddDetail({.nsrid = 1, .sdyf = next});

    // The first two cases differ in the switch alone: the bound itself is refused with "0" and
    // accepted with "1". The third shows that the switch does not open the months after it.
    struct Case {
        const char* name;
        std::string sdyf, switchValue;
        bool passes;
    } cases[] = {
        {"bound, switch off", bound, "0", false},
        {"bound, switch on", bound, "1", true},
        {"after the bound, switch on", next, "1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.Set("CurMonthDeclare", c.switchValue);
        auto gen = NewGenerator();
        auto r = Verify(gen.get(), h.Record(c.sdyf).get());
        if (c.passes) {
            EXPECT_EQ(r.result, 0) << r.message;
        } else {
            EXPECT_EQ(r.result, -1);
            EXPECT_EQ(r.code, ErrMonthBeyondBound);
            EXPECT_EQ(r.message,
                      "所得月份[" + c.sdyf + "]大于系统当前最大可申报月份[" + curSbyf + "]，不能生成申报数据。");
        }
    }
}

TEST(VerifyStateTest, MonthWithoutDetailRowsHasNoData) {
    GenerationHost h;
    h.AddTaxNsr(1, "张三", 0, 0);
    auto gen = NewGenerator();
    auto r = Verify(gen.get(), h.Record().get());
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.code, ErrUserAction);
    EXPECT_EQ(r.message, "不能生成申报数据，原因：没有数据！");
    EXPECT_FALSE(gen->Verified());

    // A row of partition 1 or of another month is not data of the month.
    h.AddDetail({.nsrid = 1, .cbbz = 1});
    h.AddDetail({.nsrid = 1, .sdyf = "202402"});
    EXPECT_EQ(Verify(gen.get(), h.Record().get()).message, "不能生成申报数据，原因：没有数据！");
}

TEST(VerifyStateTest, TheCurrentIncomeMonthIsSetBackAfterVerification) {
    GenerationHost h;
    AddValidMonth(h);
    // Neither 209901 nor 5 belongs to the month being verified, so a value left over from the
    // verification would show.
    h.DeclareInfos()->SetCurSDYF("209901");
    h.DeclareInfos()->SetCurXZBZ(5);
    auto gen = NewGenerator();
    ASSERT_EQ(Verify(gen.get(), h.Record().get()).result, 0);
    EXPECT_EQ(h.DeclareInfos()->GetCurSDYF(), "209901");
    EXPECT_EQ(h.DeclareInfos()->GetCurXZBZ(), 5);
}

// --- the rules, each failing alone and stopping before the later ones -------

struct TRuleCase {
    const char* name;
    TAgentSpec agent;
    void (*build)(GenerationHost&);
    int32_t code;       // 0: passes
    std::string message;
};

// Added to a case to prove the order of the rules: if the record check ran first, the code would
// be ErrIncomeMismatch and not the one the case expects.
void FaultyRecordToo(GenerationHost& h) { h.AddDetail({.nsrid = 99}); }  // no such taxpayer

// Withheld 600 + 300 against a unified-payment tax of 1000.
void UnifiedPayment(GenerationHost& h, const std::string& zcgzYnse) {
    h.AddTaxNsr(1, "张三");
    // This amount and the bonus row's 300 are added up and compared with DYYNSE 1000. With 600 the
    // sum is 900 and the rule fails; with 700 it is exactly 1000 and passes.
    h.AddDetail({.nsrid = 1, .ynse = zcgzYnse});
    h.AddDetail({.table = "QNYCXSR", .nsrid = 1, .sdxm = "0103", .ynse = "300"});
    h.Exec("INSERT INTO TYFFXX (KJYWRID, SDYF, CBBZ, DYYNSE, DYYKJSE) VALUES (" + std::to_string(h.Kjywrid()) +
           ", '202401', 0, 1000, 0)");
}

void Allowance(GenerationHost& h, const std::string& second) {
    h.AddTaxNsr(1, "张三");
    h.AddTaxNsr(2, "李四");
    // The allowance of taxpayer 1 is split over two tables, so the cap is met only by a sum across
    // them: 300 + 270 = 570 passes, 300 + 270.01 = 570.01 fails.
    h.AddDetail({.nsrid = 1, .qttxf = "300"});
    h.AddDetail({.table = "QNYCXSR", .nsrid = 1, .sdxm = "0103", .qttxf = second});
    // Exactly at the cap in a single row. This taxpayer must not be named when taxpayer 1 fails.
    h.AddDetail({.nsrid = 2, .qttxf = "570"});
}

// Cases that add a faulty record or a second violation check which rule reports first; the others
// come in pairs on either side of a condition. Messages are compared in full, so a changed text or
// line separator fails the case.
const TRuleCase kRuleCases[] = {
    {"taxpayer without income, before the faulty record", {},
     [](GenerationHost& h) {
         // Taxpayer 2 has no detail row, and record 99 has no taxpayer. The missing income must be
         // reported first.
         h.AddTaxNsr(1, "张三");
         h.AddTaxNsr(2, "李四");
         h.AddDetail({.nsrid = 1});
         FaultyRecordToo(h);
     },
     ErrNoIncomeTaxpayers,
     "所得月份[202401]存在无收入信息的纳税人，请在[正常工资薪金所得]或[内退一次性补偿金]处为他们生成收入信息。"},
    {"0108 foreign person with 3500, before the faulty record", {},
     [](GenerationHost& h) {
         h.AddTaxNsr(1, "Tom", 1);
         h.AddDetail({.nsrid = 1, .sdxm = "0108", .fykcbz = "3500"});
         FaultyRecordToo(h);
     },
     ErrCodeException, Label("Tom", 1) + "为境外人员，但外籍人员正常工资薪金的减除费用为3500，请修改。"},
    {"0108 foreign person with 4800 passes", {},
     [](GenerationHost& h) {
         h.AddTaxNsr(1, "Tom", 1);
         h.AddDetail({.nsrid = 1, .sdxm = "0108", .fykcbz = "4800"});
     },
     0, ""},
    {"0108 domestic person with 4800, two lines", {},
     [](GenerationHost& h) {
         // Two offenders give two lines joined by a carriage return and line feed, with none after
         // the last.
         h.AddTaxNsr(1, "张三");
         h.AddTaxNsr(2, "李四");
         h.AddDetail({.nsrid = 1, .sdxm = "0108", .fykcbz = "4800"});
         h.AddDetail({.nsrid = 2, .sdxm = "0108", .fykcbz = "4800"});
     },
     ErrCodeException,
     Label("张三", 1) + "为境内人员且非特定行业，但外籍人员正常工资薪金的减除费用为4800，请修改。\r\n" +
         Label("李四", 2) + "为境内人员且非特定行业，但外籍人员正常工资薪金的减除费用为4800，请修改。"},
    {"0108 domestic person of a specific industry with 4800 passes", {},
     [](GenerationHost& h) {
         // Adding a column that already exists is an SQL error, so the table is altered only where
         // the column is absent.
         if (!h.DB()->HasColumn("NSRJCXXZB", "TDHYBZ"))
             h.Exec("ALTER TABLE NSRJCXXZB ADD COLUMN TDHYBZ INTEGER DEFAULT 0");
         h.AddTaxNsr(1, "张三");
         h.Exec("UPDATE NSRJCXXZB SET TDHYBZ = 1");
         h.AddDetail({.nsrid = 1, .sdxm = "0108", .fykcbz = "4800"});
     },
     0, ""},
    {"record not matching the taxpayers, before the unified payment", {.tyjnbz = 1},
     [](GenerationHost& h) {
         // 900 against 1000 would fail the unified payment by itself; the expected code shows that
         // the record check comes before it.
         UnifiedPayment(h, "600");
         FaultyRecordToo(h);
     },
     ErrIncomeMismatch,
     "所得月份[202401]存在与纳税人信息不匹配的收入信息，"
     "请在[正常工资薪金所得]或[内退一次性补偿金]等明细表处进行修改。"},
    {"unified payment 1000 against 600 + 300", {.tyjnbz = 1}, [](GenerationHost& h) { UnifiedPayment(h, "600"); },
     ErrCztfTaxExceeds,
     "[202401]月份的财政统发的当月应纳税额不能大于正常工资薪金明细表、\r\n全年一次性奖金明细表的应扣缴税额之和！"},
    {"unified payment 1000 against 700 + 300 passes", {.tyjnbz = 1},
     [](GenerationHost& h) { UnifiedPayment(h, "700"); }, 0, ""},
    {"unified payment without the agent's flag passes", {}, [](GenerationHost& h) { UnifiedPayment(h, "600"); }, 0,
     ""},
    {"unified payment with the switch on and a tax due passes", {.tyjnbz = 1},
     [](GenerationHost& h) {
         // The same 900 against 1000 that fails above; the switch set on the next line is what
         // lets it pass.
         UnifiedPayment(h, "600");
         h.Set("CZTFSwitch", "1");
     },
     0, ""},
    {"region 33: allowances 300 + 270 pass", {.xzqhdm = "330102"}, [](GenerationHost& h) { Allowance(h, "270"); }, 0,
     ""},
    {"region 33: allowances 300 + 270.01 fail", {.xzqhdm = "330102"},
     [](GenerationHost& h) { Allowance(h, "270.01"); }, ErrCodeException,
     Label("张三", 1) + "填写的通讯费总和超过上限【570.00】，不允许申报，请修改。"},
    {"region 33: taxpayers over the cap named in the taxpayer list's order", {.xzqhdm = "330102"},
     [](GenerationHost& h) {
         h.AddTaxNsr(1, "张三");
         h.AddTaxNsr(2, "李四");
         // Taxpayer 2 gets the lower row id, so output in the order of the detail rows would name
         // 李四 first. Both are over the cap, with 600 in one row and 300 + 300 in two.
         h.AddDetail({.nsrid = 2, .id = 1, .qttxf = "600"});
         h.AddDetail({.nsrid = 1, .id = 2, .qttxf = "300"});
         h.AddDetail({.table = "QNYCXSR", .nsrid = 1, .sdxm = "0103", .qttxf = "300"});
     },
     ErrCodeException,
     Label("张三", 1) + "填写的通讯费总和超过上限【570.00】，不允许申报，请修改。\r\n" + Label("李四", 2) +
         "填写的通讯费总和超过上限【570.00】，不允许申报，请修改。"},
    {"outside region 33 the cap does not apply", {.xzqhdm = "110105"},
     [](GenerationHost& h) { Allowance(h, "270.01"); }, 0, ""},
};

TEST(VerifyRuleTest, EachRuleFailsWithItsMessageAndStopsTheVerification) {
    for (const auto& c : kRuleCases) {
        SCOPED_TRACE(c.name);
        // Each case starts on a host of its own, since the agent data differ and rows left by an
        // earlier case would trigger other rules.
        GenerationHost h(c.agent);
        c.build(h);
        auto gen = NewGenerator();
        auto r = Verify(gen.get(), h.Record().get());
        if (c.code == 0) {
            EXPECT_EQ(r.result, 0) << r.message;
            EXPECT_TRUE(gen->Verified());
        } else {
            EXPECT_EQ(r.result, -1);
            EXPECT_FALSE(gen->Verified());
            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(r.message, c.message);
        }
    }
}

TEST(VerifyRuleTest, OutputListsHoldTheFindings) {
    GenerationHost h;
    h.AddTaxNsr(1, "张三");
    h.AddTaxNsr(2, "李四");
    h.AddTaxNsr(3, "王五");
    h.AddDetail({.nsrid = 1});
    auto gen = NewGenerator();
    ComPtr<ITaxNsrList> noIncome;
    ComPtr<IItemList> faulty;
    ASSERT_EQ(gen->VerifyReportData(h.Record().get(), nullptr, noIncome, faulty), -1);
    ASSERT_TRUE(noIncome && faulty);
    ASSERT_EQ(noIncome->Count(), 2);
    // The taxpayers without a row, 2 and 3, are listed in taxpayer order.
    EXPECT_EQ(noIncome->Item(0)->GetXM(), "李四");
    EXPECT_EQ(noIncome->Item(1)->GetXM(), "王五");

    // The caller's lists are emptied and refilled: now the faulty record.
    h.AddDetail({.nsrid = 2});
    h.AddDetail({.nsrid = 3});
    h.AddDetail({.nsrid = 98});
    ASSERT_EQ(gen->VerifyReportData(h.Record().get(), nullptr, noIncome, faulty), -1);
    EXPECT_EQ(noIncome->Count(), 0);
    ASSERT_EQ(faulty->Count(), 1);
    EXPECT_EQ(faulty->Item(0)->GetNSRID(), "98");
    // The item carries an error code of its own, separate from the one the generator reports.
    EXPECT_EQ(faulty->Item(0)->GetErrorInfo()->GetErrorCode(), 1);
}

TEST(VerifyRuleTest, AnnualBonusWithoutAmountIsDeletedEvenWhenALaterRuleFails) {
    for (bool laterFailure : {false, true}) {
        SCOPED_TRACE(laterFailure ? "later rule fails" : "verification passes");
        GenerationHost h;
        h.AddTaxNsr(1, "张三");
        h.AddDetail({.nsrid = 1});
        h.AddDetail({.table = "QNYCXSR", .nsrid = 1, .sdxm = "0103", .sre = "0", .ynse = "0"});
        // A bonus row with an amount, which has to survive the deletion.
        h.AddDetail({.table = "QNYCXSR", .nsrid = 1, .sdxm = "0103", .sre = "2000", .ynse = "60"});
        // Record 99 makes the verification return -1, yet the counts below are the same in both
        // runs: the failure does not undo the deletion.
        if (laterFailure) FaultyRecordToo(h);
        auto gen = NewGenerator();
        auto r = Verify(gen.get(), h.Record().get());
        EXPECT_EQ(r.result, laterFailure ? -1 : 0) << r.message;
        EXPECT_EQ(h.Integer("SELECT COUNT(*) FROM QNYCXSR"), 1);
        // The count of 1 above would also hold if the wrong row had gone; this one shows that the
        // row left is the one with 2000.
        EXPECT_EQ(h.Integer("SELECT COUNT(*) FROM QNYCXSR WHERE SRE = 0"), 0);
    }
}

TEST(VerifyRuleTest, GenerationWithoutVerificationFails) {
    GenerationHost h;
    AddValidMonth(h);
    auto gen = NewGenerator();
    auto info = h.Record();
    // The generator is new and has verified nothing, so a month with valid data is refused all the
    // same.
    EXPECT_EQ(gen->GenerateReportData(info.get(), nullptr), -1);
    EXPECT_EQ(gen->GetErrorInfo()->GetErrorCode(), ErrNotVerified);

    VerifyAndGenerate(gen.get(), info.get());
    // A generation uses up the verification. Generating a second time needs another successful
    // verification first.
    EXPECT_FALSE(gen->Verified());
    EXPECT_EQ(gen->GenerateReportData(h.Record().get(), nullptr), -1);
    EXPECT_EQ(gen->GetErrorInfo()->GetErrorCode(), ErrNotVerified);
    EXPECT_EQ(gen->GetErrorInfo()->GetErrorMsg(), "所得月份[202401]不满足生成申报数据的条件。");

    // A failed verification leaves the flag clear as well.
    h.AddDetail({.nsrid = 99});
    // Takes the month out of the generated state, in which SBBZ is 1; that state would end the
    // verification before the rules are reached.
    h.Exec("UPDATE SBZB SET SBBZ = 0");
    ComPtr<ITaxNsrList> noIncome;
    ComPtr<IItemList> faulty;
    EXPECT_EQ(gen->VerifyReportData(h.Fresh().get(), nullptr, noIncome, faulty), -1);
    EXPECT_EQ(gen->GenerateReportData(h.Fresh().get(), nullptr), -1);
    EXPECT_EQ(gen->GetErrorInfo()->GetErrorCode(), ErrNotVerified);
}

}  // namespace
}  // namespace taxdecl::test
